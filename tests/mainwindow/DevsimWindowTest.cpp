// The window against halvex-devsim: a real login, the picture pipeline's
// threads and the window together. Runs inside the loopback-only network
// namespace of scripts/test.
#include "MainWindowFixture.h"
#include "support/DevsimProcess.h"

#include "core/MainDialogMessages.h"
#include "devlink/LoginExchange.h"
#include "devlink/StreamThreads.h"
#include "platform/Thread.h"
#include "support/HoldClock.h"
#include "viewer/RecordFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

using namespace mwtest;

namespace
{

class DevsimWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (!fs::exists(hxtest::DevsimProcess::Binary())) GTEST_SKIP() << "halvex-devsim is not built";
    }

    // Logs in as the connecting dialog's thread does.
    void LogIn(uint16_t port)
    {
        g_strServerName = "127.0.0.1";
        g_strServerIP = "127.0.0.1";
        g_wServerPort = port;
        g_strUserName = "admin";
        g_strPassword = "admin";
        k.h_FinishLoginEvent = hx::CreateAutoEvent();
        sendLoginControlCommand();
        ASSERT_EQ(k.w_LoginResult.load(), 0);
    }

    // Logs in and starts the pipeline as the start-up does.
    void LogInAndStart(uint16_t port)
    {
        LogIn(port);
        if (HasFatalFailure()) return;
        // The alarm recording's part of the hand-off: every offer is answered.
        k.h_AlarmRecordThread = hx::Worker::Start([this] {
            while (hx::WaitFor(k.h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
                k.h_AlarmRecordImageSemaphore->Release(1);
        });
        k.h_GetJpegImageThread = hx::Worker::Start(Get_Image_Data_Thread, "get");
        k.h_ComposeImageDataThread = hx::Worker::Start(Compose_Image_Data_Thread, "compose");
        k.h_ShowImageDataThread = hx::Worker::Start(Show_Image_Data_Thread, "show");
    }

    uint32_t RecordedFrames()
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        return dlg->m_pRecordWriter ? dlg->m_pRecordWriter->FramesWritten() : 0;
    }

    // The count and the file's size taken together, so that no frame the show
    // thread appends in between counts in one and not the other.
    std::pair<uint32_t, uintmax_t> RecordedFramesAndSize(const fs::path& file)
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        return {dlg->m_pRecordWriter ? dlg->m_pRecordWriter->FramesWritten() : 0, fs::file_size(file)};
    }

    // Like ServeUntil, with the bound counted from the last frame drawn: what
    // the device sent before a change is drawn first, slowly on a busy machine.
    // The device streams on whether the change comes or not, so the wait has an
    // overall bound too, far past the slowest drawing of a queue.
    bool ServeWhileDrawing(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        const auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
        for (;;) {
            const uint32_t seen = dlg->FramesDrawn();
            if (!ServeUntil([&] { return done() || late() || dlg->FramesDrawn() != seen; })) return false;
            if (done()) return true;
            if (late()) return false;
        }
    }

    hxtest::DevsimProcess sim;
};

// The resolution (3) and quality (4) requests the device logged from `from` on,
// as "type=4 (quality) text=\"3\" -> ok".
std::vector<std::string> VideoRequests(const std::string& log, size_t from)
{
    std::vector<std::string> out;
    std::istringstream lines(log.substr(std::min(from, log.size())));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("request type=");
        if (at == std::string::npos) continue;
        const std::string request = line.substr(at + 8);
        if (request.rfind("type=3 (", 0) == 0 || request.rfind("type=4 (", 0) == 0) out.push_back(request);
    }
    return out;
}

TEST_F(DevsimWindowTest, ApplyVideoSettingAsksForTheAlarmQualityThenResolutionAndStopsAtTheFirstRefusal)
{
    ASSERT_TRUE(sim.Start({})) << sim.Errors();
    LogIn(sim.Port());
    CMirvaneDlg& d = Open();
    ASSERT_EQ(k.b_DeviceType, 50);
    struct Case {
        const char* what;
        uint8_t quality;
        int resolution;
        uint32_t alarmQuality = 3, alarmResolution = 2;
        const char* refusal = nullptr;
        intptr_t result = 0;
        std::vector<std::string> sent = {};
    };
    const std::string quality3 = "type=4 (quality) text=\"3\" -> ",
                      resolution2 = "type=3 (resolution) text=\"2\" -> ";
    const Case cases[] = {
        {.what = "both differ", .quality = 1, .resolution = 1, .sent = {quality3 + "ok", resolution2 + "ok"}},
        {.what = "the quality differs", .quality = 1, .resolution = 2, .sent = {quality3 + "ok"}},
        {.what = "the resolution differs", .quality = 3, .resolution = 1, .sent = {resolution2 + "ok"}},
        {.what = "neither differs", .quality = 3, .resolution = 2},
        // Only the low bytes are compared.
        {.what = "the low bytes are equal",
         .quality = 3,
         .resolution = 2,
         .alarmQuality = 0x103,
         .alarmResolution = 0x202},
        {.what = "the quality refused",
         .quality = 1,
         .resolution = 1,
         .refusal = "refuse failed 4",
         .result = -1,
         .sent = {quality3 + "refused"}},
        {.what = "the resolution refused",
         .quality = 1,
         .resolution = 1,
         .refusal = "refuse failed 3",
         .result = -1,
         .sent = {quality3 + "ok", resolution2 + "refused"}},
    };
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = sim.Log().size();
        k.b_ImageQuality = c.quality;
        g_iImageResolution = c.resolution;
        k.dw_AlarmTriggerQuality = c.alarmQuality;
        k.dw_AlarmTriggerResolution = c.alarmResolution;
        if (c.refusal) {
            ASSERT_EQ(sim.Control(c.refusal), "ok");
        }
        EXPECT_EQ(d.OnUserMessage(Apply_Video_Setting_Message, 0, 0), c.result);
        // Neither is changed here: the stream's frames set them.
        EXPECT_EQ(k.b_ImageQuality.load(), c.quality);
        EXPECT_EQ(g_iImageResolution, c.resolution);
        // A channel request after them: once the device logged it, it logged them too.
        const int channel = 1 + marker++ % 2;
        d.OnCommand(channel == 1 ? MainControl::Channel1 : MainControl::Channel2);
        const std::string logged = "type=2 (channel) text=\"" + std::to_string(channel) + "\" -> ok";
        ASSERT_TRUE(ServeUntil([&] { return sim.Log().find(logged, from) != std::string::npos; }))
            << sim.Log();
        std::vector<std::string> sent = VideoRequests(sim.Log(), from);
        for (std::string& s : sent)
            s = s.substr(0, s.find(" -> ") + 4) + (s.find(" -> ok") != std::string::npos ? "ok" : "refused");
        EXPECT_EQ(sent, c.sent);
    }
    EXPECT_TRUE(messages.Ids().empty()) << "no message on a failure";
}

TEST_F(DevsimWindowTest, StreamDrawsSnapshotsRecordsAndSwitchesToQvga)
{
    ASSERT_TRUE(sim.Start({"--resolution", "704x240", "--fps", "10"})) << sim.Errors();
    LogInAndStart(sim.Port());
    g_iImageResolution = 1;
    KeyPadDialog& d = Open<KeyPadDialog>();
    d.move(30, 20);

    // NTSC VGA: 704 x 240 fields drawn doubled into 704 x 480.
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    EXPECT_EQ(k.w_LayoutIndex.load(), 0);
    EXPECT_EQ(d.geometry(), QRect(30, 20, 722, 608));
    EXPECT_EQ(k.f_LoginAnimation.load(), 0u);

    // The frame-rate text within a few seconds of program time.
    ASSERT_TRUE(ServeUntil([&] { return d.StatusText().rfind("FR:", 0) == 0; }));
    // With the clock standing still no interval ends after the next frame's;
    // once a second frame is drawn, that one and any that was ending meanwhile
    // have written both the rate and its text.
    hxtest::HoldClock();
    const uint32_t shown = d.FramesDrawn();
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= shown + 2; }));
    // "FR:%.2f fps DR:%lu kbps ": read back and written again, it is the same text.
    const std::string status = d.StatusText();
    double fr = 0;
    unsigned long dr = 0;
    ASSERT_EQ(std::sscanf(status.c_str(), "FR:%lf fps DR:%lu kbps", &fr, &dr), 2) << status;
    char again[96];
    std::snprintf(again, sizeof again, "FR:%.2f fps DR:%lu kbps ", fr, dr);
    EXPECT_EQ(status, again);
    // The rate the text shows is the one the alarm recording reads, and the
    // frame that ended the interval counts in it: above zero however slowly
    // the frames came.
    std::snprintf(again, sizeof again, "%.2f", double(g_fShownFrameRate.load()));
    EXPECT_EQ(status.substr(3, status.find(' ') - 3), again) << status;
    EXPECT_GT(g_fShownFrameRate.load(), 0.0f);
    hx::Clock::SetScale(1);

    // A snapshot of a half-height frame is the doubled picture.
    d.OnSnapshoot();
    ASSERT_TRUE(ServeUntil([&] { return k.f_SnapshotRequest.load() == 0; }));
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(k.m_strSnapshotPath.Get()))
        shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(JpegFileSize(shots[0]), QSize(704, 480));

    // The manual recording, started by its button, grows with every frame.
    d.OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path file = k.m_strRecordFile.Get();
    auto [frames, size] = RecordedFramesAndSize(file);
    for (int grown = 0; grown < 5;) {
        ASSERT_TRUE(ServeUntil([&] { return RecordedFrames() > frames; }));
        const auto [nowFrames, now] = RecordedFramesAndSize(file);
        EXPECT_GT(now, size) << "frame " << nowFrames;
        frames = nowFrames;
        size = now;
        ++grown;
    }
    d.OnSave();
    EXPECT_EQ(k.f_Recording.load(), 0u);

    // 352 x 240 frames: the NTSC QVGA layout at the same top-left, with its skin.
    d.ClearLoads();
    ASSERT_EQ(sim.Control("resolution 352x240"), "ok");
    // The layout switch and the resolution button's face are posted one after
    // the other: both must have run.
    ASSERT_TRUE(ServeWhileDrawing([&] {
        return k.w_LayoutIndex.load() == 1 && d.geometry().width() == 370 &&
               d.Control(1122)->ImageIndex() == 1;
    })) << "the NTSC QVGA layout with the resolution button's QVGA face";
    EXPECT_EQ(d.geometry(), QRect(30, 20, 370, 366));
    EXPECT_EQ(k.b_ResolutionCode.load(), 3);
    EXPECT_EQ(g_iImageResolution, 2);
    EXPECT_EQ(d.Control(1001)->geometry(), QRect(180, 35, 26, 26));
    const std::vector<SkinLoad> band = d.LoadsOf(8192);
    ASSERT_FALSE(band.empty());
    EXPECT_EQ(band.back().paths[0], "BMP\\N_QVGA_PANELUP.bmp");
    const std::vector<SkinLoad> left = d.LoadsOf(8240);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back().paths[0], "BMP\\N_QVGA_LEFT.bmp");
    const uint32_t before = d.FramesDrawn();
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= before + 3; }));
    EXPECT_EQ(d.FrameImage().size(), QSize(352, 240));

    // A uniform frame: the simulator draws a pattern, so this one comes through
    // the show entry itself, once the compose thread (which would fill the show
    // buffer once more) and the show thread have ended.
    hx::StopThread(k.h_ComposeImageDataThread, 0);
    k.h_EndofShowImageEvent->Set();
    hx::StopThread(k.h_ShowImageDataThread, 2000);
    const QColor colour(40, 90, 200);
    ShowFrame(UniformJpeg(352, 240, colour));
    const QImage video = Look().copy(QRect(8, 84, 352, 240));
    for (QPoint p : {QPoint(0, 0), QPoint(351, 0), QPoint(0, 239), QPoint(351, 239), QPoint(176, 120)})
        EXPECT_TRUE(Near(video.pixelColor(p), colour))
            << p.x() << "," << p.y() << " " << video.pixelColor(p).name().toStdString();
    EXPECT_TRUE(messages.Ids().empty());
}

} // namespace
