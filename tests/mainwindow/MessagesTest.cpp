// The main dialog's private messages and the mailbox: the handler tables, the
// merging of the per-frame messages, and the message thread's codes, with the
// GUI thread waiting on the mailbox while the message thread needs it.
#include "MainWindowFixture.h"
#include "support/WaveFiles.h"

#include "core/MainDialogMessages.h"
#include "devlink/Mailbox.h"
#include "devlink/StreamThreads.h"
#include "platform/Thread.h"
#include "viewer/MirvaneDlgMessageThread.h"
#include "viewer/RecordFileWriter.h"

#include <atomic>
#include <thread>

using namespace mwtest;

namespace
{

// Counts the repaints the message thread asks for and notes any overlap.
class CountingDialog : public KeyPadDialog
{
public:
    std::atomic<int> resizes{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    intptr_t OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message == Resize_Main_Dialog_Message) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            ++resizes;
            inside.fetch_sub(1);
        }
        return KeyPadDialog::OnUserMessage(message, wParam, lParam);
    }
};

class MessagesTest : public MainWindowTest
{
protected:
    CountingDialog& OpenWithMessageThread()
    {
        CountingDialog& d = Open<CountingDialog>();
        k.h_MessageHandleThread = hx::Worker::Start([&d] { MirvaneDlgMessageThread(&d); }, "message");
        return d;
    }

    // The mailbox is free again once the message thread has handled the code.
    bool MailboxFree()
    {
        return ServeUntil([&] { return k.h_FeedBackMessageTriggerSemaphore->Count() == 1; }, 10000);
    }

    void AlarmSoundFile()
    {
        const fs::path wave = m_out / "alarm.wav";
        hxtest::WriteWave(wave.string(), hxtest::SimpleWave(hxtest::PcmRamp(3000)));
        k.m_strAlarmAudioPath = wave.string();
    }

    intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        return dlg->OnUserMessage(message, wParam, lParam);
    }
};

TEST_F(MessagesTest, ShowStatusKindsGiveTheirTextsAndConnectImages)
{
    CMirvaneDlg& d = Open();
    const struct {
        uintptr_t value;
        intptr_t kind;
        const char* text; // nullptr: the text stays
    } cases[] = {
        {.value = 7325, .kind = 0, .text = "ESCAPED TIME:  22:05"},
        {.value = 59, .kind = 0, .text = "ESCAPED TIME:  00:59"},
        {.value = 0, .kind = 1, .text = "Start login"},
        {.value = 0, .kind = 2, .text = "Server is too busy!! Try later !!"},
        {.value = 0, .kind = 3, .text = "Login process is failed,wait a moment !!"},
        {.value = 0, .kind = 4, .text = nullptr},
        {.value = 0,
         .kind = 7,
         .text = "System relogin too many times.Wait for 40 sec!!\nApplication will try again."},
        {.value = 0, .kind = 9, .text = nullptr},
    };
    for (const auto& c : cases) {
        d.ShowStatusText("before");
        EXPECT_EQ(Handle(Show_Status_Message, c.value, c.kind), 0);
        EXPECT_EQ(d.StatusText(), c.text ? c.text : "before") << "kind " << c.kind;
    }

    d.m_btnConnect.SetState(1);
    Handle(Show_Status_Message, 0, 5);
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);
    Handle(Show_Status_Message, 0, 6);
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 1);

    // Kind 8 shows the gateway state, except in full screen.
    d.m_bFullScreen = 1;
    Handle(Show_Status_Message, 0, 8);
    EXPECT_EQ(k.f_ShowGatewayState.load(), 0u);
    d.m_bFullScreen = 0;
    Handle(Show_Status_Message, 0, 8);
    EXPECT_EQ(k.f_ShowGatewayState.load(), 1u);
}

TEST_F(MessagesTest, RecordStopEndsTheManualRecordingOnceAndClosesItsWriter)
{
    CMirvaneDlg& d = Open();
    k.f_LinkActive = 1;
    d.OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path file = k.m_strRecordFile.Get();
    ShowFrame(UniformJpeg(320, 240, Qt::red));

    // As the show path leaves it after low disk: f_Recording cleared, the writer still there.
    k.f_Recording = 0;
    Handle(Record_Stop_Message, kRecordStopLowDisk, kRecordStopManual);
    EXPECT_EQ(d.m_pRecordWriter, nullptr);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4068});
    EXPECT_EQ(d.m_btnRecord.toolTip(), "RECORD");
    // The header was written as the writer closed: one frame.
    RecFileHeader header{};
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    EXPECT_EQ(header.dw_FrameCount, 1u);

    // A next press starts a new file; an open failure reports 4018.
    messages.Clear();
    d.OnSave();
    EXPECT_EQ(k.f_Recording.load(), 1u);
    k.f_Recording = 0;
    Handle(Record_Stop_Message, kRecordStopOpenFailed, kRecordStopManual);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4018});
}

TEST_F(MessagesTest, RecordStopByKindAndLinkState)
{
    CMirvaneDlg& d = Open();
    // Without a link nothing changes, and no box shows.
    k.f_LinkActive = 0;
    k.f_ShowAlarmInputs = 1;
    Handle(Record_Stop_Message, 0, kRecordStopManual);
    Handle(Record_Stop_Message, 0, kRecordStopHideAlarmInputs);
    EXPECT_TRUE(messages.Ids().empty());
    EXPECT_EQ(k.f_ShowAlarmInputs.load(), 1u);

    k.f_LinkActive = 1;
    Handle(Record_Stop_Message, 0, kRecordStopHideAlarmInputs);
    EXPECT_EQ(k.f_ShowAlarmInputs.load(), 0u);

    // Kind 2 asks the alarm recording to stop...
    k.f_AlarmRecording = 1;
    k.b_AlarmRecordState = 2;
    k.f_AlarmAudioPlaying = 1;
    k.f_AlarmAudioRequested = 1;
    Handle(Record_Stop_Message, 0, kRecordStopAlarm);
    EXPECT_EQ(k.b_AlarmRecordState.load(), 4);
    EXPECT_EQ(k.f_AlarmRecording.load(), 0u);
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
    EXPECT_EQ(k.f_AlarmAudioRequested.load(), 0u);

    // ...leaves a stop click the record thread has not taken yet for it to take...
    k.f_AlarmRecording = 1;
    k.b_AlarmRecordState = 3;
    Handle(Record_Stop_Message, 0, kRecordStopAlarm);
    EXPECT_EQ(k.b_AlarmRecordState.load(), 3);
    EXPECT_EQ(k.f_AlarmRecording.load(), 0u);

    // ...and after its error deletes its writer, leaving a manual recording's button alone.
    d.OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        k.lp_AlarmRecordFile =
            new CRecordFileWriter((m_out / "alarm.hxr").string(), CRecordFileWriter::MODE_NEW);
    }
    k.f_AlarmRecording = 1;
    k.b_AlarmRecordState = 5;
    Handle(Record_Stop_Message, 0, kRecordStopAlarm);
    EXPECT_EQ(k.lp_AlarmRecordFile, nullptr);
    EXPECT_EQ(k.b_AlarmRecordState.load(), 0);
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 1);
    EXPECT_EQ(d.m_btnRecord.toolTip(), "RECORDING");
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(MessagesTest, PtzControlOffLeavesOnlyTheCurrentChannel)
{
    Open<KeyPadDialog>();
    k.b_SelectedChannel = 1; // channel index 0
    k.f_PtzControl[1] = 1;
    k.b_ChannelDevice[1] = 8;
    k.b_SavedChannelDevice[1] = 3;
    Handle(Ptz_Control_Off_Message, 0, 0);
    EXPECT_EQ(k.f_PtzControl[1].load(), 1u);
    EXPECT_EQ(k.b_ChannelDevice[1], 8);

    k.f_PtzControl[0] = 1;
    k.b_ChannelDevice[0] = 8;
    k.b_SavedChannelDevice[0] = 2;
    k.b_HotPointMode = 2;
    Handle(Ptz_Control_Off_Message, 0, 0);
    EXPECT_EQ(k.f_PtzControl[0].load(), 0u);
    EXPECT_EQ(k.b_ChannelDevice[0], 2);
    EXPECT_EQ(k.b_HotPointMode.load(), 1);
}

TEST_F(MessagesTest, StartIntercomRunsTheFoldersProgramWithTheHandoffPathAlone)
{
    Open<KeyPadDialog>();
    const fs::path bin = m_out / "bin";
    fs::create_directories(bin);
    k.m_strProgramPath = bin.string() + "/";
    const std::string handoff = (m_out / "a hand-off; file").string();
    {
        std::lock_guard parties(k.m_csTelephone);
        k.m_strTelephoneHandoffPath = handoff;
    }

    EXPECT_EQ(Handle(Start_Intercom_Message, 0, 0), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Create process is failed"}) << "no program";

    // A program that notes its arguments, one a line.
    messages.Clear();
    const fs::path args = m_out / "args";
    std::ofstream(bin / "Ombrafon") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << args.string()
                                    << ".tmp'\n"
                                    << "mv '" << args.string() << ".tmp' '" << args.string() << "'\n";
    fs::permissions(bin / "Ombrafon", fs::perms::owner_all);
    EXPECT_EQ(Handle(Start_Intercom_Message, 0, 0), 0);
    ASSERT_TRUE(ServeUntil([&] { return fs::exists(args); }, 10000));
    std::ifstream in(args);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1\n" + handoff + "\n");
    EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(MessagesTest, PerFrameMessagesWaitOneOfAKindAndStillGoOut)
{
    CMirvaneDlg& d = Open<KeyPadDialog>();
    // The compose thread posts the toggle with every frame until the flag follows.
    for (int i = 0; i < 5; ++i)
        d.PostMessage(Toggle_Remote_Trigger_Message, 0, 0);
    Serve(100);
    EXPECT_EQ(k.f_RemoteTriggerOn.load(), 1u);
    EXPECT_EQ(k.b_AlarmTriggerRecord.load(), 1);
    EXPECT_EQ(d.Control(MainControl::RemoteTrigger)->toolTip(), "Q.O.L.M.(Enable)");

    d.PostMessage(Toggle_Remote_Trigger_Message, 0, 0);
    Serve(100);
    EXPECT_EQ(k.f_RemoteTriggerOn.load(), 0u);

    // Status steps are never merged.
    d.PostMessage(Show_Status_Message, 0, 1);
    d.PostMessage(Show_Status_Message, 0, 3);
    Serve(100);
    EXPECT_EQ(d.StatusText(), "Login process is failed,wait a moment !!");
}

TEST_F(MessagesTest, AlarmSoundStartsAndEachStopClearsItsOwnFlag)
{
    Open();
    AlarmSoundFile();
    OpenWithMessageThread();
    // The stream's alarm sound is playing; the link-lost stop leaves it.
    EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, 1), 0);
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 1u);
    ASSERT_TRUE(PostMailboxCode(Stop_Alarm_Audio_Message));
    ASSERT_TRUE(MailboxFree());
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 1u);

    ASSERT_TRUE(PostMailboxCode(Start_Alarm_Audio_Message));
    ASSERT_TRUE(MailboxFree());
    EXPECT_EQ(k.f_LinkLostAudioPlaying.load(), 1u);
    ASSERT_TRUE(PostMailboxCode(Stop_Alarm_Audio_Message));
    ASSERT_TRUE(MailboxFree());
    EXPECT_EQ(k.f_LinkLostAudioPlaying.load(), 0u);

    // The stop message ends the sound thread whoever started it.
    EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, kAlarmAudioStop), 0);
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
    EXPECT_EQ(k.h_PlayAudioWavThread, nullptr);

    // A wave file that does not load: message 4096, nothing plays.
    k.m_strAlarmAudioPath = (m_out / "missing.wav").string();
    EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, 0), -1);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4096});
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
}

TEST_F(MessagesTest, AlarmSoundRestartsAndReloadsWhilePlayingAndTheLinkLostFlagClearsAsItsSoundEnds)
{
    Open();
    AlarmSoundFile();
    OpenWithMessageThread();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, kAlarmAudioStart), 0);
        // A start while playing stops and joins the old thread, then loads again.
        EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, 1), 0);
        ASSERT_NE(k.h_PlayAudioWavThread, nullptr);
        EXPECT_FALSE(k.h_PlayAudioWavThread->Ended());
        // The link-lost alarm takes over the sound.
        ASSERT_TRUE(PostMailboxCode(Start_Alarm_Audio_Message));
        ASSERT_TRUE(MailboxFree());
        EXPECT_EQ(k.f_LinkLostAudioPlaying.load(), 1u);
        // The stream's stop ends the thread whoever started it; the link-lost
        // flag goes with its sound, so a later outage raises it again.
        EXPECT_EQ(Handle(Play_Alarm_Audio_Message, 0, kAlarmAudioStop), 0);
        EXPECT_EQ(k.h_PlayAudioWavThread, nullptr);
        EXPECT_EQ(k.f_LinkLostAudioPlaying.load(), 0u);
        EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
    }
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(MessagesTest, ADisconnectDuringAnAlarmRecordingClosesItsFileAndStopsTheSound)
{
    CountingDialog& d = OpenWithMessageThread();
    AlarmSoundFile();
    k.w_LoginLevel = 0;
    k.b_DeviceType = 132;
    ASSERT_EQ(Handle(Play_Alarm_Audio_Message, 0, kAlarmAudioStart), 0);
    ASSERT_NE(k.h_PlayAudioWavThread, nullptr);
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        k.lp_AlarmRecordFile =
            new CRecordFileWriter((m_out / "alarm.hxr").string(), CRecordFileWriter::MODE_NEW);
    }
    k.f_AlarmRecording = 1;
    k.b_AlarmRecordState = 1;
    d.m_btnRecord.SetState(1);
    k.f_LinkActive = 1;
    d.OnLogin();
    EXPECT_EQ(k.lp_AlarmRecordFile, nullptr);
    EXPECT_EQ(k.b_AlarmRecordState.load(), 0);
    EXPECT_EQ(k.f_AlarmRecording.load(), 0u);
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 0);
    EXPECT_TRUE(ServeUntil([&] { return k.h_PlayAudioWavThread->Ended(); }));
}

TEST_F(MessagesTest, MailboxSerialisesItsSendersAndAnUnknownCodeFreesTheSlot)
{
    CountingDialog& d = OpenWithMessageThread();
    ASSERT_TRUE(PostMailboxCode(77));
    ASSERT_TRUE(MailboxFree());

    // Senders on four threads; code 3 has the GUI thread repaint, and the thread waits for it.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<hx::ThreadHandle> senders;
    std::atomic<int> posted{0};
    for (int t = 0; t < kThreads; ++t)
        senders.push_back(hx::Worker::Start([&] {
            for (int i = 0; i < kEach; ++i)
                if (PostMailboxCode(i % 2 ? Modify_Main_Dialog_Size_Message : 99)) ++posted;
        }));
    ASSERT_TRUE(ServeUntil([&] { return posted == kThreads * kEach; }));
    ASSERT_TRUE(MailboxFree());
    EXPECT_EQ(d.resizes.load(), kThreads * (kEach / 2));
    EXPECT_FALSE(d.overlapped.load());
    for (auto& s : senders)
        hx::StopThread(s, hx::INFINITE_WAIT);
}

TEST_F(MessagesTest, DisconnectPostsCodeFiveWhileTheMessageThreadNeedsTheGuiThread)
{
    CountingDialog& d = OpenWithMessageThread();
    AlarmSoundFile();
    k.w_LoginLevel = 0;
    k.b_DeviceType = 132;
    // A sender keeps the message thread asking the GUI thread for repaints.
    std::atomic<bool> done{false};
    hx::ThreadHandle sender = hx::Worker::Start([&] {
        while (!done)
            if (!PostMailboxCode(Modify_Main_Dialog_Size_Message)) return;
    });
    // Until both sides have had many turns (bounded by the test's own time-out).
    for (int i = 0; i < 200 || d.resizes.load() < 50; ++i) {
        k.f_LinkActive = 1;
        k.f_LinkLostAudioPlaying = 1;
        d.OnLogin(); // disconnect: posts code 5 on this thread
        EXPECT_EQ(k.f_LinkActive.load(), 0u);
    }
    done = true;
    hx::StopThread(sender, 5000);
    ASSERT_TRUE(MailboxFree());
    EXPECT_EQ(k.f_LinkLostAudioPlaying.load(), 0u);
    EXPECT_EQ(d.StatusText(), "DISCONNECT!!");
}

} // namespace
