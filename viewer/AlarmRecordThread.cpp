/*
 * Records alarm clips from the shown JPEG frames. A thread hands each frame to CAlarmRecorder,
 * which copies it into a ring of slots over the kernel's alarm buffer and then advances a
 * recording state machine. The ring keeps frames from before the alarm, so a clip starts with some
 * earlier frames, and tail frames counted by m_dwTailCount follow after the alarm ends. The state
 * byte, flags, indices and open writer live in the kernel object, which the main dialog shares,
 * and each step runs under the record writer's lock. Button and message work is gathered in After
 * and carried out after the lock is released.
 */
#include "viewer/AlarmRecordThread.h"

#include "core/AppKernelObject.h"
#include "core/MainControlIds.h"
#include "core/MessageIds.h"
#include "core/Utility.h"
#include "platform/DiskSpace.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "viewer/MirvaneDlg.h"
#include "viewer/RecordFileWriter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

CAlarmRecorder::CAlarmRecorder(CAppKernelObject& kernel) : k(kernel)
{
    // Each slot gets its fixed stretch of the shared buffer; with no buffer the data stays null
    // and OnFrame marks every slot empty.
    for (uint32_t i = 0; i < kSlotCount; ++i)
        m_slots[i].data = k.lpb_AlarmRecordBuffer
                              ? k.lpb_AlarmRecordBuffer + i * CAppKernelObject::kAlarmRecordSlotSize
                              : nullptr;
    k.w_AlarmRecordWriteIndex = 0;
    k.w_AlarmRecordReadIndex = 0;
}

void CAlarmRecorder::OnFrame(const uint8_t* jpeg, uint32_t length)
{
    const uint16_t current = uint16_t(k.w_AlarmRecordWriteIndex % kSlotCount);
    AlarmRingSlot& slot = m_slots[current];
    // A missing frame, or one larger than a slot, is not stored.
    if (slot.data && jpeg && length > 0 && length <= CAppKernelObject::kAlarmRecordSlotSize) {
        std::memcpy(slot.data, jpeg, length);
        slot.length = length;
        slot.empty = false;
        slot.resolutionCode = k.b_ResolutionCode;
        slot.quality = k.b_ImageQuality;
        slot.channel = k.b_SelectedChannel;
        slot.timeStamp = hx::GetTickCount();
        slot.localTime = hx::GetLocalTime();
    } else {
        // Nothing the slot could hold: it takes no part in a recording.
        slot.length = 0;
        slot.empty = true;
    }

    // The read index marks the oldest pre-alarm frame, n slots before the current one, with n at
    // most one less than the ring. Before the first wrap, slots below 0 were never filled, so it
    // clamps to 0; afterwards it wraps, so current 1 with n 2 reads from the last slot.
    const int n = std::min<int>(k.b_PreAlarmFrameCount, kSlotCount - 1);
    int read = int(current) - n;
    if (read < 0) read = m_bWrapped ? read + int(kSlotCount) : 0;
    k.w_AlarmRecordReadIndex = uint16_t(read);

    // Step only records what the UI must do; the dialog and message calls below run after its lock
    // is released.
    After after;
    Step(current, after);
    if (after.idleButton) {
        if (CMainDialogLink* dlg = k.lp_MainDialog.load()) {
            dlg->SetButtonState(MainControl::Record, 0);
            dlg->SetControlToolTip(MainControl::Record, TwoWordTip(hx::LoadString(MainControl::Record), 0));
        }
    }
    // The show thread waits for this answer: the picture stands still meanwhile.
    if (after.message) hx::ShowMessage(after.message);

    // Once the last slot is written the ring is full, and read indices may wrap from then on.
    if (current == kSlotCount - 1) m_bWrapped = true;
    k.w_AlarmRecordWriteIndex = uint16_t((current + 1) % kSlotCount);
    // The pre-alarm count for the next frame follows the shown frame rate: 2 at 2 fps or more,
    // otherwise 1.
    k.b_PreAlarmFrameCount = g_fShownFrameRate.load() >= 2.0f ? 2 : 1;
}

void CAlarmRecorder::Step(uint16_t current, After& after)
{
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    const AlarmRingSlot& frame = m_slots[current];
    // States seen here: 0 idle, 1 appending, 3 stops manual and alarm recording, 4 tail, 5 after a
    // failure.
    const bool wanted = k.f_AlarmRecording != 0;
    const uint8_t state = k.b_AlarmRecordState;

    auto fail = [&](uint32_t message, uint8_t next) {
        DeleteWriter();
        k.b_AlarmRecordState = next;
        after.message = message;
        // After a failed tail nothing else gives the button back.
        if (next == 0 && !k.f_Recording) after.idleButton = true;
    };
    // The steps of appending; `failed` is the state a failure leaves.
    auto append = [&](uint8_t failed) {
        CRecordFileWriter* w = Writer();
        if (!w && failed == 0) {
            // The file was closed under the tail (a restart): nothing to add to.
            k.b_AlarmRecordState = 0;
            if (!k.f_Recording) after.idleButton = true;
            return false;
        }
        // A new file opens when none is open or the current one holds kFramesPerFile frames, so a
        // long alarm is split across files.
        if (!w || w->FramesWritten() >= kFramesPerFile) {
            if (const uint32_t message = OpenFile(frame.timeStamp)) {
                fail(message, failed);
                return false;
            }
        }
        if (!Write(frame)) {
            fail(Msg::DiskFull, failed);
            return false;
        }
        return true;
    };
    auto stopBoth = [&] {
        k.f_Recording = 0;
        if (CMainDialogLink* dlg = k.lp_MainDialog.load()) dlg->CloseManualRecording();
        DeleteWriter();
        k.b_AlarmRecordState = 0;
        k.f_AlarmRecording = 0;
        after.idleButton = true;
    };

    if (wanted) {
        switch (state) {
        case 0:
            Start(current, after);
            break;
        case 1:
            // A failure during the alarm leaves state 5, which closes the file and stays put until
            // the alarm flag clears.
            if (append(5)) m_dwTailCount = 1;
            break;
        case 3:
            stopBoth();
            break;
        case 5:
            DeleteWriter();
            if (!k.f_Recording) after.idleButton = true;
            break;
        default: // 4 is met here only in passing
            break;
        }
        return;
    }
    // Once the alarm is off, state 4 writes one frame per call while the tail count lasts; a
    // failure here returns to 0.
    if (state == 4 && m_dwTailCount > 0) {
        if (append(0)) --m_dwTailCount;
    } else if (state == 4) {
        DeleteWriter();
        k.b_AlarmRecordState = 0;
        if (!k.f_Recording) after.idleButton = true;
    } else if (state == 3) {
        // The alarm ended before this step took the stop click: still honoured.
        stopBoth();
    } else {
        // Any other state, including 1 and 5, closes the file and returns to idle once the alarm
        // is off.
        DeleteWriter();
        k.b_AlarmRecordState = 0;
    }
}

void CAlarmRecorder::Start(uint16_t current, After& after)
{
    const uint16_t read = k.w_AlarmRecordReadIndex;
    const AlarmRingSlot* first = &m_slots[current];
    // The file's start time comes from the oldest non-empty pre-alarm slot, or from the current
    // frame if all of them are empty.
    for (uint16_t i = read; i != current; i = uint16_t((i + 1) % kSlotCount))
        if (!m_slots[i].empty) {
            first = &m_slots[i];
            break;
        }
    if (const uint32_t message = OpenFile(first->timeStamp)) {
        DeleteWriter();
        k.b_AlarmRecordState = 5;
        after.message = message;
        return;
    }
    bool written = true;
    // Pre-alarm frames are written in ring order, then the current one; the first failure stops
    // the loop.
    for (uint16_t i = read; written && i != current; i = uint16_t((i + 1) % kSlotCount))
        written = Write(m_slots[i]);
    if (written) written = Write(m_slots[current]);
    if (!written) {
        DeleteWriter();
        k.b_AlarmRecordState = 5;
        after.message = Msg::DiskFull;
        return;
    }
    m_dwTailCount = 1;
    k.b_AlarmRecordState = 1;
}

uint32_t CAlarmRecorder::OpenFile(uint32_t startMs)
{
    DeleteWriter();
    std::string folder = k.m_strRecordPath; // the name rule adds the separator to this copy
    const std::string path = MakeRecordFilePath(folder, hx::GetLocalTime(), true);
    const std::optional<uint64_t> free = hx::FreeBytesForUser(folder);
    // No answer or zero free bytes counts as a file that cannot be created; less than
    // kMinFreeMegabytes (bytes shifted right by 20) counts as a full disk.
    if (!free || *free == 0) return Msg::CreateRecordFileFailed;
    if ((*free >> 20) < kMinFreeMegabytes) return Msg::DiskFull;
    auto* writer = new CRecordFileWriter(path, CRecordFileWriter::MODE_NEW);
    // The writer is stored before Create so that DeleteWriter frees it if Create fails.
    k.lp_AlarmRecordFile = writer;
    if (writer->Create(startMs) != 0) {
        DeleteWriter();
        return Msg::CreateRecordFileFailed;
    }
    return 0;
}

CRecordFileWriter* CAlarmRecorder::Writer() const
{
    // Null when no file is open or when the stored object is not a CRecordFileWriter.
    return dynamic_cast<CRecordFileWriter*>(k.lp_AlarmRecordFile);
}

bool CAlarmRecorder::Write(const AlarmRingSlot& slot)
{
    // An empty slot counts as written, so gaps in the ring do not end a recording.
    if (slot.empty) return true;
    CRecordFileWriter* w = Writer();
    return w && w->WriteFrame(slot.data, slot.length, slot.resolutionCode, slot.quality, slot.channel,
                              slot.timeStamp, slot.localTime) == 0;
}

void CAlarmRecorder::DeleteWriter()
{
    delete k.lp_AlarmRecordFile;
    k.lp_AlarmRecordFile = nullptr;
}

void AlarmRecordThread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // Returns at once if the kernel or any of its three handles is missing.
    if (!k) return;
    const hx::SemaphoreHandle offered = k->h_AlarmRecordImageRelSemaphore;
    const hx::SemaphoreHandle taken = k->h_AlarmRecordImageSemaphore;
    const hx::EventHandle stop = k->h_StopAlarmRecordEvent;
    if (!offered || !taken || !stop) return;
    CAlarmRecorder recorder(*k);
    // Each offered frame goes to the recorder, and taken is then released once; the loop ends when
    // the wait returns anything other than WAIT_SIGNALLED.
    while (hx::WaitForAny({offered.get(), stop.get()}, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) {
        recorder.OnFrame(k->lpb_ShowImageBuffer, k->dw_JPEGImageBufferLength);
        taken->Release(1);
    }
}
