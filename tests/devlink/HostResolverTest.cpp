// Host-name look-ups that hang: the caller gives up on a stop request or after
// the bound, and the helper left behind finishes on its own.
#include "devlink/HostResolver.h"
#include "devlink/BlockingSocket.h"
#include "devlink/DeviceProtocol.h"

#include "core/ConnectionSettings.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "support/Eventually.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// A resolver that answers 127.0.0.7 only once the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};

    void Open()
    {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        cv.notify_all();
    }
};

class HungResolver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The helper holds its own reference: it may outlive the test's.
        std::shared_ptr<Gate> gate = m_gate;
        SetHostLookup([gate](const std::string&, in_addr& address) {
            ++gate->calls;
            std::unique_lock<std::mutex> g(gate->lock);
            gate->cv.wait_for(g, std::chrono::seconds(30), [&] { return gate->open; });
            address.s_addr = htonl(0x7F000007);
            ++gate->finished;
            return true;
        });
    }
    void TearDown() override
    {
        m_gate->Open();
        SetHostLookup(nullptr);
        for (int i = 0; i < 500 && m_gate->finished < m_gate->calls; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hx::Clock::Reset();
        g_strServerName.clear();
    }

    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

std::string WordOf(const char* name)
{
    try {
        CBlockingSocket::GetHostByName(name, 80);
    } catch (const CBlockingSocketException& e) {
        return e.m_strMessage;
    }
    return "";
}

TEST_F(HungResolver, StopRequestEndsAnExchangeWaitingOnTheLookup)
{
    g_strServerName = "camera.hung";
    std::atomic<int> result{-1};
    hx::ThreadHandle worker = hx::Worker::Start([&] {
        uint8_t request[kDeviceRequestSize] = {};
        result = SendCommand(CMD_SET_QUALITY, request, sizeof request, nullptr, nullptr, 5, 5, 0, 0);
    });
    ASSERT_TRUE(worker);
    for (int i = 0; i < 1000 && m_gate->calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(m_gate->calls.load(), 1);

    worker->StopAndJoin();
    // The join did not wait for the resolver, which is still inside its look-up.
    EXPECT_EQ(m_gate->finished.load(), 0);
    EXPECT_EQ(result.load(), 0);
}

TEST_F(HungResolver, TheBoundEndsTheLookupWithoutAStop)
{
    hx::Clock::SetScale(1000); // the 10 s bound passes in 10 ms
    EXPECT_EQ(WordOf("camera.hung"), "GetHostByName");
    // The helper reaches the resolver in its own time, perhaps after the bound.
    EXPECT_TRUE(hxtest::Eventually([&] { return m_gate->calls == 1; }));
    EXPECT_EQ(m_gate->finished.load(), 0);
}

TEST_F(HungResolver, HungLookupsDoNotPileUpThreads)
{
    hx::Clock::SetScale(1000);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(WordOf("camera.hung"), "GetHostByName");
        // Each helper reaches the resolver in its own time, perhaps after its bound.
        ASSERT_TRUE(hxtest::Eventually([&] { return m_gate->calls >= std::min(i + 1, 8); })) << i;
    }
    // Past eight helpers still inside the resolver, the look-up fails at once.
    EXPECT_EQ(m_gate->calls.load(), 8);
}

TEST_F(HungResolver, AnAnswerInTimeIsTaken)
{
    m_gate->Open();
    const CNetAddress a = CBlockingSocket::GetHostByName("camera.ready", 5000);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(0x7F000007));
    EXPECT_EQ(a.sin_port, htons(5000));
    // Dotted text is never looked up.
    EXPECT_EQ(CBlockingSocket::GetHostByName("127.0.0.9", 1).sin_addr.s_addr, htonl(0x7F000009));
    EXPECT_EQ(m_gate->calls.load(), 1);
}

} // namespace
