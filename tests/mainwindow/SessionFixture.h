#pragma once
// A whole session in one process against halvex-devsim: a real login, every
// thread of the start-up (restart, watchdog, message thread) and the window.
// Runs inside the loopback-only network namespace of scripts/test.
#include "MainWindowFixture.h"
#include "record/RecordFixture.h"
#include "support/DevsimProcess.h"
#include "support/WaveFiles.h"

#include "core/MainDialogMessages.h"
#include "devlink/LoginExchange.h"
#include "devlink/PipelineControl.h"
#include "devlink/StreamThreads.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "viewer/MirvaneDlgMessageThread.h"
#include "viewer/RecordFileWriter.h"

#include <algorithm>

namespace mwtest
{

// The alarm recording's part of the hand-off: every offer is taken at once.
inline void TakeEveryOffer()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const hx::SemaphoreHandle offered = k->h_AlarmRecordImageRelSemaphore;
    const hx::SemaphoreHandle taken = k->h_AlarmRecordImageSemaphore;
    const hx::EventHandle stop = k->h_StopAlarmRecordEvent;
    while (hx::WaitForAny({offered.get(), stop.get()}, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
        taken->Release(1);
}

// A status kind a worker posted, and the program time it came at.
struct StatusPost {
    intptr_t kind;
    uint64_t atMs;
};

// Notes every status text, and every status kind posted.
class StatusLogDialog : public KeyPadDialog
{
public:
    // The show and relogin threads reach the log through the override: they end
    // before it goes (and before the base's end changes the override back).
    ~StatusLogDialog() override { CloseWorkerLink(); }

    void ShowStatusText(const std::string& text) override
    {
        {
            std::lock_guard g(m_lock);
            m_texts.push_back(text);
        }
        KeyPadDialog::ShowStatusText(text);
    }
    bool Saw(const std::string& text)
    {
        std::lock_guard g(m_lock);
        return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
    }
    // A text that began so was shown, however briefly it stood.
    bool SawStarting(const std::string& prefix)
    {
        std::lock_guard g(m_lock);
        return std::any_of(m_texts.begin(), m_texts.end(),
                           [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
    }
    void ClearTexts()
    {
        std::lock_guard g(m_lock);
        m_texts.clear();
        m_posts.clear();
    }

    void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == Show_Status_Message) {
            std::lock_guard g(m_lock);
            m_posts.push_back({lParam, hx::Clock::NowMs()});
        }
        KeyPadDialog::PostMessage(message, wParam, lParam);
    }
    std::vector<StatusPost> Posts()
    {
        std::lock_guard g(m_lock);
        return m_posts;
    }
    bool Posted(intptr_t kind)
    {
        std::lock_guard g(m_lock);
        return std::any_of(m_posts.begin(), m_posts.end(),
                           [kind](const StatusPost& p) { return p.kind == kind; });
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    std::vector<StatusPost> m_posts;
};

class SessionTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (!fs::exists(hxtest::DevsimProcess::Binary())) GTEST_SKIP() << "halvex-devsim is not built";
    }
    void TearDown() override
    {
        SetPipelineThreadFunctions(nullptr, nullptr);
        MainWindowTest::TearDown();
    }

    // Logs in and starts every thread as the start-up does, then the window.
    // `alarmRecord` answers the show thread's offers (the real alarm recording, or one that takes them).
    StatusLogDialog& StartSession(std::vector<std::string> simArgs, const std::string& account = "admin",
                                  void (*alarmRecord)() = TakeEveryOffer)
    {
        EXPECT_TRUE(sim.Start(std::move(simArgs))) << sim.Errors();
        g_strServerName = "127.0.0.1";
        g_strServerIP = "127.0.0.1";
        g_wServerPort = sim.Port();
        g_strUserName = account;
        g_strPassword = account;
        g_iImageResolution = 2;
        k.h_FinishLoginEvent = hx::CreateAutoEvent();
        // The first login at the real pace: a faster clock shortens the wait for
        // its answer, which a loaded machine may not meet; later ones keep it.
        const double scale = hx::Clock::Scale();
        hx::Clock::SetScale(1);
        sendLoginControlCommand();
        hx::Clock::SetScale(scale);
        EXPECT_EQ(k.w_LoginResult.load(), 0);
        SetPipelineThreadFunctions(alarmRecord, nullptr);
        k.h_ConnectionThread = hx::Worker::Start(Connection_Thread, "connection");
        k.h_GetJpegImageThread = hx::Worker::Start(Get_Image_Data_Thread, "get");
        k.h_ComposeImageDataThread = hx::Worker::Start(Compose_Image_Data_Thread, "compose");
        k.h_ShowImageDataThread = hx::Worker::Start(Show_Image_Data_Thread, "show");
        k.h_AlarmRecordThread = hx::Worker::Start(alarmRecord, "alarm record");
        k.h_ProcessControlThread = hx::Worker::Start(Process_Control_Thread, "process control");
        StatusLogDialog& d = Open<StatusLogDialog>();
        k.h_MessageHandleThread = hx::Worker::Start([&d] { MirvaneDlgMessageThread(&d); }, "message");
        return d;
    }

    void AlarmSoundFile()
    {
        const fs::path wave = m_out / "alarm.wav";
        hxtest::WriteWave(wave.string(), hxtest::SimpleWave(hxtest::PcmRamp(3000)));
        k.m_strAlarmAudioPath = wave.string();
    }

    uint32_t RecordedFrames()
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        return dlg->m_pRecordWriter ? dlg->m_pRecordWriter->FramesWritten() : 0;
    }

    // Records `frames` more frames than now; false when they do not come.
    bool RecordMore(uint32_t frames)
    {
        const uint32_t from = RecordedFrames();
        return ServeUntil([&] { return RecordedFrames() >= from + frames; });
    }

    // Every record whole, indexes 0, 1, 2, ... and the header's count matching.
    static void ExpectWholeAndContinuous(const fs::path& file)
    {
        const ParsedFile parsed = ParseRecording(file);
        ASSERT_FALSE(parsed.records.empty()) << file;
        EXPECT_EQ(parsed.wholeEnd, parsed.size) << "only whole records";
        EXPECT_EQ(parsed.count, parsed.records.size());
        for (size_t i = 0; i < parsed.records.size(); ++i) {
            EXPECT_EQ(parsed.records[i].index, i) << file << " record " << i;
            EXPECT_TRUE(parsed.records[i].trailerMatches);
        }
    }

    std::vector<fs::path> Recordings()
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(k.m_strRecordPath.Get()))
            files.push_back(e.path());
        return files;
    }

    hxtest::DevsimProcess sim;
};

} // namespace mwtest
