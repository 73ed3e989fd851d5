// The receive, compose and show threads end to end against a small loopback
// streamer. Runs inside the loopback-only network namespace.
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/StreamThreads.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "support/Eventually.h"
#include "support/LoopbackListener.h"
#include "support/StreamTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace streamtest;

namespace
{

// Streams and padding are measured in whole slots of this size, so each test can predict how many
// slots the receive thread fills and when it hands the last frame on.
constexpr uint32_t kSlot = CAppKernelObject::kImageSocketSlotSize;

// Accepts one connection on 127.0.0.1, reads the 96-byte request, sends the
// stream in pieces of random size, then stalls, closes or repeats the stream.
class LoopbackStreamer
{
public:
    // The choice of what Run does after sending the stream. Stall keeps the socket open and reads
    // until the client closes or the streamer is destroyed. Close closes at once. Repeat sends the
    // same stream again until m_stop is set.
    enum class After { Stall, Close, Repeat };

    LoopbackStreamer(Bytes stream, After after) : m_stream(std::move(stream)), m_after(after)
    {
        // The listener exists before the thread starts, so Port() is valid as soon as the
        // constructor returns. The backlog is 1 because only one connection is accepted.
        m_listen = hxtest::ListenOnLoopback(m_port, 1);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackStreamer()
    {
        // Each Wait loop checks m_stop between 20 ms polls, so join returns even if no client ever
        // connects or the client keeps the socket open.
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    Bytes Request()
    {
        // Polls up to 1000 times every 10 ms, about 10 s in all. A request that never arrived
        // complete gives empty bytes, so a comparison with the expected request fails instead of
        // hanging.
        for (int i = 0; i < 1000 && !m_gotRequest; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_gotRequest ? m_request : Bytes{};
    }
    bool PeerClosed() const { return m_peerClosed; }

private:
    // Returns true when fd is ready for events or poll reports it hung up. Returns false once
    // m_stop is set or poll fails with anything other than EINTR.
    bool Wait(int fd, short events)
    {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            const int r = poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool SendAll(int fd, const uint8_t* p, size_t n, std::mt19937& rng)
    {
        while (n > 0) {
            // Each piece is 1 to 3000 bytes and never more than what is left. For example, rng() %
            // 3000 == 0 sends a single byte. The client therefore sees frames and headers split at
            // arbitrary points.
            const size_t piece = std::min<size_t>(n, 1 + rng() % 3000);
            size_t sent = 0;
            while (sent < piece) {
                if (!Wait(fd, POLLOUT)) return false;
                // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
                // SIGPIPE in the test process.
                const ssize_t r = send(fd, p + sent, piece - sent, MSG_NOSIGNAL);
                if (r <= 0) return false;
                sent += static_cast<size_t>(r);
            }
            p += piece;
            n -= piece;
        }
        return true;
    }

    void Run()
    {
        // Any failure before or during the request ends Run without sending anything. The socket
        // is still closed at the end.
        if (!Wait(m_listen, POLLIN)) return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Exactly one DeviceRequest is read. The stream is sent only if all of its bytes arrived.
        Bytes request(sizeof(DeviceRequest));
        size_t got = 0;
        while (got < request.size() && Wait(fd, POLLIN)) {
            const ssize_t r = recv(fd, request.data() + got, request.size() - got, 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (got == request.size()) {
            m_request = request;
            m_gotRequest = true;
            // A fixed seed gives the same split points on every run. With Repeat the generator
            // carries on, so each repeat is split differently.
            std::mt19937 rng(5);
            do {
                if (!SendAll(fd, m_stream.data(), m_stream.size(), rng)) break;
            } while (m_after == After::Repeat && !m_stop);
        }
        if (m_after == After::Stall) {
            // Until the client goes away or the test ends.
            uint8_t b;
            // Ends on EOF, on a receive error, or when m_stop makes Wait return false.
            while (Wait(fd, POLLIN) && recv(fd, &b, 1, 0) > 0) {
            }
            // Only a loop that ended while the streamer was still running counts as the client
            // closing.
            m_peerClosed = !m_stop;
        }
        close(fd);
    }

    Bytes m_stream;
    After m_after;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    // These flags are atomic because Run writes them while the test thread reads them. m_request
    // is written before m_gotRequest is set, so Request reads it only after it is complete.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_gotRequest{false};
    std::atomic<bool> m_peerClosed{false};
    Bytes m_request;
};

class StreamPipeline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pipeline's server address is the streamer's loopback address. The session key is 1
        // to 16 so its bytes can be found in the request the device receives.
        g_strServerIP = "127.0.0.1";
        for (int i = 0; i < 16; ++i)
            s.k.b_SessionKey[i] = static_cast<uint8_t>(i + 1);
        // The alarm recording thread's part: answer every offer.
        m_alarm = hx::Worker::Start([this] {
            CAppKernelObject& k = s.k;
            // Answers each offer by releasing the record semaphore once, and counts the offers so
            // tests can compare them with the shown frames. Any wait result other than signalled
            // ends the loop.
            while (hx::WaitFor(k.h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) {
                ++m_offers;
                k.h_AlarmRecordImageSemaphore->Release(1);
            }
        });
    }
    void TearDown() override
    {
        // The pipeline is stopped before the alarm worker. Clock::Reset undoes any SetScale or
        // Step a test made, so the next test starts at normal speed.
        StopPipeline();
        hx::StopThread(m_alarm, 0);
        hx::Clock::Reset();
        g_strServerIP.clear();
    }

    void Start(uint16_t port, bool receiveOnly = false)
    {
        // The port reaches the pipeline through the global g_wServerPort. Tests that take filled
        // slots themselves, or expect no connection, pass receiveOnly as true.
        g_wServerPort = port;
        StartStreamPipeline(s.k, receiveOnly);
    }

    void StopPipeline() { StopStreamPipeline(s.k); }

    // The mailbox code posted within `ms` of real time, or 0. Real time, as
    // tests may run the program clock fast.
    uint32_t MailboxCode(int ms = 20000)
    {
        // The do-while checks at least once, so MailboxCode(0) is a single immediate check that no
        // message is waiting.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (hx::WaitFor(s.k.h_MessageTriggerSemaphore, 0) == hx::WAIT_SIGNALLED) {
                const uint32_t code = s.k.dw_MessageTriggerCode;
                // One feedback release for each code taken pairs every post with one answer.
                s.k.h_FeedBackMessageTriggerSemaphore->Release(1);
                return code;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    bool ReceiveThreadEnds()
    {
        // Waits up to 20 s of real time for the receive thread to report that it ended.
        return Eventually([&] { return s.k.h_GetJpegImageThread->Ended(); });
    }

    template <class F> static bool Eventually(F&& done) { return hxtest::Eventually(done, 20000); }

    // Binding to port 0 gets a free loopback port from the kernel. The socket is closed without
    // listening, so a connect to that port is refused.
    static uint16_t ClosedPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }

    // Holds the kernel object k and the dialog that records frames and posts.
    StreamKernel s;
    hx::ThreadHandle m_alarm;
    std::atomic<int> m_offers{0};
};

// A stream of frames of every size with garbage between them, and the frames
// that the device marks not to be shown.
struct TestStream {
    Bytes bytes;
    std::vector<Bytes> shown; // JPEG bytes as the dialog must see them
};

TestStream MakeStream(int frames, uint32_t seed)
{
    // The stream opens with 77 bytes of garbage, so the first frame is not at offset 0.
    TestStream t;
    std::mt19937 rng(seed);
    Append(t.bytes, MakeGarbage(77, seed));
    for (int i = 0; i < frames; ++i) {
        FrameDesc f;
        // kind 0 (1 in 8) gives the largest length 65535. Kinds 1 and 2 give 2 to 201 bytes. The
        // rest give 2 to 20001 bytes.
        const uint32_t kind = rng() % 8;
        f.length = static_cast<uint16_t>(kind == 0 ? 65535 : kind < 3 ? 2 + rng() % 200 : 2 + rng() % 20000);
        f.seed = rng();
        // Frames 3, 10, 17 and so on go to channel 0 and are left out of shown.
        f.channel = i % 7 == 3 ? 0 : 1;
        // Only frames longer than 120 bytes get a start-of-frame marker, placed at offsets 2 to
        // 99.
        f.sofAt = f.length > 120 ? static_cast<int>(2 + rng() % 98) : -1;
        Append(t.bytes, MakeFrame(f));
        if (f.channel != 0) t.shown.push_back(PatchedJpeg(f));
        // About one frame in five is followed by 0 to 499 bytes of garbage with its own seed.
        if (rng() % 5 == 0) Append(t.bytes, MakeGarbage(rng() % 500, rng()));
    }
    // The last frame reaches the compose thread once its slot is full.
    Append(t.bytes, MakeGarbage(kSlot, seed + 1));
    return t;
}

TEST_F(StreamPipeline, FramesReachTheDialogByteExactAndInOrder)
{
    s.k.f_StreamClosedByDevice = 1; // left from an earlier stream
    const TestStream t = MakeStream(80, 11);
    LoopbackStreamer device(t.bytes, LoopbackStreamer::After::Stall);
    Start(device.Port());

    ASSERT_TRUE(s.dialog.WaitForFrames(t.shown.size()));
    const std::vector<Bytes> frames = s.dialog.Frames();
    ASSERT_EQ(frames.size(), t.shown.size());
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], t.shown[i]) << "frame " << i;

    // The received-byte count includes all garbage and the trailing slot, so it must reach the
    // full stream size.
    EXPECT_TRUE(Eventually([&] { return s.k.dw_ReceivedBytes.load() == t.bytes.size(); }));
    EXPECT_EQ(s.k.dw_ShownFrames.load(), t.shown.size());
    // One alarm-record offer is expected for each shown frame.
    EXPECT_EQ(m_offers.load(), static_cast<int>(t.shown.size()));
    EXPECT_EQ(s.k.f_LoginAnimation.load(), 0u);
    EXPECT_EQ(s.k.f_LinkActive.load(), 1u);
    EXPECT_EQ(s.k.f_Receiving.load(), 1u);
    EXPECT_EQ(s.k.f_StreamClosedByDevice.load(), 0u);
    // A count of 0 means no mailbox message, such as a lost link, was posted while streaming.
    EXPECT_EQ(s.k.h_MessageTriggerSemaphore->Count(), 0);

    // The stream request: keyword, type 1, the session key, an empty payload.
    DeviceRequest expected{};
    std::memcpy(expected.szKeyword, kDeviceRequestKeyword, sizeof kDeviceRequestKeyword);
    expected.dwCommandType = CMD_GET_IMAGE_STREAM;
    std::memcpy(expected.bSessionKey, s.k.b_SessionKey, 16);
    // The request is compared as raw bytes. Value-initialising expected with {} zeroes the keyword
    // padding and the payload.
    const auto* e = reinterpret_cast<const uint8_t*>(&expected);
    EXPECT_EQ(device.Request(), Bytes(e, e + sizeof expected));

    StopPipeline();
    // Stopping must clear all three thread handles and mark the link down without posting
    // anything.
    EXPECT_FALSE(s.k.h_GetJpegImageThread || s.k.h_ComposeImageDataThread || s.k.h_ShowImageDataThread);
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(s.k.h_MessageTriggerSemaphore->Count(), 0);
}

TEST_F(StreamPipeline, HeaderFlagsReachTheDialog)
{
    // Device, channel and alarm-record settings are in place before the start. The six frames
    // differ only in flags and have a 704x576 size.
    s.k.b_ChannelDevice[0] = 15;
    s.k.b_DeviceType = 132;
    s.k.b_SelectedChannel = 1;
    s.k.b_AlarmTriggerRecord = 1;
    Bytes stream;
    const uint8_t flags[] = {0, kStreamFlagNotice, kStreamFlagAlarm, kStreamFlagAlarm | kStreamFlagNotice, 0,
                             0};
    for (uint8_t f : flags) {
        FrameDesc desc;
        desc.flags = f;
        desc.width = 704, desc.height = 576;
        Append(stream, MakeFrame(desc));
    }
    Append(stream, MakeGarbage(kSlot, 3));
    LoopbackStreamer device(stream, LoopbackStreamer::After::Stall);
    Start(device.Port());
    ASSERT_TRUE(s.dialog.WaitForFrames(6));

    // Six frames must produce exactly these four posts, in this order.
    const std::vector<Posted> expected = {{Reserved_Message, 0},
                                          {Record_Button_On_Message, 0},
                                          {Record_Stop_Message, kRecordStopAlarm},
                                          {Record_Stop_Message, kRecordStopAlarm}};
    EXPECT_EQ(s.dialog.Posts(), expected);
    EXPECT_EQ(s.k.w_LayoutIndex.load(), 2);
}

// Junk beyond the whole ring before a frame, and before a frame of the
// largest size: the picture goes on and the link stays up.
TEST_F(StreamPipeline, JunkLongerThanTheRingBeforeAFrameKeepsThePictureGoing)
{
    std::vector<Bytes> shown;
    // 120 KiB of garbage comes before the first frame.
    Bytes stream = MakeGarbage(120 * 1024, 1);
    for (uint16_t length : {3000, 20, 65535, 500}) {
        FrameDesc f;
        f.length = length;
        f.seed = length;
        Append(stream, MakeFrame(f));
        shown.push_back(PatchedJpeg(f));
        // 20 KiB of junk follows the 20-byte frame and 200 bytes follow the others. Seeding by
        // length gives each run of junk different bytes.
        Append(stream, MakeGarbage(length == 20 ? 20 * 1024 : 200, length));
    }
    Append(stream, MakeGarbage(kSlot, 2));
    LoopbackStreamer device(stream, LoopbackStreamer::After::Stall);
    Start(device.Port());

    ASSERT_TRUE(s.dialog.WaitForFrames(shown.size()));
    EXPECT_EQ(s.dialog.Frames(), shown);
    EXPECT_EQ(s.k.f_LinkActive.load(), 1u);
    // The link stays up: no lost-link message is waiting.
    EXPECT_EQ(MailboxCode(0), 0u);
}

TEST_F(StreamPipeline, DeviceClosingTheStreamIsALostLinkClosedByTheDevice)
{
    const TestStream t = MakeStream(5, 21);
    LoopbackStreamer device(t.bytes, LoopbackStreamer::After::Close);
    Start(device.Port());

    // After Close the device has sent every frame and closed its socket. A lost link is posted,
    // yet all frames still reach the dialog.
    EXPECT_EQ(MailboxCode(), Connection_Lost_Message);
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_StreamClosedByDevice.load(), 1u);
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(s.k.f_Receiving.load(), 0u);
    ASSERT_TRUE(s.dialog.WaitForFrames(t.shown.size()));
    EXPECT_EQ(s.dialog.Frames(), t.shown);
}

TEST_F(StreamPipeline, SilentDeviceTimesOutWithoutClosedByDevice)
{
    hx::Clock::SetScale(100); // the 10 s receive wait
    s.k.f_StreamClosedByDevice = 1;
    // The empty stream with Stall accepts the connection and reads the request, but never sends a
    // byte.
    LoopbackStreamer device({}, LoopbackStreamer::After::Stall);
    Start(device.Port());

    EXPECT_EQ(MailboxCode(), Connection_Lost_Message);
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_StreamClosedByDevice.load(), 0u); // cleared at the stream's start, kept by the time-out
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(s.k.f_Receiving.load(), 0u);
}

TEST_F(StreamPipeline, RefusedConnectIsALostLink)
{
    s.k.f_StreamClosedByDevice = 1;
    // No connection is made, so the stream never starts. The preset f_StreamClosedByDevice stays 1
    // and the start-to-show event stays unset.
    Start(ClosedPort(), true);
    EXPECT_EQ(MailboxCode(), Connection_Lost_Message);
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_StreamClosedByDevice.load(), 1u);
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(hx::WaitFor(s.k.h_StartToShowImageEvent, 0), hx::WAIT_TIMED_OUT);
}

TEST_F(StreamPipeline, ServerAddressFallsBackToTheLoginPeer)
{
    // With no server address, the pipeline must use the login peer's address. That global is
    // cleared at the end because TearDown does not clear it.
    g_strServerIP.clear();
    g_strLoginPeerIP = "127.0.0.1";
    LoopbackStreamer device(MakeStream(2, 4).bytes, LoopbackStreamer::After::Stall);
    Start(device.Port());
    EXPECT_TRUE(s.dialog.WaitForFrames(1));
    g_strLoginPeerIP.clear();
}

TEST_F(StreamPipeline, ResetRequestClosesTheSocketWithoutALostLink)
{
    const TestStream t = MakeStream(10, 31);
    LoopbackStreamer device(t.bytes, LoopbackStreamer::After::Repeat);
    Start(device.Port());
    // Repeat keeps frames flowing. Waiting for 20 needs more than one pass, because one pass shows
    // at most 9 of its 10 frames, so the socket is still busy when reset is asked.
    ASSERT_TRUE(s.dialog.WaitForFrames(20));

    // A reset must be answered on the feedback event and end the receive thread without posting a
    // lost link.
    s.k.h_NotifyGetJPEGImageThreadResetEvent->Set();
    EXPECT_EQ(hx::WaitFor(s.k.h_FeedBackForNotifyResetEvent, 20000), hx::WAIT_SIGNALLED);
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(s.k.f_Receiving.load(), 0u);
    EXPECT_EQ(MailboxCode(0), 0u);
}

// The receive thread alone: the stream lands in the ring slot after slot.
class ReceiveAlone : public StreamPipeline
{
protected:
    Bytes Pattern(size_t n)
    {
        Bytes b(n);
        // A position-dependent pattern with a 251-byte period, so a slot filled from the wrong
        // offset does not compare equal in general.
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i * 7 % 251);
        return b;
    }
    void ExpectRingHolds(const Bytes& stream, int slots)
    {
        // Slot i must hold the stream bytes from i * kSlot on, starting with slot 0.
        for (int i = 0; i < slots; ++i)
            ASSERT_EQ(std::memcmp(s.k.lpb_ImageSocketBuffer + i * kSlot, stream.data() + i * kSlot, kSlot), 0)
                << "slot " << i;
    }
};

TEST_F(ReceiveAlone, FillsEveryFreeSlotInOrderThenEndsOnTheEndEvent)
{
    // More data than the ring takes with no consumer. Exactly 10 slots are expected to fill, with
    // the write index then at 10.
    const Bytes stream = Pattern(12 * kSlot + 100);
    LoopbackStreamer device(stream, LoopbackStreamer::After::Stall);
    Start(device.Port(), true);

    ASSERT_TRUE(Eventually([&] { return s.k.h_ImageSocketBufferRelSemaphore->Count() == 10; }));
    ExpectRingHolds(stream, 10);
    EXPECT_EQ(s.k.w_ImageSocketWriteIndex, 10);

    // The end event stops the receive thread with no lost link posted.
    s.k.h_EndofGetJpegImageEvent->Set();
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
    EXPECT_EQ(MailboxCode(0), 0u);
}

TEST_F(ReceiveAlone, NoFreeSlotForTooLongIsALostLink)
{
    // 11 slots of data leave the receive thread waiting for a free slot that never comes.
    const Bytes stream = Pattern(11 * kSlot);
    LoopbackStreamer device(stream, LoopbackStreamer::After::Stall);
    Start(device.Port(), true);
    ASSERT_TRUE(Eventually([&] { return s.k.h_ImageSocketBufferRelSemaphore->Count() == 10; }));

    // 100 s pass; stepped again in case the thread had not begun its wait.
    uint32_t code = 0;
    // Each round moves the program clock 100 s (100000 ms) and then checks the mailbox for 100 ms
    // of real time, for up to 200 rounds.
    for (int i = 0; i < 200 && code == 0; ++i) {
        hx::Clock::Step(100000);
        code = MailboxCode(100);
    }
    EXPECT_EQ(code, Connection_Lost_Message);
    ASSERT_TRUE(ReceiveThreadEnds());
    EXPECT_EQ(s.k.f_StreamClosedByDevice.load(), 0u);
    EXPECT_EQ(s.k.f_LinkActive.load(), 0u);
}

TEST_F(ReceiveAlone, RingWrapsAroundAfterTheLastSlot)
{
    const Bytes stream = Pattern(25 * kSlot);
    LoopbackStreamer device(stream, LoopbackStreamer::After::Stall);
    Start(device.Port(), true);

    // Take each filled slot as the compose thread would and check it.
    CAppKernelObject& k = s.k;
    // The test acts as the compose thread: it waits for a filled slot, compares it, and frees it.
    // For example, n = 11 is back in slot 0 and n = 23 is in slot 1.
    for (int n = 0; n < 24; ++n) {
        ASSERT_EQ(hx::WaitFor(k.h_ImageSocketBufferRelSemaphore, 20000), hx::WAIT_SIGNALLED);
        const int slot = n % 11;
        ASSERT_EQ(std::memcmp(k.lpb_ImageSocketBuffer + slot * kSlot, stream.data() + n * kSlot, kSlot), 0)
            << n;
        k.h_ImageSocketBufferSemaphore->Release(1);
    }
}

} // namespace
