#pragma once
// A device for the configuration tests on 127.0.0.1: any number of
// connections, each a request (and for command 7 the section bytes after it)
// and one answer; every request is recorded with the port it came to. It
// serves a configuration image (scrambled) and an online-user table, and
// refuses what a test asks it to.
#include "support/LoopbackListener.h"

#include "core/SystemConfig.h"
#include "devlink/DeviceProtocol.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hxtest
{

// The leading word of section n in the test images: how an upload names its section.
constexpr uint16_t TestSectionWord(int section)
{
    return static_cast<uint16_t>(0x4800 | section);
}

// An image with every section's leading word set and a pattern in the other bytes.
inline SystemConfig PatternImage()
{
    SystemConfig c{};
    for (size_t i = 0; i < SystemConfig::kSize; ++i)
        c.bytes[i] = static_cast<uint8_t>(0x31 + (i * 13) % 61);
    for (int s = 1; s <= kSysCfgSectionCount; ++s)
        c.SetU16(kSysCfgSections[s].offset, TestSectionWord(s));
    return c;
}

// A reply header with the right keyword and status 0.
inline std::string ReplyHeaderBytes(uint16_t checksum, uint16_t length)
{
    DeviceReplyHeader h{};
    std::memcpy(h.szKeyword, kDeviceReplyKeyword, sizeof h.szKeyword);
    h.wCheckSum = checksum;
    h.wLength = length;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

class ConfigPeer
{
public:
    struct Request {
        uint16_t port = 0; // the port it came to
        uint32_t type = 0;
        int section = 0;           // command 7: the section its first word names
        DeviceRequest request{};   // as received
        std::vector<uint8_t> data; // command 7: the bytes after the request, as received
    };

    // Listens on one port, or on two (`second`: the port a moved device takes).
    explicit ConfigPeer(bool second = false)
    {
        m_fds[0] = ListenOnLoopback(m_ports[0], 16);
        if (second) m_fds[1] = ListenOnLoopback(m_ports[1], 16);
        m_thread = std::thread([this] { Run(); });
    }
    ~ConfigPeer()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0) close(fd);
    }
    ConfigPeer(const ConfigPeer&) = delete;
    ConfigPeer& operator=(const ConfigPeer&) = delete;

    uint16_t Port(int i = 0) const { return m_ports[i]; }

    void SetImage(const SystemConfig& plain)
    {
        std::lock_guard g(m_mutex);
        m_image = plain;
    }
    // The reply bytes (header and data) for every request of `type`, in place of its answer.
    void SetRawReply(uint32_t type, std::string bytes)
    {
        std::lock_guard g(m_mutex);
        m_raw[type] = std::move(bytes);
    }
    void RefuseSection(int section)
    {
        std::lock_guard g(m_mutex);
        m_refusedSection = section;
    }
    void RefuseType(uint32_t type)
    {
        std::lock_guard g(m_mutex);
        m_refusedType = type;
    }

    std::vector<Request> Requests()
    {
        std::lock_guard g(m_mutex);
        return m_requests;
    }
    // The sections of the command-7 requests, in order.
    std::vector<int> Sections()
    {
        std::vector<int> s;
        for (const Request& r : Requests())
            if (r.type == CMD_SEND_CONFIG_SECTION) s.push_back(r.section);
        return s;
    }
    // "7:2 7:4 8" and so on: each request's type, with its section for command 7.
    std::string Trace()
    {
        std::string t;
        for (const Request& r : Requests()) {
            if (!t.empty()) t += " ";
            t += std::to_string(r.type);
            if (r.type == CMD_SEND_CONFIG_SECTION) t += ":" + std::to_string(r.section);
        }
        return t;
    }

private:
    static bool ReadAll(int fd, void* buf, size_t n)
    {
        auto* p = static_cast<uint8_t*>(buf);
        for (size_t got = 0; got < n;) {
            if (!hxtest::ReadableWithin(fd, 5000)) return false;
            const ssize_t k = recv(fd, p + got, n - got, 0);
            if (k <= 0) return false;
            got += static_cast<size_t>(k);
        }
        return true;
    }
    static std::string Answer(uint16_t status, const std::vector<uint8_t>& data = {})
    {
        DeviceReplyHeader h{};
        std::memcpy(h.szKeyword, kDeviceReplyKeyword, sizeof h.szKeyword);
        h.wStatus = status;
        h.wCheckSum = CalcCheckSum(data.data(), data.size());
        h.wLength = static_cast<uint16_t>(data.size());
        return std::string(reinterpret_cast<const char*>(&h), sizeof h) +
               std::string(data.begin(), data.end());
    }

    void Run()
    {
        while (!m_stop) {
            pollfd p[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
            if (poll(p, m_fds[1] >= 0 ? 2 : 1, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (m_fds[i] < 0 || !(p[i].revents & POLLIN)) continue;
                const int fd = accept(m_fds[i], nullptr, nullptr);
                if (fd >= 0) Serve(fd, m_ports[i]);
            }
        }
    }

    void Serve(int fd, uint16_t port)
    {
        Request r;
        r.port = port;
        if (!ReadAll(fd, &r.request, sizeof r.request)) {
            close(fd);
            return;
        }
        r.type = r.request.dwCommandType;
        std::string answer;
        {
            std::lock_guard g(m_mutex);
            if (r.type == CMD_SEND_CONFIG_SECTION) {
                const uint16_t length =
                    static_cast<uint16_t>(r.request.bPayload[2] | r.request.bPayload[3] << 8);
                const uint16_t word =
                    static_cast<uint16_t>(r.request.bPayload[4] | r.request.bPayload[5] << 8);
                for (int s = 1; s <= kSysCfgSectionCount; ++s)
                    if (TestSectionWord(s) == word) r.section = s;
                r.data.resize(length);
            }
        }
        if (!r.data.empty() && !ReadAll(fd, r.data.data(), r.data.size())) r.data.clear();
        {
            std::lock_guard g(m_mutex);
            if (auto raw = m_raw.find(r.type); raw != m_raw.end()) {
                answer = raw->second;
            } else if (m_refusedType == r.type ||
                       (r.type == CMD_SEND_CONFIG_SECTION && r.section == m_refusedSection)) {
                answer = Answer(kDeviceStatusRefused);
            } else if (r.type == CMD_GET_SYSTEM_CONFIG) {
                std::vector<uint8_t> data(m_image.bytes, m_image.bytes + SystemConfig::kSize);
                ScrambleConfigBytes(data.data(), data.size());
                answer = Answer(0, data);
            } else if (r.type == CMD_GET_ONLINE_USERS) {
                answer = Answer(0, std::vector<uint8_t>(560, 0));
            } else {
                answer = Answer(0);
            }
            m_requests.push_back(r);
        }
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        // The client closes once it has read the answer.
        char buf[64];
        while (hxtest::ReadableWithin(fd, 2000) && recv(fd, buf, sizeof buf, 0) > 0) {
        }
        close(fd);
    }

    int m_fds[2] = {-1, -1};
    uint16_t m_ports[2] = {0, 0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    SystemConfig m_image = PatternImage();
    std::map<uint32_t, std::string> m_raw;
    int m_refusedSection = 0;
    std::optional<uint32_t> m_refusedType;
    std::vector<Request> m_requests;
};

} // namespace hxtest
