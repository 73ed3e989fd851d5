// Runs inside the loopback-only network namespace that scripts/test makes.
#include "devlink/BlockingSocket.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The word a call throws, or "" when it returns.
template <class F> std::string WordOf(F&& call)
{
    try {
        call();
    } catch (const CBlockingSocketException& e) {
        // Only this exception type is turned into a word; any other exception still leaves the
        // test as an error.
        return e.m_strMessage;
    }
    return "";
}

void SetBuffer(int fd, int option, int bytes)
{
    // ASSERT in a void helper returns from the helper alone on failure, so the calling test goes
    // on with the default buffer size.
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes), 0);
}

uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Reads back the port the system chose when the socket was bound to port 0; it comes back in
    // network order, hence ntohs.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A raw listener on 127.0.0.1 with a free port; `backlog` as listen() takes it.
int Listen(int backlog = 4, int rcvbuf = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listen so that connections accepted from this listener take the small receive
    // buffer over.
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Port 0 lets the system pick a free port, which PortOf then reads.
    CNetAddress any("127.0.0.1", 0);
    bind(fd, any.GetSockAddr(), sizeof(sockaddr_in));
    listen(fd, backlog);
    return fd;
}

// A client CBlockingSocket connected to a raw peer, both with small buffers so
// that a peer that reads nothing stalls the sender quickly.
class ConnectedPair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A backlog of 4 lets the client's Connect complete before accept is called below.
        m_listener = Listen(4, 4096);
        m_client.Create(1);
        // The small send buffer is in place before Connect, so it holds for the whole connection.
        SetBuffer(m_client.m_hSocket, SO_SNDBUF, 4096);
        m_client.Connect(CNetAddress("127.0.0.1", PortOf(m_listener)));
        m_peer = accept(m_listener, nullptr, nullptr);
        ASSERT_GE(m_peer, 0);
    }
    void TearDown() override
    {
        // The peer goes first and ClosePeer leaves -1 behind, so a test that already closed it
        // causes no second close.
        ClosePeer();
        close(m_listener);
        m_client.Close();
        m_client.Cleanup();
        // Tests speed up the clock with SetScale; resetting here keeps that from reaching the next
        // test.
        hx::Clock::Reset();
    }
    void ClosePeer()
    {
        if (m_peer >= 0) close(m_peer);
        m_peer = -1;
    }

    int m_listener = -1;
    int m_peer = -1;
    CBlockingSocket m_client;
};

TEST(NetAddress, HoldsFamilyPortAndAddressInNetworkOrder)
{
    CNetAddress none;
    EXPECT_EQ(none.sin_family, AF_INET);
    EXPECT_EQ(none.sin_port, 0);
    EXPECT_EQ(none.sin_addr.s_addr, 0u);

    CNetAddress a("127.1.2.10", 8080);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(a.sin_port, htons(8080));
    EXPECT_EQ(a.sin_addr.s_addr, htonl(0x7F01020Au));
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(a.GetSockAddr())->sin_port, htons(8080));

    // Any text that is not a dotted address, host names and empty text included, leaves
    // INADDR_NONE in the address.
    for (const char* bad : {"cam1.local", "10..1", "", "1.2.3.4.5"})
        EXPECT_EQ(CNetAddress(bad, 1).sin_addr.s_addr, INADDR_NONE) << bad;
}

TEST(BlockingSocket, ReceiveWithoutSocketReturnsMinusOne)
{
    CBlockingSocket s;
    char buf[8];
    // Without a socket Receive reports -1 instead of throwing.
    EXPECT_EQ(s.Receive(buf, sizeof buf, 5), -1);
}

TEST(BlockingSocket, OpensAgainAfterCloseAndNeverHoldsDescriptorZero)
{
    CBlockingSocket s;
    s.Close(); // nothing held: nothing happens
    EXPECT_EQ(s.m_hSocket, 0);

    // With descriptor 0 free the system hands it out; 0 must still mean "none".
    const int savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedStdin, 0);
    close(0);
    s.Create(1);
    const int held = s.m_hSocket;
    // Must be read before dup2 puts stdin back on slot 0; a free slot shows Create left descriptor
    // 0 unused although the system offered it.
    const bool zeroFree = fcntl(0, F_GETFD) < 0;
    // Restored straight away, so the rest of the process has its stdin back whatever the checks
    // below find.
    dup2(savedStdin, 0);
    close(savedStdin);
    EXPECT_NE(held, 0);
    EXPECT_TRUE(zeroFree);
    // The held socket carries close-on-exec.
    EXPECT_TRUE(fcntl(held, F_GETFD) & FD_CLOEXEC);

    s.Close();
    EXPECT_EQ(s.m_hSocket, 0);
    // A second Close on an empty object neither throws nor changes m_hSocket.
    s.Close();
    EXPECT_EQ(s.m_hSocket, 0);

    // One object, one connection after another (the upload opens one per chunk).
    const int listener = Listen();
    for (int round = 0; round < 2; ++round) {
        s.Create(1);
        EXPECT_NE(s.m_hSocket, 0);
        s.Connect(CNetAddress("127.0.0.1", PortOf(listener)));
        s.Close();
        s.Cleanup();
        EXPECT_EQ(s.m_hSocket, 0);
    }
    close(listener);
}

TEST(BlockingSocket, RefusedCloseLeavesNothingToCloseTwice)
{
    CBlockingSocket s;
    s.m_hSocket = 1000000; // not an open descriptor
    // Closing a descriptor that is not open throws "Close".
    EXPECT_EQ(WordOf([&] { s.Close(); }), "Close");
    // Cleanup after that refused Close still returns m_hSocket to 0 without throwing.
    s.Cleanup();
    EXPECT_EQ(s.m_hSocket, 0);
}

TEST(BlockingSocket, GetHostByName)
{
    const CNetAddress dotted = CBlockingSocket::GetHostByName("127.0.0.1", 5000);
    EXPECT_EQ(dotted.sin_family, AF_INET);
    EXPECT_EQ(dotted.sin_port, htons(5000));
    EXPECT_EQ(dotted.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    const CNetAddress named = CBlockingSocket::GetHostByName("localhost", 80);
    EXPECT_EQ(named.sin_port, htons(80));
    // Only the top byte is checked, as localhost may resolve to any 127.x.y.z address.
    EXPECT_EQ(ntohl(named.sin_addr.s_addr) >> 24, 127u);

    // An unresolvable name, bad dotted text and empty text all throw "GetHostByName".
    for (const char* bad : {"nowhere.invalid", "10..1", ""})
        EXPECT_EQ(WordOf([&] { CBlockingSocket::GetHostByName(bad, 80); }), "GetHostByName") << bad;
}

TEST(BlockingSocket, ConnectToAClosedPortThrowsConnect)
{
    const int probe = Listen();
    const uint16_t port = PortOf(probe);
    // Closing the probe leaves the port with nothing listening, so Connect meets a refusal.
    close(probe);

    CBlockingSocket s;
    s.Create(1);
    EXPECT_EQ(WordOf([&] { s.Connect(CNetAddress("127.0.0.1", port)); }), "Connect");
    s.Close();
    s.Cleanup();
}

TEST(BlockingSocket, ConnectGivesUpOnAListenerThatNeverAnswers)
{
    // A full accept queue drops further handshakes, so those connects hang until the bound.
    const int listener = Listen(0);
    const CNetAddress to("127.0.0.1", PortOf(listener));
    // The scale lets the connect bound pass after little wall time.
    hx::Clock::SetScale(100);
    std::vector<CBlockingSocket> sockets(8);
    std::string word;
    // The first connects may still complete into the queue; up to eight are tried and the loop
    // stops at the first that throws.
    for (auto& s : sockets) {
        s.Create(1);
        word = WordOf([&] { s.Connect(to); });
        if (!word.empty()) break;
    }
    EXPECT_EQ(word, "Connect");
    // Cleanup runs for every slot, including those never created when the loop broke early.
    for (auto& s : sockets)
        s.Cleanup();
    close(listener);
    hx::Clock::Reset();
}

TEST(BlockingSocket, DatagramToTheDestinationAddress)
{
    CBlockingSocket receiver;
    receiver.Create(2);
    receiver.Bind(CNetAddress("127.0.0.1", 0));

    CBlockingSocket sender;
    sender.Create(2);
    // SetSockOpt is expected to return 0 on the datagram socket.
    EXPECT_EQ(sender.SetSockOpt(), 0);
    sender.Bind(CNetAddress("127.0.0.1", 0));
    // Sendto takes its destination from m_sockAddr, not from a parameter.
    sender.m_sockAddr = CNetAddress("127.0.0.1", PortOf(receiver.m_hSocket));
    EXPECT_EQ(sender.Sendto("hello", 5, 0), 5);

    // Zeroed so the five received bytes read as a terminated string.
    char buf[16] = {};
    EXPECT_EQ(receiver.Receive(buf, sizeof buf, 5), 5);
    EXPECT_STREQ(buf, "hello");

    for (CBlockingSocket* s : {&sender, &receiver}) {
        s->Close();
        s->Cleanup();
    }
}

TEST_F(ConnectedPair, ReceiveTellsAClosedPeerFromATimeout)
{
    ASSERT_EQ(write(m_peer, "abc", 3), 3);
    char buf[8] = {};
    // Receive returns no more than the count asked for; the third byte waits for the next call.
    EXPECT_EQ(m_client.Receive(buf, 2, 5), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(m_client.Receive(buf, sizeof buf, 5), 1);
    EXPECT_EQ(buf[0], 'c');

    hx::Clock::SetScale(20);
    EXPECT_EQ(WordOf([&] { m_client.Receive(buf, sizeof buf, 2); }), "Receive timeout");

    ClosePeer();
    // A closed peer throws "Receive" while a silent open one throws "Receive timeout", so callers
    // can tell end of stream from a stall.
    EXPECT_EQ(WordOf([&] { m_client.Receive(buf, sizeof buf, 5); }), "Receive");
}

TEST_F(ConnectedPair, APeerThatReadsNothingMakesEverySendTimeOut)
{
    hx::Clock::SetScale(50);
    // 4 MiB is far beyond the two 4096-byte buffers, so the send stalls partway through.
    const std::vector<char> big(4 << 20, 'x');
    const int size = static_cast<int>(big.size());
    EXPECT_EQ(WordOf([&] { m_client.WriteAll(big.data(), size, 0); }), "Send timeout");
    // The buffers are full now. Send waits its own 5 s whatever the caller passes.
    EXPECT_EQ(WordOf([&] { m_client.Send(big.data(), size, 0); }), "Send timeout");
    EXPECT_EQ(WordOf([&] { m_client.Send(big.data(), size, 3600); }), "Send timeout");
    EXPECT_EQ(WordOf([&] { m_client.Write(big.data(), size, 1); }), "Send timeout");
}

// Write waits the caller's seconds before each piece, not the fixed 5 s of
// Send: a peer that stops reading for 6 s of program time gets every byte.
TEST_F(ConnectedPair, WriteWaitsItsOwnSecondsForAPeerThatPausesReading)
{
    hx::Clock::SetScale(10);
    std::vector<char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + i / 509);
    const int size = static_cast<int>(data.size());
    const uint64_t resumeAt = hx::Clock::NowMs() + 6000;

    std::vector<char> got;
    std::thread reader([&] {
        while (hx::Clock::NowMs() < resumeAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        char chunk[4096];
        // Only the reader touches got until join; the main thread reads it afterwards.
        while (got.size() < data.size()) {
            const ssize_t n = read(m_peer, chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
    });
    int result = 0;
    // An hour per piece: only a Write bound to the fixed 5 s of Send would fail here.
    const std::string word = WordOf([&] { result = m_client.Write(data.data(), size, 3600); });
    // A writer that gave up lets the reader see the end of what it sent.
    if (!word.empty()) shutdown(m_client.m_hSocket, SHUT_WR);
    reader.join();
    EXPECT_EQ(word, "");
    EXPECT_EQ(result, size);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes arrived";
}

TEST_F(ConnectedPair, LargeWritesArriveWholeInPieces)
{
    std::vector<char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    const int size = static_cast<int>(data.size());

    for (const char* how : {"Write", "WriteAll"}) {
        std::vector<char> got;
        std::thread reader([&] {
            // 1500-byte reads make the reader take data in pieces far smaller than the writes.
            char chunk[1500];
            while (got.size() < data.size()) {
                const ssize_t n = read(m_peer, chunk, sizeof chunk);
                if (n <= 0) break;
                got.insert(got.end(), chunk, chunk + n);
            }
        });
        int result;
        // Both Write and WriteAll must return the full size and deliver every byte in order.
        if (std::string(how) == "Write")
            result = m_client.Write(data.data(), size, 5);
        else
            result = m_client.WriteAll(data.data(), size, 5);
        reader.join();
        EXPECT_EQ(result, size) << how;
        EXPECT_TRUE(got == data) << how;
    }
}

TEST_F(ConnectedPair, WritingToAClosedPeerThrowsSendAndRaisesNoSignal)
{
    ClosePeer();
    // The first bytes may still be taken; a later write meets the reset. A
    // SIGPIPE would end this test process instead.
    std::string word;
    // Up to 100 tries, 5 ms apart, give the reset time to reach the client.
    for (int i = 0; i < 100 && word.empty(); ++i) {
        word = WordOf([&] { m_client.Write("ping", 4, 5); });
        if (word.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(word, "Send");
}

TEST_F(ConnectedPair, StoppingAWorkerEndsItsBlockedReceive)
{
    // Stays "(returned)" only if the worker body never reached WordOf; a plain return from Receive
    // would leave "".
    std::string word = "(returned)";
    hx::ThreadHandle worker = hx::Worker::Start([&] {
        char buf[64];
        word = WordOf([&] { m_client.Receive(buf, sizeof buf, 3600); });
    });
    ASSERT_TRUE(worker);
    // Not ended after 50 ms, so the worker is held in Receive.
    EXPECT_FALSE(worker->WaitForEnd(50)); // blocked in the wait
    // Stopping the worker ends the blocked Receive with "Receive timeout" instead of waiting out
    // the hour.
    worker->StopAndJoin();
    EXPECT_TRUE(worker->Ended());
    EXPECT_EQ(word, "Receive timeout");
}

} // namespace
