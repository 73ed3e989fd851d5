#pragma once
// A one-connection stand-in for the device on 127.0.0.1: it takes the 96-byte
// request, plays a script of canned bytes, pauses and an early close, and then
// notes whether the client closed its end. Real time throughout, so that a
// scaled program clock makes the client's waits shorter than the script's.
#include "LoopbackListener.h"
#include "NullDialogLink.h"
#include "core/AppKernelObject.h"
#include "devlink/DeviceProtocol.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hxtest
{

struct PeerStep {
    enum Kind { Send, Pause, Close } kind;
    std::string bytes;
    int ms = 0;
};

inline PeerStep SendBytes(std::string bytes)
{
    return {PeerStep::Send, std::move(bytes), 0};
}
inline PeerStep PauseMs(int ms)
{
    return {PeerStep::Pause, {}, ms};
}
inline PeerStep CloseEarly()
{
    return {PeerStep::Close, {}, 0};
}

inline std::string Bytes(const void* p, size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

// A reply header with the right keyword unless `keyword` says otherwise.
inline std::string ReplyHeader(uint16_t status, uint16_t checksum, uint16_t length,
                               const char* keyword = kDeviceReplyKeyword)
{
    DeviceReplyHeader h{};
    std::memcpy(h.szKeyword, keyword, sizeof h.szKeyword);
    h.wStatus = status;
    h.wCheckSum = checksum;
    h.wLength = length;
    return Bytes(&h, sizeof h);
}

// Header with the data's true checksum, then the data.
inline std::string Reply(const std::string& data, uint16_t status = 0)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    return ReplyHeader(status, CalcCheckSum(p, data.size()), static_cast<uint16_t>(data.size())) + data;
}

class LoopbackDevice
{
public:
    struct Seen {
        bool accepted = false;
        std::string request;       // the bytes read before the script ran
        bool clientClosed = false; // the client's end closed after (or during) the script
    };

    LoopbackDevice() { m_listener = hxtest::ListenOnLoopback(m_port, 4); }
    ~LoopbackDevice()
    {
        if (m_thread.joinable()) m_thread.join();
        close(m_listener);
    }
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    uint16_t Port() const { return m_port; }

    // Serves the next connection with `script` on a thread of its own.
    void Serve(std::vector<PeerStep> script, size_t requestBytes = kDeviceRequestSize)
    {
        m_thread =
            std::thread([this, script = std::move(script), requestBytes] { Run(script, requestBytes); });
    }

    // Waits for the served connection to end.
    Seen Finish()
    {
        if (m_thread.joinable()) m_thread.join();
        return m_seen;
    }

    // True when a connection waits unaccepted on the listener.
    bool ConnectionPending() const { return ReadableWithin(m_listener, 0); }

private:
    void Run(const std::vector<PeerStep>& script, size_t requestBytes)
    {
        if (!ReadableWithin(m_listener, 5000)) return;
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        m_seen.accepted = true;
        char buf[512];
        while (m_seen.request.size() < requestBytes && ReadableWithin(fd, 5000)) {
            const ssize_t n = recv(fd, buf, std::min(sizeof buf, requestBytes - m_seen.request.size()), 0);
            if (n <= 0) break;
            m_seen.request.append(buf, static_cast<size_t>(n));
        }
        bool peerGone = false;
        for (const PeerStep& step : script) {
            if (step.kind == PeerStep::Close) {
                close(fd);
                return; // the client's close cannot be seen on a closed socket
            }
            if (step.kind == PeerStep::Pause) {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                continue;
            }
            if (send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(step.bytes.size())) {
                peerGone = true;
                break;
            }
        }
        // The client must close its end once the exchange is over, whatever it read.
        while (!peerGone && ReadableWithin(fd, 5000)) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) peerGone = true;
        }
        m_seen.clientClosed = peerGone;
        close(fd);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    Seen m_seen;
};

// Records the status texts worker threads show on the main dialog.
class RecordingDialog : public hxtest::NullDialogLink
{
public:
    void ShowStatusText(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts.push_back(text);
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

} // namespace hxtest
