// The firmware chunk upload and the upgrade thread against a loopback device.
// Runs inside the loopback-only network namespace that scripts/test makes.
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainControlIds.h"
#include "core/MainDialogMessages.h"
#include "core/MessageIds.h"
#include "devlink/ConfigUpload.h"
#include "devlink/FirmwareUpload.h"
#include "devlink/ReLoginThread.h"
#include "devlink/UpgradeFirmwareThread.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Sync.h"
#include "support/ChunkDevice.h"
#include "support/LoopbackDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace hxtest;
namespace fs = std::filesystem;

namespace
{

// The page and sheet side of an upgrade, recorded.
class RecordingOwner : public UpgradeJobOwner
{
public:
    // Records what the upgrade thread reports to its page and sheet. Progress, the end result and
    // sheet closes are added under m_lock and wake WaitFor. The chunk count is atomic and read
    // without the lock.
    void SetChunkCount(uint16_t count) override { m_count = count; }
    uint16_t ChunkCount() const override { return m_count; }
    void SetProgress(uint32_t percent) override
    {
        std::lock_guard g(m_lock);
        progress.push_back(percent);
    }
    void UpgradeEnded(bool failed) override
    {
        std::lock_guard g(m_lock);
        ended.push_back(failed);
        m_cv.notify_all();
    }
    void CloseSheet() override
    {
        std::lock_guard g(m_lock);
        ++closed;
        m_cv.notify_all();
    }
    // The predicate runs under m_lock, so it can read progress, ended and closed while the thread
    // writes them. It returns false once ms passes, 20 s by default.
    bool WaitFor(const std::function<bool()>& done, int ms = 20000)
    {
        std::unique_lock l(m_lock);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), done);
    }

    std::atomic<uint16_t> m_count{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<uint32_t> progress;
    std::vector<bool> ended;
    int closed = 0;
};

// Main window calls, in order.
class CallDialog : public NullDialogLink
{
public:
    void ShowStatusText(const std::string& text) override { Add("status " + text); }
    void SetButtonState(uint32_t id, int state) override
    {
        Add("button " + std::to_string(id) + "=" + std::to_string(state));
    }
    void SetControlToolTip(uint32_t id, const std::string& tip) override
    {
        Add("tip " + std::to_string(id) + "=" + tip);
    }
    void CloseManualRecording() override { Add("close recording"); }
    // Returns a copy, so the caller can walk it while threads keep adding.
    std::vector<std::string> Calls()
    {
        std::lock_guard g(m_lock);
        return m_calls;
    }
    // Counts only exact matches, such as "status DISCONNECT!!".
    size_t Count(const std::string& call)
    {
        const auto c = Calls();
        return size_t(std::count(c.begin(), c.end(), call));
    }

private:
    void Add(std::string s)
    {
        std::lock_guard g(m_lock);
        m_calls.push_back(std::move(s));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

class UpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedName = g_strServerName;
        m_savedPort = g_wServerPort;
        kernel = std::make_unique<CAppKernelObject>();
        kernel->lp_MainDialog = &dialog;
        kernel->m_strDeviceVersion = "1.0.5.4";
        kernel->f_LinkActive = 1;
        // The code under test reaches the kernel through this global.
        g_lpAppKernelObject = kernel.get();
        g_strServerName = "127.0.0.1";
        g_wServerPort = device.Port();
        g_bPortChangePending = false;
        device.Start();
        char tmpl[] = "/tmp/hx-upgrade-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // Also ends a relogin the upgrade started.
        RestartReLoginThread(false);
        hx::StopThread(kernel->h_UpgradeFirmwareThread, 0);
        if (mailboxReader.joinable()) {
            // The flag is set before the release, so the woken reader returns instead of recording
            // a code.
            stopMailbox = true;
            kernel->h_MessageTriggerSemaphore->Release(1);
            mailboxReader.join();
        }
        device.Stop();
        // The global is cleared before the kernel is destroyed, so it never points at a freed
        // object.
        g_lpAppKernelObject = nullptr;
        kernel.reset();
        g_strServerName = m_savedName;
        g_wServerPort = m_savedPort;
        fs::remove_all(dir);
    }

    // A job for a body of `size` bytes whose device version is 1.0.5.4 or older.
    std::unique_ptr<UpgradeJob> Job(size_t size, uint32_t seed = 7)
    {
        const fs::path p = dir / "fw.bin";
        // The body is determined by size and seed. Tests compare the received chunks with
        // MakeFirmwareBody for the same pair.
        const std::vector<uint8_t> file = MakeFirmwareFile("9999", size, seed);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        auto job = std::make_unique<UpgradeJob>();
        // Load returns 0 when the file is accepted.
        EXPECT_EQ(job->file.Load(p.string(), "1.0.0.0"), 0u);
        job->total = job->file.Total();
        job->owner = owner;
        return job;
    }

    // Keeps only chunks of type 9, which includes the cancel chunk, from everything the device saw
    // in order.
    std::vector<SeenChunk> FirmwareChunks()
    {
        std::vector<SeenChunk> out;
        for (const SeenChunk& c : device.Chunks())
            if (c.type == 9) out.push_back(c);
        return out;
    }

    // A message thread that takes every mailbox code.
    void StartMailbox()
    {
        // The reader blocks on the trigger semaphore, records dw_MessageTriggerCode, then releases
        // the feedback semaphore so the poster can continue.
        kernel->h_MessageTriggerSemaphore = hx::CreateSemaphore(0, 1);
        kernel->h_FeedBackMessageTriggerSemaphore = hx::CreateSemaphore(1, 1);
        mailboxReader = std::thread([this] {
            for (;;) {
                hx::WaitFor(kernel->h_MessageTriggerSemaphore, hx::INFINITE_WAIT);
                // The stop flag is checked after every wake, so the release in TearDown ends the
                // loop.
                if (stopMailbox) return;
                std::lock_guard g(mailboxLock);
                codes.push_back(kernel->dw_MessageTriggerCode);
                kernel->h_FeedBackMessageTriggerSemaphore->Release(1);
            }
        });
    }

    ChunkDevice device;
    CallDialog dialog;
    std::shared_ptr<RecordingOwner> owner = std::make_shared<RecordingOwner>();
    std::unique_ptr<CAppKernelObject> kernel;
    hx::MessageRecorder messages;
    fs::path dir;
    std::thread mailboxReader;
    std::atomic<bool> stopMailbox{false};
    std::mutex mailboxLock;
    std::vector<uint32_t> codes;

private:
    std::string m_savedName;
    uint16_t m_savedPort = 0;
};

// Concatenates payloads in arrival order, so resent chunks appear more than once.
std::vector<uint8_t> Joined(const std::vector<SeenChunk>& chunks)
{
    std::vector<uint8_t> all;
    for (const SeenChunk& c : chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

} // namespace

TEST(IsNewerDeviceVersion, FromTheVersionOnAndForUnknownTexts)
{
    EXPECT_FALSE(IsNewerDeviceVersion("1.0.5.4"));
    EXPECT_TRUE(IsNewerDeviceVersion("1.0.5.5"));
    EXPECT_TRUE(IsNewerDeviceVersion("1.1.0.0"));
    EXPECT_TRUE(IsNewerDeviceVersion("1.0.5"));
    EXPECT_TRUE(IsNewerDeviceVersion(""));
}

TEST_F(UpgradeTest, SendUpgradeDataCutsChunksAndNamesEach)
{
    // 2801 bytes split as 1400 + 1400 + 1. Indices start at the fourth argument, 4. Each chunk's
    // text is "type;index;length;checksum" of its own bytes.
    const std::vector<uint8_t> body = MakeFirmwareBody(2801, 3);
    // 1 means every chunk was accepted.
    ASSERT_EQ(SQSendUpgradeData(9, body.data(), uint32_t(body.size()), 4, 9), 1);
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 3u);
    const int lengths[] = {1400, 1400, 1};
    for (size_t i = 0; i < 3; ++i) {
        const std::string text = "9;" + std::to_string(4 + i) + ";" + std::to_string(lengths[i]) + ";" +
                                 std::to_string(CalcCheckSum(c[i].bytes.data(), c[i].bytes.size()));
        EXPECT_EQ(c[i].text, text);
    }
    EXPECT_EQ(Joined(c), body);
    // Nothing to send is no exchange at all.
    EXPECT_EQ(SQSendUpgradeData(9, body.data(), 0, 0, 1), 1);
    EXPECT_EQ(FirmwareChunks().size(), 3u);
}

TEST_F(UpgradeTest, TheReplyHeaderIsReadWholeAndJudged)
{
    const uint8_t byte = 0x42;
    const struct {
        ChunkAnswer answer;
        int result;
    } cases[] = {
        {.answer = {.status = 0, .reply = true, .splitReply = true}, .result = 1},
        {.answer = {.status = 0x7FFF}, .result = 1},
        {.answer = {.status = 0x8000}, .result = 0},
        {.answer = {.status = 0x8001, .splitReply = true}, .result = 0},
        {.answer = {.reply = false}, .result = 0},
    };
    for (const auto& c : cases) {
        // The policy captures c by reference. That is valid because SQSendUpgradeData finishes
        // before the loop moves on.
        device.SetPolicy([&](const SeenChunk&, int) { return c.answer; });
        EXPECT_EQ(SQSendUpgradeData(9, &byte, 1, 0, 1), c.result) << c.answer.status;
    }
}

TEST_F(UpgradeTest, AnOlderDeviceGetsEveryChunkWithoutADisconnect)
{
    // An older device gets every chunk in one pass, with no disconnect and no relogin.
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(2801)));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->closed == 1; }));
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i].index, i);
        EXPECT_EQ(c[i].count, 3);
    }
    EXPECT_EQ(Joined(c), MakeFirmwareBody(2801, 7));
    EXPECT_EQ(owner->ChunkCount(), 3);
    // The values match 1400×100/2801 = 49 and 2800×100/2801 = 99, rounded down, followed by 100 at
    // the end.
    EXPECT_EQ(owner->progress, (std::vector<uint32_t>{49, 99, 100}));
    EXPECT_EQ(owner->ended, std::vector<bool>{false});
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{Msg::OverwriteFlashNow});
    EXPECT_EQ(dialog.Count("status DISCONNECT!!"), 0u);
    EXPECT_FALSE(kernel->h_ReLoginThread);
}

TEST_F(UpgradeTest, ARefusedChunkIsSentAgain)
{
    // Chunk 1 is refused twice and accepted on its third send; chunk 2 gets no reply once. 4000
    // bytes make 3 chunks.
    device.SetPolicy([](const SeenChunk& c, int attempt) {
        ChunkAnswer a;
        if (c.index == 1 && attempt < 2) a.status = 0x8001;
        if (c.index == 2 && attempt == 0) a.reply = false;
        return a;
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(4000)));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->closed == 1; }));
    std::vector<int> order;
    for (const SeenChunk& c : FirmwareChunks())
        order.push_back(c.index);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 1, 1, 2, 2}));
    EXPECT_EQ(owner->ended, std::vector<bool>{false});
}

TEST_F(UpgradeTest, TwentyRefusalsEndTheUpgrade)
{
    // Chunk 1 is refused every time. One send of chunk 0 plus 20 of chunk 1 gives 21 chunks, with
    // no cancel chunk after.
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        if (c.index == 1) a.status = 0x8000;
        return a;
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(2801)));
    ASSERT_TRUE(owner->WaitFor([&] { return !owner->ended.empty(); }));
    ASSERT_TRUE(kernel->h_UpgradeFirmwareThread->WaitForEnd(5000));
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 21u);
    EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const SeenChunk& s) { return s.index == 1; }), 20);
    EXPECT_EQ(owner->ended, std::vector<bool>{true});
    // After a failure the sheet is not closed; the end result and the error box report it.
    EXPECT_EQ(owner->closed, 0);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{Msg::UpgradeFirmwareError});
}

TEST_F(UpgradeTest, ANewerDeviceDropsItsPictureOnceBeforeChunkOneAndIsLoggedInAgain)
{
    kernel->m_strDeviceVersion = "1.0.5.5";
    kernel->w_LoginLevel = 0;
    kernel->b_DeviceType = DeviceType::Mpeg2Dvr;
    StartMailbox();
    std::vector<size_t> disconnectsSeen;
    // At each firmware chunk the policy records how many disconnect statuses have been shown. The
    // result {0, 1, 1, 1} for 3×1400 + 5 bytes (4 chunks) places exactly one disconnect between
    // chunk 0 and chunk 1.
    device.SetPolicy([&](const SeenChunk& c, int) {
        if (c.type == 9) disconnectsSeen.push_back(dialog.Count("status DISCONNECT!!"));
        return ChunkAnswer{};
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(3 * 1400 + 5)));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->closed == 1; }));
    EXPECT_EQ(disconnectsSeen, (std::vector<size_t>{0, 1, 1, 1}));
    {
        std::lock_guard g(mailboxLock);
        // The mailbox received only the stop-alarm-audio code.
        EXPECT_EQ(codes, std::vector<uint32_t>{Stop_Alarm_Audio_Message});
    }
    const std::vector<std::string> calls = dialog.Calls();
    const auto connect = std::find(calls.begin(), calls.end(), "status CONNECT!!");
    ASSERT_NE(connect, calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "status DISCONNECT!!") < connect);
    EXPECT_TRUE(kernel->h_ReLoginThread);
}

TEST_F(UpgradeTest, ACancelStopsTheThreadAndSendsTheCancelChunkLast)
{
    kernel->m_strDeviceVersion = "1.0.5.5";
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        // Chunk 2 is held, so the cancel arrives while it is in flight.
        if (c.type == 9 && c.index == 2) a.holdMs = 20000;
        return a;
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(5 * 1400)));
    ASSERT_TRUE(device.WaitForChunks(3));
    // Returns with the thread's handle already cleared.
    CancelFirmwareUpgrade(*owner);
    EXPECT_FALSE(kernel->h_UpgradeFirmwareThread);
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 4u);
    // The cancel chunk carries index count + 1, 6 for 5 chunks, and a zero-filled 1400-byte body.
    EXPECT_EQ(c.back().index, 6);
    EXPECT_EQ(c.back().count, 5);
    EXPECT_EQ(c.back().bytes, std::vector<uint8_t>(1400, 0));
    // The stopped thread told the page nothing; the cancel is the page's own.
    EXPECT_TRUE(owner->ended.empty());
    EXPECT_EQ(owner->closed, 0);
    EXPECT_TRUE(messages.Ids().empty());
    // Its picture was taken down, so it is logged in to again.
    EXPECT_EQ(dialog.Count("status CONNECT!!"), 1u);
    EXPECT_TRUE(kernel->h_ReLoginThread);
}

TEST_F(UpgradeTest, ACancelBeforeThePictureWentDownStartsNoRelogin)
{
    kernel->m_strDeviceVersion = "1.0.5.5";
    // Chunk 0 is held, so the cancel comes before the disconnect that precedes chunk 1.
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        if (c.index == 0) a.holdMs = 20000;
        return a;
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(3000)));
    ASSERT_TRUE(device.WaitForChunks(1));
    CancelFirmwareUpgrade(*owner);
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 2u);
    // Three chunks for 3000 bytes, so the cancel index is 4.
    EXPECT_EQ(c.back().index, 4);
    EXPECT_EQ(c.back().count, 3);
    // The link was never taken down, so it stays active and no relogin starts.
    EXPECT_EQ(kernel->f_LinkActive.load(), 1u);
    EXPECT_FALSE(kernel->h_ReLoginThread);
}

// A new start while one runs would end the running upload without its cancel chunk.
TEST_F(UpgradeTest, ARunningUpgradeIsNeverCutShortByANewStart)
{
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        // Only the first job's chunk 0 is held (count 3); the later one-chunk job's chunk is not.
        if (c.index == 0 && c.count == 3) a.holdMs = 20000;
        return a;
    });
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(3000, 1)));
    ASSERT_TRUE(device.WaitForChunks(1));
    const hx::ThreadHandle first = kernel->h_UpgradeFirmwareThread;
    EXPECT_TRUE(FirmwareUpgradeRunning());
    // Refused while the first upload runs; its handle stays the same.
    EXPECT_FALSE(StartUpgradeFirmwareThread(Job(100, 2)));
    EXPECT_EQ(kernel->h_UpgradeFirmwareThread, first);
    EXPECT_FALSE(first->Ended());

    // The held chunk is let go by the next connection; the first upload ends whole.
    const int poke = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(device.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(poke, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    close(poke);
    ASSERT_TRUE(owner->WaitFor([&] { return owner->closed == 1; }));
    ASSERT_TRUE(first->WaitForEnd(20000));
    EXPECT_FALSE(FirmwareUpgradeRunning());
    EXPECT_EQ(Joined(FirmwareChunks()), MakeFirmwareBody(3000, 1));

    // Once it has ended, the next one starts.
    ASSERT_TRUE(StartUpgradeFirmwareThread(Job(100, 2)));
    ASSERT_TRUE(owner->WaitFor([&] { return owner->closed == 2; }));
    const std::vector<SeenChunk> c = FirmwareChunks();
    ASSERT_EQ(c.size(), 4u);
    // The fourth firmware chunk is the second job's only chunk.
    EXPECT_EQ(c[3].count, 1);
    EXPECT_EQ(c[3].bytes, MakeFirmwareBody(100, 2));
}
