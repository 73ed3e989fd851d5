// Alarm recordings end to end: halvex-devsim raises its alarm on a schedule,
// the whole session records it, and every file is checked frame by frame
// against the simulator's log of what it sent.
#include "SessionFixture.h"

#include "core/CtrlFile.h"
#include "core/DeviceTypeTable.h"
#include "devsim/SendStamp.h"
#include "platform/Registry.h"
#include "viewer/AlarmRecordThread.h"

#include <map>
#include <mutex>
#include <set>
#include <sstream>

using namespace mwtest;

namespace
{

struct SentFrame {
    uint32_t number = 0;
    bool alarm = false;
};

// "frame N alarm A sent US" lines of the simulator's log, by send stamp.
std::map<uint64_t, SentFrame> SentFrames(const std::string& log)
{
    std::map<uint64_t, SentFrame> sent;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("frame ");
        unsigned number = 0;
        int alarm = 0;
        unsigned long long us = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "frame %u alarm %d sent %llu", &number, &alarm, &us) == 3)
            sent[us] = {number, alarm != 0};
    }
    return sent;
}

// The pre-alarm count each offered frame met, by its send stamp: the count
// follows the shown frame rate the window measured, which load can lower.
std::mutex g_preAlarmLock;
std::map<uint64_t, int> g_preAlarmCounts;
// The send stamps of the frames the recording took as a file's tail.
std::set<uint64_t> g_tailFrames;

// The alarm recording's thread, noting the pre-alarm count before each frame
// and which frames were taken as the tail.
void NotingAlarmRecordThread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const hx::SemaphoreHandle offered = k->h_AlarmRecordImageRelSemaphore;
    const hx::SemaphoreHandle taken = k->h_AlarmRecordImageSemaphore;
    const hx::EventHandle stop = k->h_StopAlarmRecordEvent;
    CAlarmRecorder recorder(*k);
    while (hx::WaitForAny({offered.get(), stop.get()}, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) {
        // Only this thread changes the count: the one read here is the one OnFrame uses.
        const int count = k->b_PreAlarmFrameCount;
        uint64_t us = 0;
        const bool stamped = devsim::ReadSendStamp(k->lpb_ShowImageBuffer, k->dw_JPEGImageBufferLength, us);
        const uint32_t tailBefore = recorder.TailCount();
        recorder.OnFrame(k->lpb_ShowImageBuffer, k->dw_JPEGImageBufferLength);
        if (stamped) {
            std::lock_guard lock(g_preAlarmLock);
            g_preAlarmCounts[us] = count;
            if (recorder.TailCount() < tailBefore) g_tailFrames.insert(us);
        }
        taken->Release(1);
    }
}

class AlarmSessionTest : public SessionTest
{
protected:
    bool AlarmFileOpen()
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        return k.lp_AlarmRecordFile != nullptr || k.f_AlarmRecording;
    }
    std::vector<fs::path> AlarmFiles()
    {
        std::vector<fs::path> files;
        for (const fs::path& f : Recordings())
            if (f.filename().string().rfind("Alarm", 0) == 0) files.push_back(f);
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(AlarmSessionTest, EachAlarmIsAFileOfTwoFramesBeforeEveryAlarmFrameAndOneTail)
{
    // Both alarms fall within one second of the local clock: the second file
    // takes the next free name.
    const hx::LocalTime fixed{2006, 3, 4, 2, 10, 20, 30, 0};
    hx::Clock::SetLocalOverride(&fixed);
    k.m_strRecordPath = (m_out / "rec").string();
    fs::create_directories(k.m_strRecordPath.Get());
    k.b_ServerAlarmTriggerRecord = 1;
    StatusLogDialog& d = StartSession({"--fps", "5", "--log-frames"}, "admin", NotingAlarmRecordThread);
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_EQ(sim.Control("alarm cycle 1000 1400"), "ok");

    ASSERT_TRUE(ServeUntil([&] { return AlarmFiles().size() >= 2 && !AlarmFileOpen(); }, 30000)) << sim.Log();
    ASSERT_EQ(sim.Control("alarm off"), "ok");
    ASSERT_TRUE(ServeUntil([&] { return !AlarmFileOpen(); }));
    // The record button is back to its idle face.
    EXPECT_TRUE(ServeUntil([&] { return d.m_btnRecord.ImageIndex() == 0; }));

    const std::map<uint64_t, SentFrame> sent = SentFrames(sim.Log());
    const std::vector<fs::path> files = AlarmFiles();
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "Alarm060302T102030.hxr");
    EXPECT_EQ(files[1].filename(), "Alarm060302T102030_1.hxr");
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const ParsedFile parsed = ParseRecording(file);
        ExpectWholeAndContinuous(file);
        std::vector<SentFrame> frames;
        std::vector<uint64_t> stamps;
        for (const ParsedRecord& r : parsed.records) {
            uint64_t us = 0;
            ASSERT_TRUE(devsim::ReadSendStamp(r.data.data(), r.data.size(), us));
            const auto it = sent.find(us);
            ASSERT_NE(it, sent.end()) << "a frame the simulator did not send";
            frames.push_back(it->second);
            stamps.push_back(us);
        }
        ASSERT_GE(frames.size(), 4u);
        // Every frame shown, in order, none twice.
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << "record " << i;
        // The pre-alarm frames (two at a measured rate of 2 fps or more, else
        // one), then the frame that raised the alarm.
        size_t first = 0;
        while (first < frames.size() && !frames[first].alarm)
            ++first;
        ASSERT_LT(first, frames.size()) << "no alarm frame";
        int count = 0;
        {
            std::lock_guard lock(g_preAlarmLock);
            const auto noted = g_preAlarmCounts.find(stamps[first]);
            ASSERT_NE(noted, g_preAlarmCounts.end()) << "the alarm frame was never offered";
            count = noted->second;
        }
        ASSERT_TRUE(count == 1 || count == 2) << count;
        EXPECT_EQ(first, size_t(count));
        // Every frame the device sent while the alarm lasted.
        size_t last = first;
        while (last + 1 < frames.size() && frames[last + 1].alarm)
            ++last;
        const uint32_t lastAlarm = frames[last].number;
        EXPECT_TRUE(sent.end() != std::find_if(sent.begin(), sent.end(),
                                               [&](const auto& s) {
                                                   return s.second.number == lastAlarm + 1 && !s.second.alarm;
                                               }))
            << "the alarm ended with the next frame sent";
        // After it: the frames up to the stop request (which reaches the
        // recording from the first frame without the alarm on, however late
        // the window takes it), then the one tail frame, last.
        const size_t after = frames.size() - 1 - last;
        EXPECT_GE(after, 1u);
        for (size_t i = last + 1; i < frames.size(); ++i)
            EXPECT_FALSE(frames[i].alarm);
        std::lock_guard lock(g_preAlarmLock);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(g_tailFrames.count(stamps[i]), i + 1 == frames.size() ? 1u : 0u) << "record " << i;
    }
    // The two files follow each other in the stream.
    const ParsedFile first = ParseRecording(files[0]), second = ParseRecording(files[1]);
    EXPECT_LT(first.records.back().stamp, second.records.front().stamp);
}

// The ALARM key of an MPEG-2 recorder switches the device's remote
// event-trigger mode, which the device reports in every frame: the mode the
// key set holds, frame after frame, with the key's face.
TEST_F(AlarmSessionTest, TheAlarmKeysModeHoldsAsTheDeviceReportsIt)
{
    fs::copy_file(fs::path(HX_BIN_DIR) / "CtrlFile.ini", m_out / "CtrlFile.ini");
    hx::SetProgramFolderOverride(m_out.string());
    ASSERT_TRUE(LoadCtrlFile());
    BindCtrlFileDevices();
    StatusLogDialog& d = StartSession({"--device", "4CH NETWORK MEPG2 DVR", "--fps", "25"});
    ASSERT_EQ(k.b_ChannelDevice[0], 15);
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_TRUE(ServeUntil([&] { return k.f_RemoteTriggerOn == 0u; }))
        << "the device starts with the mode off";

    for (const uint32_t on : {1u, 0u}) {
        SCOPED_TRACE(on ? "on" : "off");
        d.OnCommand(MainControl::RemoteTrigger);
        EXPECT_EQ(k.f_RemoteTriggerOn, on);
        // Well past the frames on their way when the key was sent.
        const uint32_t from = d.FramesDrawn();
        ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= from + 10; }));
        EXPECT_TRUE(ServeUntil([&] {
            return k.f_RemoteTriggerOn == on && d.m_btnPanel[PanelKeyIndex::Alarm].ImageIndex() == int(on);
        }));
    }
    const std::string log = sim.Log();
    EXPECT_NE(log.find("(remote trigger on, id "), std::string::npos) << log;
    EXPECT_NE(log.find("(remote trigger off, id "), std::string::npos) << log;
    FreeCtrlFileDevices();
    hx::SetProgramFolderOverride("");
}

} // namespace
