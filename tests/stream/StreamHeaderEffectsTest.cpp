// What a frame header does to the kernel and the main dialog.
#include "devlink/StreamHeaderEffects.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "platform/Clock.h"
#include "support/RowNames.h"
#include "support/StreamTestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace streamtest;

namespace
{

// Tests that apply one stream frame header at a time through ApplyStreamFrameHeader and check what
// it writes into the kernel object and what it posts to or calls on the main dialog. The
// HeaderEffects fixture owns a StreamKernel, which holds the kernel and a recording dialog, and a
// StreamHeaderState that carries over between Apply calls within one test, so multi-frame
// sequences see counters and earlier results persist. Table suites cover the flag effects, the
// mapping from picture size to layout, and the close-time pan-tilt-zoom command. Single tests
// cover channel, quality, text, sound countdown and repeated recording stops.
constexpr uint8_t kAlarm = kStreamFlagAlarm;
// The remote-trigger bit is compared with f_RemoteTriggerOn. RemoteTriggerBitDiffersFromTheMode
// and RemoteTriggerBitMatchesTheMode show that a toggle is posted only when the two disagree.
constexpr uint8_t kTrigger = kStreamFlagRemoteTrigger;

// Sets first-channel record 15 with device type 132, the pair the recorder cases rely on. Both
// values must match: RecorderTypeOnAnotherRecordTakesTheFlagsOnly and
// RecorderRecordOfAnotherTypeDoesNotRecord each change one of them and get no recording.
void Recorder(CAppKernelObject& k)
{
    k.b_ChannelDevice[0] = 15;
    k.b_DeviceType = 132;
}
// Sets first-channel record 3 with device type 50, the pair the server cases use. On this pair
// recording follows b_ServerAlarmTriggerRecord and ignores b_AlarmTriggerRecord.
void Server(CAppKernelObject& k)
{
    k.b_ChannelDevice[0] = 3;
    k.b_DeviceType = 50;
}

class HeaderEffects : public ::testing::Test
{
protected:
    // Login level 0 passes the checks that levels 500 and 600 fail in the tests. Channel 1 is both
    // selected and streamed, so a header for channel 1 changes nothing. Quality 3 is what byte '2'
    // maps to, so a first layout apply posts no quality button.
    void SetUp() override
    {
        s.k.w_LoginLevel = 0;
        s.k.b_SelectedChannel = 1;
        s.k.b_StreamChannel = 1;
        s.k.b_StreamQuality = 3;
    }
    // The close-time tests point the clock override at a LocalTime on their own stack. Resetting
    // it here keeps a dangling override from reaching the next test.
    void TearDown() override { hx::Clock::Reset(); }

    // Applies one header and returns what it posted.
    std::vector<Posted> Apply(uint8_t flags, uint8_t alarmInputs = 0, FrameDesc f = {})
    {
        // The flag and alarm-input fields overwrite whatever the caller put in f. This lets a test
        // vary picture fields and flags independently while reusing one FrameDesc.
        f.flags = flags;
        f.alarmInputs = alarmInputs;
        // Clearing first means both the returned posts and s.dialog.calls hold only this header's
        // effects. Tests that compare against an empty list depend on this.
        s.dialog.Clear();
        // state is passed by reference, so anything ApplyStreamFrameHeader keeps between frames
        // builds up over a test's successive calls. That includes the frame counter the close-time
        // tests preset and the countdown AlarmSoundStopCountdown follows.
        ApplyStreamFrameHeader(s.k, MakeHeader(f), state);
        return s.dialog.posted;
    }

    // Each test gets a fresh fixture, so kernel fields start from their defaults plus SetUp.
    StreamKernel s;
    // The persistent per-test header state; preset dwFrameCounter here before Apply to steer the
    // close-time check.
    StreamHeaderState state;
};

// One row of the flag table. setup prepares the kernel and check inspects it afterward; either may
// be null and is then skipped. posts is the exact ordered list expected from one Apply.
struct EffectCase {
    const char* name;
    std::function<void(CAppKernelObject&)> setup;
    uint8_t flags;
    uint8_t alarmInputs;
    std::vector<Posted> posts;
    std::function<void(CAppKernelObject&)> check;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const EffectCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the fixture with a parameter so each row runs with its own fresh kernel and header
// state.
class HeaderEffectTable : public HeaderEffects, public ::testing::WithParamInterface<EffectCase>
{
};

TEST_P(HeaderEffectTable, PostsAndFields)
{
    const EffectCase& c = GetParam();
    if (c.setup) c.setup(s.k);
    // The comparison checks order and count exactly. An empty posts list therefore asserts that
    // nothing at all was posted, not merely that one message was absent.
    EXPECT_EQ(Apply(c.flags, c.alarmInputs), c.posts);
    if (c.check) c.check(s.k);
}

// A no-op setup. It behaves the same as a null setup because the test body skips null setups.
const auto kNothing = [](CAppKernelObject&) {};

INSTANTIATE_TEST_SUITE_P(
    Stream, HeaderEffectTable,
    ::testing::Values(
        // Alarm flags.
        EffectCase{.name = "BothAlarmBitsSignalAnAlarm",
                   .setup = Recorder,
                   .flags = kAlarm,
                   .alarmInputs = 0x05,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           // With kAlarm and inputs 0x05, the inputs land in both the current and
                           // the last-inputs fields and the display flag is raised. Nothing is
                           // posted, because neither trigger record nor trigger mode is set.
                           EXPECT_EQ(k.f_AlarmSignal, 1u);
                           EXPECT_EQ(k.f_ShowAlarmInputs, 1u);
                           EXPECT_EQ(k.b_AlarmInputs, 0x05);
                           EXPECT_EQ(k.b_LastAlarmInputs, 0x05);
                       }},
        EffectCase{.name = "OneAlarmBitAloneIsNoAlarm",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // Starts from a full alarm state, so the check shows which fields a
                           // lone kStreamFlagAlarmA clears: only f_AlarmSignal and
                           // b_LastAlarmInputs.
                           k.f_AlarmSignal = 1, k.f_ShowAlarmInputs = 1, k.b_AlarmInputs = 3,
                           k.b_LastAlarmInputs = 3;
                       },
                   .flags = kStreamFlagAlarmA,
                   .alarmInputs = 0x01,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           EXPECT_EQ(k.f_AlarmSignal, 0u);
                           EXPECT_EQ(k.b_LastAlarmInputs, 0);
                           EXPECT_EQ(k.b_AlarmInputs, 3); // kept, as is the display flag
                           EXPECT_EQ(k.f_ShowAlarmInputs, 1u);
                       }},
        EffectCase{.name = "NoAlarmHandlingBelowSupervisor",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // Level 500 skips the whole block. There is no alarm signal and no
                           // notice, and no toggle is posted even though the trigger bit disagrees
                           // with f_RemoteTriggerOn, which is 0.
                           k.w_LoginLevel = 500;
                           k.b_AlarmTriggerRecord = 1;
                       },
                   .flags = kAlarm | kStreamFlagNotice | kTrigger,
                   .alarmInputs = 1,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           EXPECT_EQ(k.f_AlarmSignal, 0u);
                           EXPECT_EQ(k.f_ReservedMessagePosted, 0u);
                       }},
        EffectCase{.name = "DevicesWithoutAlarmReactionTakeTheFlagsOnly",
                   .setup =
                       [](CAppKernelObject& k) {
                           // Type 113 with every trigger setting on still gets only f_AlarmSignal.
                           // No notice and no toggle are posted, although the header lacks
                           // kTrigger while f_RemoteTriggerOn is 1.
                           k.b_DeviceType = 113;
                           k.b_AlarmTriggerRecord = 1, k.b_ServerAlarmTriggerRecord = 1,
                           k.b_AlarmTriggerAudio = 1;
                           k.f_RemoteTriggerOn = 1;
                       },
                   .flags = kAlarm | kStreamFlagNotice,
                   .alarmInputs = 2,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmSignal, 1u); }},
        EffectCase{.name = "AnUnlistedDeviceTypeStillFollowsTheAlarm",
                   .setup =
                       [](CAppKernelObject& k) {
                           // Starts with the signal raised, so that flags 0 proving it falls again
                           // shows that even type 77 tracks the alarm bit.
                           k.b_DeviceType = 77;
                           k.f_AlarmSignal = 1;
                       },
                   .flags = 0,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmSignal, 0u); }},
        EffectCase{.name = "RecorderTypeOnAnotherRecordTakesTheFlagsOnly",
                   .setup =
                       [](CAppKernelObject& k) {
                           k.b_DeviceType = 132;
                           // Type 132 on record 4 does not form the recorder pair, so the trigger
                           // record is ignored and nothing is posted.
                           k.b_ChannelDevice[0] = 4;
                           k.b_AlarmTriggerRecord = 1;
                       },
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmRecording, 0u); }},
        EffectCase{.name = "RecorderRecordOfAnotherTypeDoesNotRecord",
                   .setup =
                       [](CAppKernelObject& k) {
                           k.b_ChannelDevice[0] = 15;
                           // Record 15 on type 50 still posts the notice, yet neither the recorder
                           // nor the server setting starts a recording on this pair.
                           k.b_DeviceType = 50;
                           k.b_AlarmTriggerRecord = 1, k.b_ServerAlarmTriggerRecord = 1;
                       },
                   .flags = kAlarm | kStreamFlagNotice,
                   .alarmInputs = 0,
                   .posts = {{Reserved_Message, 0}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmRecording, 0u); }},
        // The channel's record, not the selected channel's neighbour, picks the branch.
        EffectCase{.name = "SecondChannelsRecordCounts",
                   .setup =
                       [](CAppKernelObject& k) {
                           k.b_DeviceType = 132;
                           k.b_ChannelDevice[0] = 15;
                           // With channel 2, entry [1] is the one consulted. Its value 2 gives no
                           // notice and no recording, while [0] = 15 would have matched the
                           // recorder pair. f_AlarmSignal is set either way.
                           k.b_ChannelDevice[1] = 2;
                           k.b_SelectedChannel = 2;
                           k.b_StreamChannel = 2;
                           k.b_AlarmTriggerRecord = 1;
                       },
                   .flags = kAlarm | kStreamFlagNotice,
                   .alarmInputs = 0,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           EXPECT_EQ(k.f_AlarmSignal, 1u);
                           EXPECT_EQ(k.f_AlarmRecording, 0u);
                           EXPECT_EQ(k.f_ReservedMessagePosted, 0u);
                       }},
        // Remote trigger and notice.
        EffectCase{.name = "RemoteTriggerBitDiffersFromTheMode",
                   .setup = Recorder,
                   .flags = kTrigger,
                   .alarmInputs = 0,
                   .posts = {{Toggle_Remote_Trigger_Message, 0}},
                   .check = nullptr},
        EffectCase{.name = "RemoteTriggerBitMatchesTheMode",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // The bit is set and the mode is already on, so they agree and no
                           // toggle is posted.
                           k.f_RemoteTriggerOn = 1;
                       },
                   .flags = kTrigger,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        EffectCase{.name = "NoticeIsPostedOnce",
                   .setup = Recorder,
                   .flags = kStreamFlagNotice,
                   .alarmInputs = 0,
                   .posts = {{Reserved_Message, 0}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_ReservedMessagePosted, 1u); }},
        EffectCase{.name = "NoticeAlreadyPosted",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // The flag latches after the first notice is posted, as
                           // NoticeIsPostedOnce checks. With it already set, another notice bit
                           // posts nothing.
                           k.f_ReservedMessagePosted = 1;
                       },
                   .flags = kStreamFlagNotice,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        // Recorder alarm recording and sound.
        EffectCase{.name = "RecorderStartsAnAlarmRecording",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           k.b_AlarmTriggerRecord = 1;
                           // State 3 is reset to 0 when the recording starts. Compare the next
                           // row, where state 4 becomes 1; other starting states are not exercised
                           // here.
                           k.b_AlarmRecordState = 3;
                       },
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {{Record_Button_On_Message, 0}},
                   .check =
                       [](CAppKernelObject& k) {
                           // The alarm raises f_AlarmRecording, which stops a further alarm frame
                           // from posting another record-button message (see
                           // AlarmRecordingStopRepeatsUntilCleared).
                           EXPECT_EQ(k.f_AlarmRecording, 1u);
                           EXPECT_EQ(k.b_AlarmRecordState, 0);
                       }},
        EffectCase{.name = "AlarmWhileStopIsRequestedAppendsToTheFile",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           k.b_AlarmTriggerRecord = 1;
                           // State 4 is turned into 1 rather than 0, and the row name ties this to
                           // appending to the current file.
                           k.b_AlarmRecordState = 4;
                       },
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {{Record_Button_On_Message, 0}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.b_AlarmRecordState, 1); }},
        EffectCase{.name = "RecorderWithoutTriggerRecordDoesNotRecord",
                   .setup = Recorder,
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmRecording, 0u); }},
        EffectCase{.name = "RecorderEndsTheAlarmRecording",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // A header without the alarm, while f_AlarmRecording is 1, posts the
                           // stop with kRecordStopAlarm. The header leaves the flag set, so the
                           // stop repeats on every later frame.
                           k.f_AlarmRecording = 1;
                       },
                   .flags = 0,
                   .alarmInputs = 0,
                   .posts = {{Record_Stop_Message, kRecordStopAlarm}},
                   .check = nullptr},
        EffectCase{.name = "RecorderAlarmInTriggerModeAppliesVideoSettingsAndSound",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           k.f_RemoteTriggerOn = 1;
                           // In trigger mode on the recorder pair, posting happens in a fixed
                           // order: video settings first, then the record button, then the sound
                           // start. f_AlarmAudioRequested records the sound request.
                           k.b_AlarmTriggerRecord = 1, k.b_AlarmTriggerAudio = 1;
                       },
                   .flags = kAlarm | kTrigger,
                   .alarmInputs = 0,
                   .posts = {{Apply_Video_Setting_Message, 0},
                             {Record_Button_On_Message, 0},
                             {Play_Alarm_Audio_Message, kAlarmAudioStart}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmAudioRequested, 1u); }},
        EffectCase{.name = "NoSoundWhileTheSoundPlays",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // f_AlarmAudioPlaying suppresses the sound start, but the
                           // video-settings message is still posted. No record button is posted,
                           // because b_AlarmTriggerRecord is 0.
                           k.f_RemoteTriggerOn = 1, k.f_AlarmAudioPlaying = 1;
                           k.b_AlarmTriggerAudio = 1;
                       },
                   .flags = kAlarm | kTrigger,
                   .alarmInputs = 0,
                   .posts = {{Apply_Video_Setting_Message, 0}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmAudioRequested, 0u); }},
        EffectCase{.name = "NoSoundOutsideTriggerMode",
                   .setup =
                       [](CAppKernelObject& k) {
                           Recorder(k);
                           // With f_RemoteTriggerOn 0 and no trigger bit, neither sound nor video
                           // settings follow the alarm, although b_AlarmTriggerAudio is 1.
                           k.b_AlarmTriggerAudio = 1;
                       },
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        // Video server.
        EffectCase{.name = "ServerStartsAnAlarmRecording",
                   .setup =
                       [](CAppKernelObject& k) {
                           Server(k);
                           k.b_ServerAlarmTriggerRecord = 1;
                           // The server pair posts only the record button. Notice, sound and video
                           // settings all stay unposted, even with the notice bit, trigger mode
                           // and the audio setting on.
                           k.b_AlarmTriggerAudio = 1, k.f_RemoteTriggerOn = 1;
                       },
                   .flags = kAlarm | kTrigger | kStreamFlagNotice,
                   .alarmInputs = 0,
                   .posts = {{Record_Button_On_Message, 0}},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.f_AlarmRecording, 1u); }},
        EffectCase{.name = "ServerIgnoresTheRecorderSetting",
                   .setup =
                       [](CAppKernelObject& k) {
                           Server(k);
                           // The recorder setting alone starts nothing on the server pair; only
                           // b_ServerAlarmTriggerRecord does.
                           k.b_AlarmTriggerRecord = 1;
                       },
                   .flags = kAlarm,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        EffectCase{.name = "ServerEndsTheAlarmRecording",
                   .setup =
                       [](CAppKernelObject& k) {
                           Server(k);
                           // The end of the alarm posts the same stop message as on the recorder
                           // pair.
                           k.f_AlarmRecording = 1;
                       },
                   .flags = 0,
                   .alarmInputs = 0,
                   .posts = {{Record_Stop_Message, kRecordStopAlarm}},
                   .check = nullptr},
        // Pan-tilt-zoom, supervisor only.
        EffectCase{.name = "TriggerBitEndsPanTiltZoomControl",
                   .setup = [](CAppKernelObject& k) { k.f_PtzControl[0] = 1; },
                   .flags = kTrigger,
                   .alarmInputs = 0,
                   .posts = {{Ptz_Control_Off_Message, 0}},
                   .check = nullptr},
        EffectCase{.name = "TriggerBitKeepsPanTiltZoomControlBelowSupervisor",
                   .setup =
                       [](CAppKernelObject& k) {
                           k.w_LoginLevel = 600;
                           // Level 600 keeps pan-tilt-zoom control. By contrast, level 0 in
                           // TriggerBitEndsPanTiltZoomControl gets Ptz_Control_Off_Message for
                           // entry [0], which is channel 1.
                           k.f_PtzControl[0] = 1;
                       },
                   .flags = kTrigger,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        EffectCase{.name = "OtherChannelsControlDoesNotCount",
                   .setup = [](CAppKernelObject& k) { k.f_PtzControl[1] = 1; },
                   .flags = kTrigger,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr},
        // Intercom.
        EffectCase{.name = "PeerReadyWhileWaiting",
                   .setup = [](CAppKernelObject& k) { k.b_TelephoneState = 2; },
                   .flags = kStreamFlagPeerReady,
                   .alarmInputs = 0,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           // Waiting state 2 moves to 3 and signals the start event. WaitFor with
                           // timeout 0 only polls, so this checks the event without blocking.
                           EXPECT_EQ(k.b_TelephoneState, 3);
                           EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_SIGNALLED);
                       }},
        EffectCase{.name = "PeerReadyInStateSix",
                   .setup = [](CAppKernelObject& k) { k.b_TelephoneState = 6; },
                   .flags = kStreamFlagPeerReady,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.b_TelephoneState, 3); }},
        EffectCase{.name = "PeerReadyWhenNotWaiting",
                   .setup = [](CAppKernelObject& k) { k.b_TelephoneState = 1; },
                   .flags = kStreamFlagPeerReady,
                   .alarmInputs = 0,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           // State 1 is left alone and the event stays unsignalled, so the
                           // peer-ready bit acts only in states 2 and 6.
                           EXPECT_EQ(k.b_TelephoneState, 1);
                           EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_TIMED_OUT);
                       }},
        EffectCase{.name = "IncomingCall",
                   .setup =
                       [](CAppKernelObject& k) {
                           // A recognisable key and nonzero ports let the check show that the key
                           // is copied into the peer and both ports are cleared.
                           for (int i = 0; i < 16; ++i)
                               k.b_SessionKey[i] = static_cast<uint8_t>(0xA0 + i);
                           k.m_TelephoneLocal.senderPort = 99;
                           k.m_TelephonePeer.listenPort = 98;
                       },
                   .flags = kStreamFlagIncomingCall,
                   .alarmInputs = 0,
                   .posts = {},
                   .check =
                       [](CAppKernelObject& k) {
                           // From state 0, an incoming call sets state 1 and role 2, copies the
                           // 16-byte session key to the peer, zeroes both ports and signals the
                           // start event.
                           EXPECT_EQ(k.b_TelephoneState, 1);
                           EXPECT_EQ(k.b_TelephoneRole, 2);
                           EXPECT_EQ(std::memcmp(k.m_TelephonePeer.key, k.b_SessionKey, 16), 0);
                           EXPECT_EQ(k.m_TelephoneLocal.senderPort, 0);
                           EXPECT_EQ(k.m_TelephonePeer.listenPort, 0);
                           EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_SIGNALLED);
                       }},
        EffectCase{.name = "IncomingCallDuringACall",
                   .setup = [](CAppKernelObject& k) { k.b_TelephoneState = 3; },
                   .flags = kStreamFlagIncomingCall,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = [](CAppKernelObject& k) { EXPECT_EQ(k.b_TelephoneState, 3); }},
        EffectCase{.name = "RendezvousDoneStartsTheIntercom",
                   .setup =
                       [](CAppKernelObject& k) {
                           // State 4 with role 2 needs no flag: the header posts
                           // Start_Intercom_Message and resets both fields to 0.
                           k.b_TelephoneState = 4;
                           k.b_TelephoneRole = 2;
                       },
                   .flags = 0,
                   .alarmInputs = 0,
                   .posts = {{Start_Intercom_Message, 0}},
                   .check =
                       [](CAppKernelObject& k) {
                           EXPECT_EQ(k.b_TelephoneState, 0);
                           EXPECT_EQ(k.b_TelephoneRole, 0);
                       }},
        EffectCase{.name = "NoFlagsNoMessages",
                   .setup = kNothing,
                   .flags = 0,
                   .alarmInputs = 0,
                   .posts = {},
                   .check = nullptr}),
    hxtest::RowName());

// One picture size and what it should produce: the resolution code, the video standard, the stream
// resolution (also mirrored into g_iImageResolution), the layout index, the layout call name and
// the image given to button 1122.
struct LayoutCase {
    uint16_t width, height;
    uint8_t code, standard, streamResolution;
    uint16_t layoutIndex;
    const char* call;
    int buttonImage;
};

// Rows are named by their size, such as 352x288.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.width << 'x' << c.height;
}

class LayoutTable : public HeaderEffects, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(LayoutTable, PictureSizeSwitchesTheLayoutOnce)
{
    const LayoutCase& c = GetParam();
    FrameDesc f;
    f.width = c.width;
    f.height = c.height;
    Apply(0, 0, f);
    EXPECT_EQ(s.k.b_ResolutionCode, c.code);
    EXPECT_EQ(s.k.b_VideoStandard, c.standard);
    EXPECT_EQ(s.k.b_AppliedResolutionCode, c.code);
    EXPECT_EQ(s.k.b_StreamResolution, c.streamResolution);
    EXPECT_EQ(g_iImageResolution, c.streamResolution);
    EXPECT_EQ(s.k.w_LayoutIndex, c.layoutIndex);
    // A switch makes exactly three calls in order: the layout call, button 1122 set to the row's
    // image, then RepaintAll. No quality button appears, because SetUp's quality already matches.
    const std::vector<std::string> calls = {c.call, "Button 1122=" + std::to_string(c.buttonImage),
                                            "RepaintAll"};
    EXPECT_EQ(s.dialog.calls, calls);

    // The same size again makes no calls, since the applied resolution code already equals the new
    // one. The layout switches only on a change.
    Apply(0, 0, f);
    EXPECT_TRUE(s.dialog.calls.empty());
}

// Heights 240 and 480 give standard 1, while 288 and 576 give standard 2. Codes stay distinct even
// where the layout is shared. For example, 320x240 gives code 2 and 352x240 gives code 3, yet both
// give stream resolution 2, layout 1 and NQVGA. 704x240 gives resolution 1 and NVGA.
INSTANTIATE_TEST_SUITE_P(Stream, LayoutTable,
                         ::testing::Values(LayoutCase{.width = 640,
                                                      .height = 480,
                                                      .code = 1,
                                                      .standard = 1,
                                                      .streamResolution = 1,
                                                      .layoutIndex = 0,
                                                      .call = "NVGA",
                                                      .buttonImage = 0},
                                           LayoutCase{.width = 320,
                                                      .height = 240,
                                                      .code = 2,
                                                      .standard = 1,
                                                      .streamResolution = 2,
                                                      .layoutIndex = 1,
                                                      .call = "NQVGA",
                                                      .buttonImage = 1},
                                           LayoutCase{.width = 352,
                                                      .height = 240,
                                                      .code = 3,
                                                      .standard = 1,
                                                      .streamResolution = 2,
                                                      .layoutIndex = 1,
                                                      .call = "NQVGA",
                                                      .buttonImage = 1},
                                           LayoutCase{.width = 704,
                                                      .height = 240,
                                                      .code = 4,
                                                      .standard = 1,
                                                      .streamResolution = 1,
                                                      .layoutIndex = 0,
                                                      .call = "NVGA",
                                                      .buttonImage = 0},
                                           LayoutCase{.width = 352,
                                                      .height = 288,
                                                      .code = 5,
                                                      .standard = 2,
                                                      .streamResolution = 2,
                                                      .layoutIndex = 3,
                                                      .call = "PQVGA",
                                                      .buttonImage = 1},
                                           LayoutCase{.width = 704,
                                                      .height = 576,
                                                      .code = 6,
                                                      .standard = 2,
                                                      .streamResolution = 1,
                                                      .layoutIndex = 2,
                                                      .call = "PVGA",
                                                      .buttonImage = 0}),
                         hxtest::RowName());

TEST_F(HeaderEffects, UnknownPictureSizeChangesNothing)
{
    // Nonzero starting values make any reset visible. An unlisted size such as 800x600 must leave
    // all of them as they are and call nothing.
    s.k.b_ResolutionCode = 5, s.k.b_AppliedResolutionCode = 5, s.k.b_VideoStandard = 2;
    FrameDesc f;
    f.width = 800, f.height = 600;
    Apply(0, 0, f);
    EXPECT_EQ(s.k.b_ResolutionCode, 5);
    EXPECT_EQ(s.k.b_VideoStandard, 2);
    EXPECT_TRUE(s.dialog.calls.empty());
}

TEST_F(HeaderEffects, TextAndUserCount)
{
    FrameDesc f;
    f.users = 7;
    f.seed = 42;
    Apply(0, 0, f);
    // b_StreamText is read as a NUL-terminated string. With seed 42 the header is expected to
    // carry "cam42", and the user count is copied as it is.
    EXPECT_STREQ(reinterpret_cast<const char*>(s.k.b_StreamText), "cam42");
    EXPECT_EQ(s.k.w_OnlineUserCount, 7);
}

TEST_F(HeaderEffects, ChannelChanges)
{
    FrameDesc f;
    f.width = 352, f.height = 288; // layout switch out of the way first
    Apply(0, 0, f);

    // Switching to channel 2 sets button 8210 to 1 and 8211 to 0, rebuilds the panel, and updates
    // both the selected and the streamed channel.
    f.channel = 2;
    Apply(0, 0, f);
    EXPECT_EQ(s.dialog.calls, (std::vector<std::string>{"Button 8210=1", "Button 8211=0", "RebuildPanel"}));
    EXPECT_EQ(s.k.b_SelectedChannel, 2);
    EXPECT_EQ(s.k.b_StreamChannel, 2);

    // Repeating the current channel makes no calls, so the panel is rebuilt only on a real change.
    f.channel = 2;
    Apply(0, 0, f);
    EXPECT_TRUE(s.dialog.calls.empty());

    // Channels 0, 3 and 0xFF are ignored without any call. Only 1 and 2 switch the channel here.
    for (uint8_t other : {0, 3, 0xFF}) {
        f.channel = other;
        Apply(0, 0, f);
        EXPECT_TRUE(s.dialog.calls.empty());
        EXPECT_EQ(s.k.b_SelectedChannel, 2);
        EXPECT_EQ(s.k.b_StreamChannel, 2);
    }

    // Going back to channel 1 mirrors the button values.
    f.channel = 1;
    Apply(0, 0, f);
    EXPECT_EQ(s.dialog.calls, (std::vector<std::string>{"Button 8210=0", "Button 8211=1", "RebuildPanel"}));
    EXPECT_EQ(s.k.b_SelectedChannel, 1);
}

TEST_F(HeaderEffects, QualityKeepsTheLastMappedValue)
{
    FrameDesc f;
    f.width = 352, f.height = 288;
    Apply(0, 0, f); // quality '2' = 3, as already stored: no button
    // The three calls are the layout switch. The default quality byte maps to the stored 3, so no
    // quality button is added.
    EXPECT_TRUE(s.dialog.calls.size() == 3);

    struct Step {
        uint8_t byte;
        std::vector<std::string> calls;
        uint8_t quality;
    };
    // Mapped bytes, as the steps show: 'K' maps to 2, 'U' to 1 and '2' to 3, and button 1123 gets
    // the quality minus one. Unmapped 'x' and 0 keep the last value, and 'U' repeated makes no
    // call because nothing changed.
    const Step steps[] = {{.byte = 'K', .calls = {"Button 1123=1"}, .quality = 2},
                          {.byte = 'x', .calls = {}, .quality = 2},
                          {.byte = 'U', .calls = {"Button 1123=0"}, .quality = 1},
                          {.byte = 0, .calls = {}, .quality = 1},
                          {.byte = 'U', .calls = {}, .quality = 1},
                          {.byte = '2', .calls = {"Button 1123=2"}, .quality = 3}};
    for (const Step& st : steps) {
        f.quality = st.byte;
        Apply(0, 0, f);
        EXPECT_EQ(s.dialog.calls, st.calls) << st.byte;
        EXPECT_EQ(s.k.b_StreamQuality, st.quality);
        EXPECT_EQ(s.k.b_ImageQuality, st.quality);
    }
}

TEST_F(HeaderEffects, UnmappedQualityBeforeAnyMappingChangesNothing)
{
    // Before any byte has mapped, an unmapped byte leaves both fields alone, including
    // b_ImageQuality = 2, which differs from b_StreamQuality.
    s.k.b_StreamQuality = 0, s.k.b_ImageQuality = 2;
    FrameDesc f;
    f.quality = 'Q';
    Apply(0, 0, f);
    EXPECT_EQ(s.k.b_StreamQuality, 0);
    EXPECT_EQ(s.k.b_ImageQuality, 2);
}

// The sound stops on the fourth frame without the alarm, counted over the run,
// and again on every frame until the main window takes the request back.
TEST_F(HeaderEffects, AlarmSoundStopCountdown)
{
    Recorder(s.k);
    s.k.f_RemoteTriggerOn = 1;
    s.k.b_AlarmTriggerAudio = 1;
    const Posted start{Play_Alarm_Audio_Message, kAlarmAudioStart},
        stop{Play_Alarm_Audio_Message, kAlarmAudioStop}, apply{Apply_Video_Setting_Message, 0};
    using P = std::vector<Posted>;
    // Frame 1 starts the sound. Frames 2 and 3 are the first two frames without the alarm.
    EXPECT_EQ(Apply(kAlarm | kTrigger), (P{apply, start}));
    EXPECT_EQ(Apply(kTrigger), P{});
    EXPECT_EQ(Apply(kTrigger), P{});
    // An alarm frame in mid-count posts only the video settings, because the sound is still
    // requested. It also does not restart the count.
    EXPECT_EQ(Apply(kAlarm | kTrigger), P{apply}); // returns: the sound goes on
    EXPECT_EQ(Apply(kTrigger), P{});
    // Frame 6 is the fourth frame without the alarm (frames 2, 3, 5 and 6), so the stop is posted.
    // It repeats on each frame while f_AlarmAudioRequested stays 1.
    EXPECT_EQ(Apply(kTrigger), (P{stop}));
    EXPECT_EQ(Apply(kTrigger), (P{stop}));
    s.k.f_AlarmAudioRequested = 0; // the main window stopped it
    // With the request cleared, no stop is posted. The next alarm then starts the sound anew, and
    // after three quiet frames the fourth posts the stop again.
    EXPECT_EQ(Apply(kTrigger), P{});
    EXPECT_EQ(Apply(kAlarm | kTrigger), (P{apply, start}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Apply(kTrigger), P{});
    EXPECT_EQ(Apply(kTrigger), (P{stop}));
}

TEST_F(HeaderEffects, AlarmRecordingStopRepeatsUntilCleared)
{
    Recorder(s.k);
    s.k.b_AlarmTriggerRecord = 1;
    using P = std::vector<Posted>;
    // The first alarm starts recording. The second posts nothing because f_AlarmRecording is
    // already 1.
    EXPECT_EQ(Apply(kAlarm), (P{{Record_Button_On_Message, 0}}));
    EXPECT_EQ(Apply(kAlarm), P{});
    // The stop repeats on every frame without the alarm until the flag is cleared outside the
    // header.
    EXPECT_EQ(Apply(0), (P{{Record_Stop_Message, kRecordStopAlarm}}));
    EXPECT_EQ(Apply(0), (P{{Record_Stop_Message, kRecordStopAlarm}}));
    s.k.f_AlarmRecording = 0;
    // State 4 at the next start becomes 1, as in AlarmWhileStopIsRequestedAppendsToTheFile.
    s.k.b_AlarmRecordState = 4;
    EXPECT_EQ(Apply(0), P{});
    EXPECT_EQ(Apply(kAlarm), (P{{Record_Button_On_Message, 0}}));
    EXPECT_EQ(s.k.b_AlarmRecordState, 1);
}

// One close-time row: the date code, the day of week, the preset frame counter, whether the minute
// matches, whether trigger mode is on, and whether the pan-tilt-zoom command should appear.
struct CloseCase {
    const char* name;
    uint8_t dateCode;
    uint16_t dayOfWeek;
    uint32_t frameCounter;
    bool sameMinute;
    bool remoteOn;
    bool posted;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CloseTimeTable : public HeaderEffects, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseTimeTable, PostsThePtzCommandAtTheCloseTime)
{
    const CloseCase& c = GetParam();
    Recorder(s.k);
    s.k.f_RemoteTriggerOn = c.remoteOn ? 1 : 0;
    // The close time is 18:30. The row's date code selects which days match.
    s.k.b_TriggerCloseDate = c.dateCode;
    s.k.b_TriggerCloseHour = 18;
    s.k.b_TriggerCloseMinute = 30;
    // The hour is 18, and the minute is 30 or 31 depending on sameMinute.
    const hx::LocalTime now{2024, 6, c.dayOfWeek, 10, 18, static_cast<uint16_t>(c.sameMinute ? 30 : 31),
                            5,    0};
    hx::Clock::SetLocalOverride(&now);
    // Per the rows, the counter needs bit 3 set. 8 (binary 1000) and 31 (binary 11111) post, while
    // 7 (binary 0111) does not.
    state.dwFrameCounter = c.frameCounter;
    // The trigger bit matches f_RemoteTriggerOn in every row, so no toggle mixes into the posts.
    const std::vector<Posted> posts = Apply(c.remoteOn ? kTrigger : 0);
    // The check tests only whether the command is present, so any other posts are ignored.
    const bool found = std::find(posts.begin(), posts.end(), Posted{Ptz_Command_Message, 0}) != posts.end();
    EXPECT_EQ(found, c.posted);
}

// From the rows: code 1 matches any day, 3 matches day 1, 8 matches day 6 and 9 matches day 0.
// Codes 0, 2 and 10 never post, and trigger mode must be on.
INSTANTIATE_TEST_SUITE_P(Stream, CloseTimeTable,
                         ::testing::Values(CloseCase{.name = "Daily",
                                                     .dateCode = 1,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = true},
                                           CloseCase{.name = "DailyOtherMinute",
                                                     .dateCode = 1,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 8,
                                                     .sameMinute = false,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "CounterBit3Clear",
                                                     .dateCode = 1,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 7,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "CounterBit3SetHigher",
                                                     .dateCode = 1,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 31,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = true},
                                           CloseCase{.name = "Off",
                                                     .dateCode = 2,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "TriggerModeOff",
                                                     .dateCode = 1,
                                                     .dayOfWeek = 3,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = false,
                                                     .posted = false},
                                           CloseCase{.name = "Monday",
                                                     .dateCode = 3,
                                                     .dayOfWeek = 1,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = true},
                                           CloseCase{.name = "MondayOnTuesday",
                                                     .dateCode = 3,
                                                     .dayOfWeek = 2,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "Saturday",
                                                     .dateCode = 8,
                                                     .dayOfWeek = 6,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = true},
                                           CloseCase{.name = "Sunday",
                                                     .dateCode = 9,
                                                     .dayOfWeek = 0,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = true},
                                           CloseCase{.name = "SundayOnSaturday",
                                                     .dateCode = 9,
                                                     .dayOfWeek = 6,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "UnknownCode",
                                                     .dateCode = 10,
                                                     .dayOfWeek = 0,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false},
                                           CloseCase{.name = "CodeZero",
                                                     .dateCode = 0,
                                                     .dayOfWeek = 0,
                                                     .frameCounter = 8,
                                                     .sameMinute = true,
                                                     .remoteOn = true,
                                                     .posted = false}),
                         hxtest::RowName());

TEST_F(HeaderEffects, CloseTimeOnlyForTheRecorderType)
{
    // Record 15 with type 50 is not the recorder pair, so even a daily code with counter 8 posts
    // nothing.
    s.k.b_ChannelDevice[0] = 15;
    s.k.b_DeviceType = 50;
    s.k.f_RemoteTriggerOn = 1;
    s.k.b_TriggerCloseDate = 1;
    const hx::LocalTime now{2024, 6, 1, 10, 0, 0, 0, 0};
    hx::Clock::SetLocalOverride(&now);
    state.dwFrameCounter = 8;
    EXPECT_EQ(Apply(kTrigger), std::vector<Posted>{});
}

} // namespace
