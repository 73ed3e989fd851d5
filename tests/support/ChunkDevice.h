#pragma once
// A stand-in for the device's chunk upload on 127.0.0.1: every connection
// brings a 96-byte request whose payload is "count;index;length;checksum" and
// then the chunk; the device notes it and answers as its policy says.
#include "LoopbackListener.h"
#include "devlink/DeviceProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hxtest
{

struct SeenChunk {
    int count = -1, index = -1, length = -1, checksum = -1;
    std::string text; // the payload text
    std::vector<uint8_t> bytes;
    uint32_t type = 0;
};

// What the device does with one chunk.
struct ChunkAnswer {
    uint16_t status = 0;
    bool reply = true;       // false: close without a reply
    bool splitReply = false; // the header in pieces of 5, 5 and 4 bytes
    int holdMs = 0;          // wait before answering
};

class ChunkDevice
{
public:
    using Policy = std::function<ChunkAnswer(const SeenChunk&, int attempt)>;

    ChunkDevice() { m_listener = ListenOnLoopback(m_port, 16); }
    ~ChunkDevice() { Stop(); }
    ChunkDevice(const ChunkDevice&) = delete;
    ChunkDevice& operator=(const ChunkDevice&) = delete;

    uint16_t Port() const { return m_port; }
    void SetPolicy(Policy p)
    {
        std::lock_guard g(m_lock);
        m_policy = std::move(p);
    }
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) close(m_listener);
        m_listener = -1;
    }
    std::vector<SeenChunk> Chunks()
    {
        std::lock_guard g(m_lock);
        return m_chunks;
    }
    // Waits (bounded, real time) until `n` chunks arrived.
    bool WaitForChunks(size_t n, int ms = 20000)
    {
        std::unique_lock l(m_lock);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_chunks.size() >= n; });
    }

private:
    bool ReadAll(int fd, void* buf, size_t n)
    {
        auto* p = static_cast<uint8_t*>(buf);
        size_t got = 0;
        while (got < n) {
            if (!ReadableWithin(fd, 5000)) return false;
            const ssize_t r = recv(fd, p + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    void Run()
    {
        while (!m_stop) {
            if (!ReadableWithin(m_listener, 50)) continue;
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            Serve(fd);
            close(fd);
        }
    }
    void Serve(int fd)
    {
        DeviceRequest r{};
        if (!ReadAll(fd, &r, sizeof r)) return;
        SeenChunk c;
        c.type = r.dwCommandType;
        c.text = std::string(reinterpret_cast<const char*>(r.bPayload),
                             strnlen(reinterpret_cast<const char*>(r.bPayload), sizeof r.bPayload));
        std::sscanf(c.text.c_str(), "%d;%d;%d;%d", &c.count, &c.index, &c.length, &c.checksum);
        if (c.length > 0) {
            c.bytes.resize(size_t(c.length));
            if (!ReadAll(fd, c.bytes.data(), c.bytes.size())) return;
        }
        ChunkAnswer a;
        {
            std::lock_guard g(m_lock);
            int attempt = 0;
            for (const SeenChunk& s : m_chunks)
                attempt += s.index == c.index && s.count == c.count;
            if (m_policy) a = m_policy(c, attempt);
            m_chunks.push_back(c);
        }
        m_cv.notify_all();
        // A held chunk is let go when the next connection comes (a cancel, say).
        for (int waited = 0; waited < a.holdMs && !m_stop && !ReadableWithin(m_listener, 0); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!a.reply) return;
        DeviceReplyHeader h{};
        std::memcpy(h.szKeyword, kDeviceReplyKeyword, sizeof h.szKeyword);
        h.wStatus = a.status;
        h.wCheckSum = 0xFFFF;
        const auto* hb = reinterpret_cast<const uint8_t*>(&h);
        if (!a.splitReply) {
            send(fd, hb, sizeof h, MSG_NOSIGNAL);
        } else {
            const size_t cuts[] = {0, 5, 10, sizeof h};
            for (int i = 0; i < 3; ++i) {
                send(fd, hb + cuts[i], cuts[i + 1] - cuts[i], MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Lets the client read before the close.
        ReadableWithin(fd, 1000);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_cv;
    Policy m_policy;
    std::vector<SeenChunk> m_chunks;
};

// A firmware file of this family for tests: the header, then a body whose
// bytes follow from `seed`.
inline std::vector<uint8_t> MakeFirmwareBody(size_t size, uint32_t seed)
{
    std::vector<uint8_t> b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return b;
}

inline std::vector<uint8_t> MakeFirmwareFile(const std::string& version, size_t bodySize, uint32_t seed,
                                             const std::string& maker = "KELDOR",
                                             const std::string& model = "KT409Q")
{
    const std::string header = maker + ";" + version + ";" + model + ";";
    std::vector<uint8_t> f(header.begin(), header.end());
    const std::vector<uint8_t> body = MakeFirmwareBody(bodySize, seed);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

} // namespace hxtest
