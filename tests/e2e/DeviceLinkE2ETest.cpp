// The device link end to end against halvex-devsim: the login thread, the
// picture pipeline into a recording main dialog, the frame flags and the key
// commands. Runs inside the loopback-only network namespace of scripts/test.
#include "support/DevsimProcess.h"
#include "support/Eventually.h"
#include "support/JpegDecode.h"
#include "support/LoopbackListener.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/CtrlFile.h"
#include "core/MainDialogMessages.h"
#include "devlink/ControlKeyCommand.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/ExchangeFixture.h"
#include "devlink/LoginExchange.h"
#include "devlink/StreamThreads.h"
#include "devsim/SendStamp.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "support/StreamTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using hxtest::DevsimProcess;
using ByteVec = std::vector<uint8_t>;

using hxtest::Eventually;

// ---------------------------------------------------------------------------
// Login

class DeviceLogin : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        m_savedUser = g_strUserName;
        m_savedPassword = g_strPassword;
        m_savedResolution = g_iImageResolution;
    }
    void TearDown() override
    {
        g_strUserName = m_savedUser;
        g_strPassword = m_savedPassword;
        g_iImageResolution = m_savedResolution;
        ExchangeFixture::TearDown();
    }

    void StartDevice(std::vector<std::string> args)
    {
        ASSERT_TRUE(sim.Start(std::move(args))) << sim.Errors();
        g_wServerPort = sim.Port();
        Kernel().b_SelectedChannel = 1;
        Kernel().b_ImageQuality = 1;
        g_iImageResolution = 2;
    }

    // Runs the login thread's function here; true when it set its event.
    bool LogIn(const std::string& user, const std::string& password)
    {
        g_strUserName = user;
        g_strPassword = password;
        Kernel().h_FinishLoginEvent->Reset();
        sendLoginControlCommand(nullptr);
        return hx::WaitFor(Kernel().h_FinishLoginEvent, 0) == hx::WAIT_SIGNALLED;
    }

    // A command that the device answers only for a session key it gave out.
    static bool DeviceKnowsSessionKey()
    {
        uint8_t request[kDeviceRequestSize] = {};
        uint8_t reply[16] = {};
        uint32_t length = 0;
        return SendCommand(CMD_GET_PICTURE_ADJUST, request, sizeof request, reply, &length, 5, 5, 0,
                           sizeof reply) == 1 &&
               length == 3;
    }

    DevsimProcess sim;

private:
    std::string m_savedUser, m_savedPassword;
    int m_savedResolution = 0;
};

struct LoginAccount {
    const char* user;
    const char* password;
    uint16_t level;
    uint32_t lifeSeconds;
};

struct LoginDevice {
    const char* what;
    std::vector<std::string> args;
    std::vector<LoginAccount> accounts;
    uint8_t deviceType;
    uint8_t channelDevice[2];
    uint8_t channelDeviceId[2];
    const char* version;
    uint8_t videoStandard; // 0: left as it was (short tail)
};

constexpr uint32_t kUnlimited = 0xFFFFFFFF;
constexpr uint8_t kUntouched = 0x5A;

TEST_F(DeviceLogin, EveryLevelStoresTheSessionAndTheDeviceDescription)
{
    const LoginDevice devices[] = {
        {.what = "recorder, long tail",
         .args = {"--device-type", "132", "--version", "1.0.4.1", "--resolution", "704x288", "--life-time",
                  "10", "--channel-devices", "3,9", "--peripheral-ids", "7,4", "--mac", "02:00:00:00:AB:CD",
                  "--account", "boss:pw-boss:0", "--account", "high:pw-high:500:30", "--account",
                  "user:pw-user:550:-1",
                  // Minutes whose seconds do not fit 32 bits: unlimited, not wrapped.
                  "--account", "guest:pw-guest:600:100000000"},
         .accounts = {{.user = "boss", .password = "pw-boss", .level = 0, .lifeSeconds = 600},
                      {.user = "high", .password = "pw-high", .level = 500, .lifeSeconds = 1800},
                      {.user = "user", .password = "pw-user", .level = 550, .lifeSeconds = kUnlimited},
                      {.user = "guest", .password = "pw-guest", .level = 600, .lifeSeconds = kUnlimited}},
         .deviceType = 132,
         .channelDevice = {15, 15}, // both channels take the row "4CH NETWORK MEPG2 DVR"
         .channelDeviceId = {7, 4},
         .version = "1.0.4.1",
         .videoStandard = 2},
        {.what = "unknown type, short tail",
         .args = {"--device-type", "7", "--short-tail", "--version", "2.1.0.9", "--life-time", "7",
                  "--channel-devices", "3,20", "--peripheral-ids", "1,2", "--mac", "02:00:00:00:12:34"},
         .accounts = {{.user = "admin", .password = "admin", .level = 0, .lifeSeconds = 420},
                      {.user = "high", .password = "high", .level = 500, .lifeSeconds = 420},
                      {.user = "user", .password = "user", .level = 550, .lifeSeconds = 420},
                      {.user = "guest", .password = "guest", .level = 600, .lifeSeconds = 420}},
         .deviceType = 50,
         .channelDevice = {3, 0}, // the reply's rows stay; one past the table becomes 0
         .channelDeviceId = {1, 2},
         .version = "2.1.0.9",
         .videoStandard = 0},
    };
    for (const LoginDevice& d : devices) {
        SCOPED_TRACE(d.what);
        DevsimProcess device;
        ASSERT_TRUE(device.Start(d.args)) << device.Errors();
        g_wServerPort = device.Port();
        Kernel().b_SelectedChannel = 1;
        Kernel().b_ImageQuality = 1;
        std::vector<ByteVec> keys;
        for (const LoginAccount& a : d.accounts) {
            SCOPED_TRACE(a.user);
            CAppKernelObject& k = Kernel();
            std::memset(k.b_SessionKey, 0xEE, sizeof k.b_SessionKey);
            k.b_VideoStandard = kUntouched;
            k.w_LoginLevel = 0xFFFF;
            g_strServerIP.clear();

            ASSERT_TRUE(LogIn(a.user, a.password));
            EXPECT_EQ(k.w_LoginResult, a.level);
            EXPECT_EQ(k.w_LoginLevel, a.level);
            EXPECT_EQ(LoginResultMessageId(k.w_LoginResult), 0u);
            const ByteVec key(k.b_SessionKey, k.b_SessionKey + 15);
            EXPECT_NE(key, ByteVec(15, 0xEE));
            EXPECT_EQ(k.b_SessionKey[15], 0xEE) << "the sixteenth byte keeps its value";
            EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << "every login gets its own key";
            keys.push_back(key);
            EXPECT_TRUE(DeviceKnowsSessionKey());
            EXPECT_EQ(k.b_DeviceType, d.deviceType);
            EXPECT_EQ(k.b_ChannelDevice[0], d.channelDevice[0]);
            EXPECT_EQ(k.b_ChannelDevice[1], d.channelDevice[1]);
            EXPECT_EQ(k.b_ChannelDeviceID[0], d.channelDeviceId[0]);
            EXPECT_EQ(k.b_ChannelDeviceID[1], d.channelDeviceId[1]);
            EXPECT_EQ(k.m_strDeviceVersion, d.version);
            EXPECT_EQ(k.dw_LifeTime, a.lifeSeconds);
            EXPECT_EQ(k.b_VideoStandard, d.videoStandard ? d.videoStandard : kUntouched);
            EXPECT_EQ(g_strServerIP, "127.0.0.1");
            EXPECT_EQ(g_strLoginPeerIP, "127.0.0.1");
        }
        EXPECT_EQ(device.Stop(), 0);
        EXPECT_EQ(device.Errors(), "");
    }
    EXPECT_EQ(Kernel().w_LastConnectionMAC1, 0x12);
    EXPECT_EQ(Kernel().w_LastConnectionMAC2, 0x34);
}

TEST_F(DeviceLogin, RefusalsGiveTheirResultsAndTheLoginLoopsMessages)
{
    StartDevice({"--max-users", "1", "--device-type", "138"});
    ASSERT_TRUE(LogIn("admin", "admin"));
    ASSERT_EQ(Kernel().w_LoginResult, 0);
    const ByteVec key(Kernel().b_SessionKey, Kernel().b_SessionKey + 16);

    struct Case {
        const char* what;
        const char* control; // sent first when not empty
        const char* user;
        const char* password;
        uint16_t result;
        uint32_t message;
    };
    const Case cases[] = {
        {.what = "version refused",
         .control = "refuse version",
         .user = "admin",
         .password = "admin",
         .result = 101,
         .message = 4082},
        {.what = "too many users refused",
         .control = "refuse users",
         .user = "admin",
         .password = "admin",
         .result = 102,
         .message = 4070},
        {.what = "login refused",
         .control = "refuse failed",
         .user = "admin",
         .password = "admin",
         .result = 103,
         .message = 4039},
        {.what = "wrong password",
         .control = "",
         .user = "admin",
         .password = "nimda",
         .result = 103,
         .message = 4039},
        {.what = "unknown account",
         .control = "",
         .user = "nobody",
         .password = "admin",
         .result = 103,
         .message = 4039},
        {.what = "another refusal",
         .control = "refuse plain",
         .user = "admin",
         .password = "admin",
         .result = 100,
         .message = 4040},
        {.what = "the one place is taken",
         .control = "",
         .user = "user",
         .password = "user",
         .result = 102,
         .message = 4070},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.control) {
            ASSERT_EQ(sim.Control(c.control), "ok");
        }
        ASSERT_TRUE(LogIn(c.user, c.password)) << "the finish event is set on every path";
        EXPECT_EQ(Kernel().w_LoginResult, c.result);
        EXPECT_EQ(LoginResultMessageId(Kernel().w_LoginResult), c.message);
        // A failed login leaves the last session as it was.
        EXPECT_EQ(ByteVec(Kernel().b_SessionKey, Kernel().b_SessionKey + 16), key);
        EXPECT_EQ(Kernel().w_LoginLevel, 0);
        EXPECT_EQ(Kernel().b_DeviceType, 138);
    }
    EXPECT_TRUE(DeviceKnowsSessionKey());

    // No device at all: pending, and the loop's general login error.
    EXPECT_EQ(sim.Stop(), 0);
    ASSERT_TRUE(LogIn("admin", "admin"));
    EXPECT_EQ(Kernel().w_LoginResult, kLoginResultPending);
    EXPECT_EQ(LoginResultMessageId(Kernel().w_LoginResult), 4040u);
}

// ---------------------------------------------------------------------------
// Picture stream

// Stands between the receive thread and the device for one stream: forwards
// both ways and keeps every byte the device sent, so that what the pipeline
// shows can be compared with what went over the wire. A close on either side
// closes the other.
class StreamTap
{
public:
    explicit StreamTap(uint16_t devicePort) : m_devicePort(devicePort)
    {
        m_listen = hxtest::ListenOnLoopback(m_port, 1);
        m_thread = std::thread([this] { Run(); });
    }
    ~StreamTap()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    StreamTap(const StreamTap&) = delete;
    StreamTap& operator=(const StreamTap&) = delete;

    uint16_t Port() const { return m_port; }
    bool Finished() const { return m_finished; }
    ByteVec Received()
    {
        std::lock_guard g(m_mutex);
        return m_received;
    }

private:
    bool Ready(int fd, short events)
    {
        while (!m_stop) {
            pollfd p{fd, events, 0};
            const int r = poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
        return false;
    }

    bool SendAll(int fd, const uint8_t* p, size_t n)
    {
        while (n > 0) {
            if (!Ready(fd, POLLOUT)) return false;
            const ssize_t r = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }

    void Run()
    {
        if (!Ready(m_listen, POLLIN)) return;
        const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        const int device = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_devicePort);
        if (client >= 0 && connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            std::vector<uint8_t> buf(65536);
            while (!m_stop) {
                pollfd p[2] = {{client, POLLIN, 0}, {device, POLLIN, 0}};
                if (poll(p, 2, 20) < 0 && errno != EINTR) break;
                if (p[0].revents) {
                    const ssize_t n = recv(client, buf.data(), buf.size(), 0);
                    if (n <= 0 || !SendAll(device, buf.data(), static_cast<size_t>(n))) break;
                }
                if (p[1].revents) {
                    const ssize_t n = recv(device, buf.data(), buf.size(), 0);
                    if (n <= 0) break;
                    {
                        std::lock_guard g(m_mutex);
                        m_received.insert(m_received.end(), buf.begin(), buf.begin() + n);
                    }
                    if (!SendAll(client, buf.data(), static_cast<size_t>(n))) break;
                }
            }
        }
        if (client >= 0) close(client);
        close(device);
        m_finished = true;
    }

    uint16_t m_devicePort;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    ByteVec m_received;
};

struct SentFrame {
    StreamFrameHeader header{};
    ByteVec jpeg;
};

struct SentStream {
    std::vector<SentFrame> frames;
    size_t skipped = 0; // bytes that began no frame
};

// The device's bytes cut into frames by the stream's own rule: four start
// marks with FF D8 32 bytes later; anything else is skipped. A frame cut off
// by the end of the bytes is left out.
SentStream CutFrames(const ByteVec& b)
{
    SentStream s;
    size_t p = 0;
    while (p + kStreamFrameHeaderSize + 2 <= b.size()) {
        const bool start = b[p] == kStreamFrameMarkByte && b[p + 1] == kStreamFrameMarkByte &&
                           b[p + 2] == kStreamFrameMarkByte && b[p + 3] == kStreamFrameMarkByte &&
                           b[p + 32] == 0xFF && b[p + 33] == 0xD8;
        if (!start) {
            ++p;
            ++s.skipped;
            continue;
        }
        SentFrame f;
        std::memcpy(&f.header, &b[p], sizeof f.header);
        const size_t end = p + kStreamFrameHeaderSize + f.header.wJpegLength;
        if (end > b.size()) break;
        f.jpeg.assign(b.begin() + static_cast<long>(p + kStreamFrameHeaderSize),
                      b.begin() + static_cast<long>(end));
        s.frames.push_back(std::move(f));
        p = end;
    }
    return s;
}

// Position of the baseline start-of-frame marker within the first 100 bytes, or -1.
int SofAt(const ByteVec& jpeg)
{
    for (size_t i = 0; i < 100 && i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return static_cast<int>(i);
    return -1;
}

bool SofHoldsSize(const ByteVec& jpeg, int width, int height)
{
    const int at = SofAt(jpeg);
    return at >= 0 && ((jpeg[at + 5] << 8) | jpeg[at + 6]) == height &&
           ((jpeg[at + 7] << 8) | jpeg[at + 8]) == width;
}

// The JPEG bytes as the dialog must get them: the header's size in the marker.
ByteVec AsShown(const SentFrame& f)
{
    ByteVec jpeg = f.jpeg;
    if (const int at = SofAt(jpeg); at >= 0) {
        jpeg[at + 5] = static_cast<uint8_t>(f.header.wHeight >> 8);
        jpeg[at + 6] = static_cast<uint8_t>(f.header.wHeight);
        jpeg[at + 7] = static_cast<uint8_t>(f.header.wWidth >> 8);
        jpeg[at + 8] = static_cast<uint8_t>(f.header.wWidth);
    }
    return jpeg;
}

// The simulator as the device, the three pipeline threads on a kernel set up as
// start-up does, a recording main dialog, and a tap on the stream connection.
class DeviceStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = {g_strServerName, g_strServerIP, g_strLoginPeerIP, g_strUserName, g_strPassword};
        m_savedPort = g_wServerPort;
        m_savedResolution = g_iImageResolution;
        s.k.h_FinishLoginEvent = hx::CreateAutoEvent();
        // The alarm recording thread's part: take every offer at once.
        m_alarm = hx::Worker::Start([this] {
            CAppKernelObject& k = s.k;
            while (hx::WaitFor(k.h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
                k.h_AlarmRecordImageSemaphore->Release(1);
        });
    }

    void TearDown() override
    {
        StopPipeline();
        hx::StopThread(m_alarm, 0);
        hx::Clock::Reset();
        g_strServerName = m_saved[0];
        g_strServerIP = m_saved[1];
        g_strLoginPeerIP = m_saved[2];
        g_strUserName = m_saved[3];
        g_strPassword = m_saved[4];
        g_wServerPort = m_savedPort;
        g_iImageResolution = m_savedResolution;
    }

    // Starts the device and logs in on the pipeline's kernel as the login
    // thread does; the stream then goes through the tap.
    void StartDevice(std::vector<std::string> args, const char* user, const char* password)
    {
        ASSERT_TRUE(sim.Start(std::move(args))) << sim.Errors();
        g_strServerName = "127.0.0.1";
        g_wServerPort = sim.Port();
        g_strUserName = user;
        g_strPassword = password;
        g_iImageResolution = 2;
        s.k.b_SelectedChannel = 1;
        s.k.b_ImageQuality = 1;
        sendLoginControlCommand(nullptr);
        ASSERT_EQ(LoginResultMessageId(s.k.w_LoginResult), 0u) << "login result " << s.k.w_LoginResult;
        ASSERT_EQ(g_strServerIP, "127.0.0.1");
        tap = std::make_unique<StreamTap>(sim.Port());
        g_wServerPort = tap->Port();
    }

    void StartPipeline() { streamtest::StartStreamPipeline(s.k); }

    void StopPipeline() { streamtest::StopStreamPipeline(s.k); }

    // The mailbox code posted within 20 s, or 0.
    uint32_t MailboxCode()
    {
        uint32_t code = 0;
        Eventually([&] {
            if (hx::WaitFor(s.k.h_MessageTriggerSemaphore, 0) != hx::WAIT_SIGNALLED) return false;
            code = s.k.dw_MessageTriggerCode;
            s.k.h_FeedBackMessageTriggerSemaphore->Release(1);
            return true;
        });
        return code;
    }

    void Control(const std::string& line) { ASSERT_EQ(sim.Control(line), "ok") << line; }

    // The frames the device sent so far.
    SentStream Sent() { return CutFrames(tap->Received()); }

    // Waits for `n` frames more than were shown so far.
    bool MoreFrames(size_t n)
    {
        const size_t target = s.dialog.Frames().size() + n;
        return s.dialog.WaitForFrames(target);
    }

    // Every frame shown so far must be, byte for byte and in order, a frame the
    // device sent for showing, its size patched in. Returns the frames sent.
    SentStream ExpectShownAsSent()
    {
        // Shown first: whatever was shown had passed the tap before.
        const std::vector<ByteVec> shown = s.dialog.Frames();
        const SentStream sent = CutFrames(tap->Received());
        std::vector<ByteVec> expected;
        for (const SentFrame& f : sent.frames)
            if (f.header.bChannel != 0) expected.push_back(AsShown(f));
        EXPECT_LE(shown.size(), expected.size()) << "the dialog got frames the device never sent";
        for (size_t i = 0; i < std::min(shown.size(), expected.size()); ++i) {
            if (shown[i] != expected[i]) {
                ADD_FAILURE() << "shown frame " << i << " (" << shown[i].size()
                              << " bytes) is not sent frame " << i << " (" << expected[i].size() << " bytes)";
                break;
            }
        }
        return sent;
    }

    // Posts from here on are the new ones; the dialog keeps every frame.
    void MarkPosts() { m_mark = s.dialog.Posts().size(); }
    std::vector<streamtest::Posted> NewPosts()
    {
        std::vector<streamtest::Posted> posts = s.dialog.Posts();
        posts.erase(posts.begin(), posts.begin() + static_cast<long>(std::min(m_mark, posts.size())));
        return posts;
    }

    size_t Count(uint32_t message, intptr_t lParam = 0)
    {
        const std::vector<streamtest::Posted> posts = NewPosts();
        return static_cast<size_t>(
            std::count(posts.begin(), posts.end(), streamtest::Posted{message, lParam}));
    }

    bool PostArrives(uint32_t message, intptr_t lParam = 0)
    {
        return Eventually([&] { return Count(message, lParam) > 0; });
    }

    // Long enough for the frames already under way to pass.
    static constexpr size_t kSettleFrames = 12;

    streamtest::StreamKernel s;
    DevsimProcess sim;
    std::unique_ptr<StreamTap> tap;

private:
    hx::ThreadHandle m_alarm;
    size_t m_mark = 0;
    std::vector<std::string> m_saved;
    uint16_t m_savedPort = 0;
    int m_savedResolution = 0;
};

TEST_F(DeviceStream, FramesReachTheDialogAsSentThroughGarbageSplitsStallsAndADrop)
{
    StartDevice({"--resolution", "352x288", "--fps", "200", "--text", "E2E"}, "user", "user");
    StartPipeline();
    ASSERT_TRUE(MoreFrames(8));

    // Each fault, then frames that the device sent after it.
    const char* const faults[] = {
        "garbage 20000", // several slots without a frame start
        "garbage 300",   "split on", "split off", "sofsize 0x0", "sofsize off", "corrupt", "stall 600",
        "channel 0", // frames that pass without reaching the dialog
        "channel auto",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        Control(fault);
        // The device stamps each frame as it sends it; it may have read its
        // settings just before the fault arrived, so one frame more.
        const uint64_t applied = devsim::SendStampNowUs();
        ASSERT_TRUE(Eventually([&] {
            const SentStream sent = Sent();
            return std::count_if(sent.frames.begin(), sent.frames.end(), [&](const SentFrame& f) {
                       uint64_t us = 0;
                       return devsim::ReadSendStamp(f.jpeg.data(), f.jpeg.size(), us) && us > applied;
                   }) >= 4;
        }));
    }
    // What was sent so far reaches the dialog, pushed through by the frames that follow.
    const std::vector<SentFrame> sentSoFar = Sent().frames;
    const size_t forShowing = static_cast<size_t>(std::count_if(
        sentSoFar.begin(), sentSoFar.end(), [](const SentFrame& f) { return f.header.bChannel != 0; }));
    ASSERT_TRUE(s.dialog.WaitForFrames(forShowing));

    // The device closes the stream: the receive thread reports the lost link and ends.
    Control("drop");
    EXPECT_EQ(MailboxCode(), Connection_Lost_Message);
    ASSERT_TRUE(Eventually([&] { return s.k.h_GetJpegImageThread->Ended(); }));
    EXPECT_EQ(s.k.f_StreamClosedByDevice, 1u);
    EXPECT_EQ(s.k.f_LinkActive, 0u);
    EXPECT_EQ(s.k.f_Receiving, 0u);
    ASSERT_TRUE(Eventually([&] { return tap->Finished(); }));

    const SentStream sent = ExpectShownAsSent();
    const std::vector<ByteVec> shown = s.dialog.Frames();
    EXPECT_GE(shown.size(), forShowing);
    EXPECT_GE(sent.skipped, 20300u) << "the garbage went over the wire";
    EXPECT_GE(std::count_if(sent.frames.begin(), sent.frames.end(),
                            [](const SentFrame& f) { return f.header.bChannel == 0; }),
              3);
    size_t patched = 0;
    for (size_t i = 0, shownIndex = 0; i < sent.frames.size() && shownIndex < shown.size(); ++i) {
        const SentFrame& f = sent.frames[i];
        if (f.header.bChannel == 0) continue;
        const ByteVec& jpeg = shown[shownIndex++];
        if (!SofHoldsSize(f.jpeg, f.header.wWidth, f.header.wHeight)) {
            ++patched;
            EXPECT_TRUE(SofHoldsSize(jpeg, 352, 288));
            EXPECT_TRUE(hxtest::DecodeJpeg(jpeg, 352, 288)) << "only the patched size makes it decode";
        }
    }
    EXPECT_GE(patched, 3u);
    // One picture size all along: one layout switch.
    const std::vector<std::string> calls = s.dialog.calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PQVGA"), 1);
    EXPECT_EQ(s.k.b_ResolutionCode, 5);
    std::string text;
    {
        // The stream goes on: its text is read under the lock it is written under.
        std::lock_guard hold(s.k.m_csStreamText);
        text.assign(reinterpret_cast<const char*>(s.k.b_StreamText),
                    strnlen(reinterpret_cast<const char*>(s.k.b_StreamText), sizeof s.k.b_StreamText));
    }
    EXPECT_EQ(text, "E2E");
    EXPECT_EQ(s.k.dw_ShownFrames, shown.size());
    EXPECT_NE(sim.Log().find("stream ended after"), std::string::npos);
}

TEST_F(DeviceStream, AStallPastTheReceiveWaitIsALostLinkThatTheDeviceDidNotClose)
{
    // The receive wait of 10 s passes five times faster than the device's stall.
    hx::Clock::SetScale(5);
    StartDevice({"--resolution", "320x240", "--fps", "100"}, "guest", "guest");
    StartPipeline();
    ASSERT_TRUE(MoreFrames(5));
    Control("stall 4000");
    EXPECT_EQ(MailboxCode(), Connection_Lost_Message);
    ASSERT_TRUE(Eventually([&] { return s.k.h_GetJpegImageThread->Ended(); }));
    EXPECT_EQ(s.k.f_StreamClosedByDevice, 0u);
    EXPECT_EQ(s.k.f_LinkActive, 0u);
    ASSERT_TRUE(Eventually([&] { return tap->Finished(); }));
    ExpectShownAsSent();
}

TEST_F(DeviceStream, FrameFlagsPostTheMainDialogMessages)
{
    // The supervisor of a 4-channel recorder, with alarm recording and sound on.
    StartDevice({"--device-type", "132", "--resolution", "352x288", "--fps", "150"}, "admin", "admin");
    CAppKernelObject& k = s.k;
    ASSERT_EQ(k.w_LoginLevel, 0);
    ASSERT_EQ(k.b_ChannelDevice[0], 15);
    k.b_AlarmTriggerRecord = 1;
    k.b_AlarmTriggerAudio = 1;
    k.f_PtzControl[0] = 1;
    StartPipeline();
    ASSERT_TRUE(MoreFrames(5));
    MarkPosts();
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    EXPECT_TRUE(NewPosts().empty()) << "no flags, no messages";

    // Remote trigger: the mode toggles, pan-tilt-zoom control ends.
    Control("trigger on");
    ASSERT_TRUE(PostArrives(Toggle_Remote_Trigger_Message));
    ASSERT_TRUE(PostArrives(Ptz_Control_Off_Message));
    k.f_RemoteTriggerOn = 1; // what the main window does with them
    k.f_PtzControl[0] = 0;
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    MarkPosts();
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    EXPECT_TRUE(NewPosts().empty()) << "the device's mode and ours agree";

    // Alarm: recording and sound start once, the alarm video setting on every frame.
    Control("alarm on 5");
    ASSERT_TRUE(PostArrives(Record_Button_On_Message));
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    std::vector<streamtest::Posted> posts = NewPosts();
    ASSERT_GE(posts.size(), 3u + kSettleFrames - 1);
    EXPECT_EQ(std::vector<streamtest::Posted>(posts.begin(), posts.begin() + 3),
              (std::vector<streamtest::Posted>{{Apply_Video_Setting_Message, 0},
                                               {Record_Button_On_Message, 0},
                                               {Play_Alarm_Audio_Message, kAlarmAudioStart}}));
    EXPECT_EQ(std::count(posts.begin(), posts.end(), streamtest::Posted{Apply_Video_Setting_Message, 0}),
              static_cast<long>(posts.size()) - 2);
    EXPECT_EQ(k.f_AlarmSignal, 1u);
    EXPECT_EQ(k.b_AlarmInputs, 5);
    EXPECT_EQ(k.f_AlarmRecording, 1u);
    EXPECT_EQ(k.b_AlarmRecordState, 0);
    EXPECT_EQ(k.f_AlarmAudioRequested, 1u);

    // Alarm gone: the recording stop on every frame, the sound stop from the fourth.
    MarkPosts();
    Control("alarm off");
    ASSERT_TRUE(PostArrives(Play_Alarm_Audio_Message, kAlarmAudioStop));
    posts = NewPosts();
    std::erase(posts, streamtest::Posted{Apply_Video_Setting_Message, 0}); // frames still under way
    ASSERT_GE(posts.size(), 5u);
    posts.resize(5); // later frames repeat both stops
    const streamtest::Posted stop{Record_Stop_Message, kRecordStopAlarm};
    EXPECT_EQ(posts, (std::vector<streamtest::Posted>{
                         stop, stop, stop, stop, {Play_Alarm_Audio_Message, kAlarmAudioStop}}));
    EXPECT_EQ(k.f_AlarmSignal, 0u);
    EXPECT_EQ(k.b_AlarmInputs, 5) << "the inputs stay shown";
    k.f_AlarmRecording = 0; // the main window's record stop
    k.f_AlarmAudioRequested = 0;
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    MarkPosts();

    // The one-time notice: once per run, however long the bit stays.
    Control("flags 4");
    ASSERT_TRUE(PostArrives(Reserved_Message));
    ASSERT_TRUE(MoreFrames(kSettleFrames));
    EXPECT_EQ(NewPosts(), (std::vector<streamtest::Posted>{{Reserved_Message, 0}}));
    Control("flags 0");

    // Intercom: an incoming call, the peer ready, the hand-over to the intercom program.
    hx::EventHandle telephone = k.h_StartTelephoneFunEvent;
    telephone->Reset();
    Control("intercom call");
    ASSERT_TRUE(Eventually([&] { return k.b_TelephoneState == 1; }));
    EXPECT_EQ(hx::WaitFor(telephone, 0), hx::WAIT_SIGNALLED);
    EXPECT_EQ(k.b_TelephoneRole, 2);
    EXPECT_EQ(ByteVec(k.m_TelephonePeer.key, k.m_TelephonePeer.key + sizeof k.m_TelephonePeer.key),
              ByteVec(k.b_SessionKey, k.b_SessionKey + 16));
    k.b_TelephoneState = 2; // calling the peer
    Control("intercom ready");
    ASSERT_TRUE(Eventually([&] { return k.b_TelephoneState == 3; }));
    EXPECT_EQ(hx::WaitFor(telephone, 0), hx::WAIT_SIGNALLED);
    MarkPosts();
    k.b_TelephoneState = 4; // the rendezvous is done
    ASSERT_TRUE(PostArrives(Start_Intercom_Message));
    EXPECT_EQ(k.b_TelephoneState, 0);
    EXPECT_EQ(k.b_TelephoneRole, 0);
    Control("intercom off");

    // All the while, every frame was shown as it was sent.
    ExpectShownAsSent();
}

// ---------------------------------------------------------------------------
// Key commands

class DeviceKeys : public DeviceLogin
{
protected:
    void TearDown() override
    {
        FreeCtrlFileDevices();
        hx::SetProgramFolderOverride("");
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
        DeviceLogin::TearDown();
    }

    // Writes "CtrlFile.ini" of one record per key line (its [CH1] key) into a
    // scratch program folder and reads it.
    bool LoadKeys(const std::vector<std::string>& lines)
    {
        char folder[] = "/tmp/hx-e2e-keys-XXXXXX";
        if (!mkdtemp(folder)) return false;
        m_folder = folder;
        hx::SetProgramFolderOverride(m_folder);
        std::ofstream out(m_folder + "/CtrlFile.ini", std::ios::binary);
        out << "[DEVICE NUMBER]\n" << lines.size() << "\n";
        for (size_t i = 0; i < lines.size(); ++i)
            out << "[DEVICE NAME]\nKEYS " << i << "\n[PARAMETER]\n%3 = 0X11\n[CH1]\n" << lines[i] << "\n";
        out << "[EOF]\nEND\n";
        out.close();
        return LoadCtrlFile() && Kernel().dw_CtrlFileDeviceCount == lines.size();
    }

    // The command-11 payloads of the device's log, in order, each with the
    // outcome word ("ok" or "refused ...").
    std::vector<std::pair<std::string, std::string>> KeyPayloadsReceived()
    {
        std::vector<std::pair<std::string, std::string>> seen;
        std::istringstream log(sim.Log());
        const std::string tag = "type=11 (key command) payload[";
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find(tag);
            if (at == std::string::npos) continue;
            const size_t bytes = line.find("]=", at);
            const size_t arrow = line.find(" -> ", at);
            if (bytes == std::string::npos || arrow == std::string::npos) continue;
            seen.emplace_back(line.substr(bytes + 2, arrow - bytes - 2), line.substr(arrow + 4));
        }
        return seen;
    }

    std::string m_folder;
};

TEST_F(DeviceKeys, KeyLinesReachTheDeviceAsTheirCommandElevenPayloads)
{
    struct Case {
        const char* what;
        const char* line;
        uint8_t deviceId;
        uint8_t repeat;
        bool remoteTrigger;
        uint8_t channel;     // b_SelectedChannel
        const char* control; // sent to the device first when not empty
        const char* payload; // as the device logs it; empty: nothing sent
        uint32_t message;    // box shown, 0 none
    };
    const Case cases[] = {
        {.what = "checksum placeholders",
         .line = "0x06 0xFF 0x%D 0x00 0x%2 0x57 0x%2",
         .deviceId = 1,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 1,
         .control = "",
         .payload = "06 FF 01 00 00 57 57 01 32",
         .message = 0},
        {.what = "two commands, remote trigger on",
         .line = "0x09 0x%A 0x03 0xAA 0xBB 0xCC 0x0A 0x02 0xDD 0xEE",
         .deviceId = 1,
         .repeat = 1,
         .remoteTrigger = true,
         .channel = 1,
         .control = "",
         .payload = "03 AA BB CC 01 32",
         .message = 0},
        {.what = "two commands, remote trigger off",
         .line = "0x09 0x%A 0x03 0xAA 0xBB 0xCC 0x0A 0x02 0xDD 0xEE",
         .deviceId = 1,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 1,
         .control = "",
         .payload = "02 DD EE 01 32",
         .message = 0},
        {.what = "free length, a copied zero",
         .line = "0x07 0x%3 0x02 0x11 0x%4 0x00 0x22 0x00",
         .deviceId = 1,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 1,
         .control = "",
         .payload = "02 11 00 22",
         .message = 0},
        {.what = "turbo step",
         .line = "0x06 0xFF 0x%D 0x00 0x%2 0x57 0x%2",
         .deviceId = 3,
         .repeat = 7,
         .remoteTrigger = false,
         .channel = 1,
         .control = "",
         .payload = "06 FF 03 00 02 57 5B 07 32",
         .message = 0},
        // Supervisor rank 60, channel 2's unit 3, parameter 3 of the record.
        {.what = "lower case, rank, unit, parameter",
         .line = "0x05 0xff 0x%1 0x%b 0x%3 0x%d",
         .deviceId = 9,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 2,
         .control = "",
         .payload = "05 FF 3C 03 11 09 01 32",
         .message = 0},
        {.what = "refused by the device",
         .line = "0x02 0x41 0x%D",
         .deviceId = 4,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 1,
         .control = "refuse 0x8123 11",
         .payload = "02 41 04 01 32",
         .message = 4065},
        {.what = "no command",
         .line = "0x00",
         .deviceId = 1,
         .repeat = 1,
         .remoteTrigger = false,
         .channel = 1,
         .control = "",
         .payload = "",
         .message = 4084},
    };
    StartDevice({});
    ASSERT_TRUE(LogIn("admin", "admin"));
    Kernel().b_UserLevel = 0;
    Kernel().b_PtzNumber[0] = 1;
    Kernel().b_PtzNumber[1] = 3;
    std::vector<std::string> lines;
    for (const Case& c : cases)
        lines.push_back(c.line);
    ASSERT_TRUE(LoadKeys(lines));

    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        if (*c.control) {
            ASSERT_EQ(sim.Control(c.control), "ok");
        }
        Kernel().f_RemoteTriggerOn = c.remoteTrigger;
        Kernel().b_SelectedChannel = c.channel;
        hx::MessageRecorder boxes;
        EXPECT_EQ(SendControlKeyCommand(Kernel().lp_CtrlFileDevices[i].keys[0], c.deviceId, c.repeat),
                  c.message == 0 ? 1 : 0);
        EXPECT_EQ(boxes.Ids(), c.message ? std::vector<uint32_t>{c.message} : std::vector<uint32_t>{});
        if (*c.payload) expected.emplace_back(c.payload, c.message ? "refused" : "ok");
    }

    std::vector<std::pair<std::string, std::string>> received = KeyPayloadsReceived();
    for (auto& r : received)
        r.second = r.second.substr(0, r.second.find(' ')); // the outcome word
    EXPECT_EQ(received, expected) << sim.Log();
}

} // namespace
