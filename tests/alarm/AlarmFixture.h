#pragma once
// The alarm recording thread's state machine driven frame by frame, as the
// show thread offers frames, with a recording stand-in for the main dialog.
#include "record/RecordFixture.h"
#include "support/NullDialogLink.h"

#include "core/MainControlIds.h"
#include "platform/DiskSpace.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "viewer/AlarmRecordThread.h"
#include "viewer/MirvaneDlg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace alarmtest
{

// Notes what the alarm recording asks of the window.
class RecordingDialog : public hxtest::NullDialogLink
{
public:
    void SetButtonState(uint32_t id, int state) override
    {
        if (id == MainControl::Record) recordImage = state;
    }
    void SetControlToolTip(uint32_t id, const std::string& text) override
    {
        if (id == MainControl::Record) recordTip = text;
    }
    void CloseManualRecording() override { ++manualCloses; }

    int recordImage = -1;
    std::string recordTip;
    int manualCloses = 0;
};

class AlarmTest : public RecordTest
{
protected:
    static constexpr uint32_t kLength = 64;

    void SetUp() override
    {
        RecordTest::SetUp();
        k = g_lpAppKernelObject;
        ASSERT_TRUE(k->AllocatePictureBuffers());
        k->m_strRecordPath = root.string(); // no separator: the name rule adds it
        k->lp_MainDialog = &dlg;
        k->b_ResolutionCode = 3;
        k->b_ImageQuality = 2;
        k->b_SelectedChannel = 1;
        g_fShownFrameRate = 15.0f;
        hx::SetFreeSpaceQuery([this](const std::string&) { return freeBytes; });
        recorder = std::make_unique<CAlarmRecorder>(*k);
    }
    void TearDown() override
    {
        hx::SetFreeSpaceQuery({});
        recorder.reset();
        {
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            delete k->lp_AlarmRecordFile;
            k->lp_AlarmRecordFile = nullptr;
        }
        k->lp_MainDialog = nullptr;
        g_fShownFrameRate = 15.0f;
        RecordTest::TearDown();
    }

    // One shown frame, numbered in its first four bytes.
    void Frame()
    {
        Bytes d = FrameData(++number, kLength);
        std::memcpy(d.data(), &number, sizeof number);
        recorder->OnFrame(d.data(), kLength);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // The compose thread at a frame that begins an alarm.
    void AlarmBegins()
    {
        k->f_AlarmRecording = 1;
        k->b_AlarmRecordState = k->b_AlarmRecordState == 4 ? 1 : 0;
    }
    // The record-stop handler for the alarm's end (kind 2).
    void AlarmEnds() { k->RequestAlarmRecordStop(); }

    CRecordFileWriter* Writer()
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        return dynamic_cast<CRecordFileWriter*>(k->lp_AlarmRecordFile);
    }

    // The recordings in the folder, by name.
    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(root))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The frame numbers a file holds, in order.
    static std::vector<uint32_t> Numbers(const fs::path& file)
    {
        std::vector<uint32_t> n;
        for (const ParsedRecord& r : ParseRecording(file).records) {
            uint32_t v = 0;
            if (r.data.size() >= 4) std::memcpy(&v, r.data.data(), 4);
            n.push_back(v);
        }
        return n;
    }

    CAppKernelObject* k = nullptr;
    RecordingDialog dlg;
    hx::MessageRecorder messages;
    std::unique_ptr<CAlarmRecorder> recorder;
    std::optional<uint64_t> freeBytes = uint64_t(1) << 30;
    uint32_t number = 0;
};

} // namespace alarmtest
