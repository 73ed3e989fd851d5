#pragma once
// The alarm recording: the thread keeps the last ten shown frames in the
// pre-alarm ring and writes "Alarm..." recordings while the compose thread
// signals an alarm (b_AlarmRecordState, f_AlarmRecording).
//
// States: 0 idle or to start, 1 appending, 3 stop the manual and the alarm
// recording (the record button), 4 stop requested (one tail frame, then the
// file closes), 5 error (until the record-stop handler resets it).
//
// Every step that looks at the state or touches lp_AlarmRecordFile runs under
// CRecordFileWriterBase::Lock(), the lock of every other user of the writers;
// message boxes and button changes come after it is released.
#include "platform/Clock.h"

#include <cstdint>

class CAppKernelObject;
class CRecordFileWriter;

struct AlarmRingSlot {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    bool empty = true; // until the slot is first filled
    uint32_t timeStamp = 0;
    uint8_t resolutionCode = 0;
    uint8_t quality = 0;
    uint8_t channel = 0;
    hx::LocalTime localTime{};
};

class CAlarmRecorder
{
public:
    static constexpr uint32_t kSlotCount = 10;
    static constexpr uint32_t kFramesPerFile = 6000;
    static constexpr uint64_t kMinFreeMegabytes = 30;

    // Over the kernel's ring memory (lpb_AlarmRecordBuffer); the ring starts empty.
    explicit CAlarmRecorder(CAppKernelObject& k);

    // One offered frame: stores it in the ring, moves the state machine one
    // step, advances the ring and chooses the next start's pre-alarm count.
    void OnFrame(const uint8_t* jpeg, uint32_t length);

    const AlarmRingSlot& Slot(uint32_t index) const { return m_slots[index % kSlotCount]; }
    uint32_t TailCount() const { return m_dwTailCount; }

private:
    // What a step leaves to do once the writers' lock is released.
    struct After {
        uint32_t message = 0;
        bool idleButton = false;
    };
    void Step(uint16_t current, After& after);
    void Start(uint16_t current, After& after);
    // A new file whose first frame has `startMs`; 0, or the message that says why not.
    uint32_t OpenFile(uint32_t startMs);
    // The current writer; null when there is none.
    CRecordFileWriter* Writer() const;
    // Writes a slot that is not empty; false when the write failed.
    bool Write(const AlarmRingSlot& slot);
    void DeleteWriter();

    CAppKernelObject& k;
    AlarmRingSlot m_slots[kSlotCount];
    bool m_bWrapped = false;
    uint32_t m_dwTailCount = 0;
};

// The thread function: answers every frame the show thread offers until
// h_StopAlarmRecordEvent is set.
void AlarmRecordThread();
