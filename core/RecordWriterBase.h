#pragma once
// The kernel owns the alarm recording's writer without knowing the recording
// format: deleting it through this base closes the file.
#include "platform/Sync.h"

#include <atomic>

class CRecordFileWriterBase
{
public:
    virtual ~CRecordFileWriterBase() = default;

    // The one lock every user of a writer shares: held around checking a writer
    // pointer, writing through it, and deleting or replacing it. It outlives the
    // writers, so it can guard their deletion; never hold it over a message box.
    static hx::CriticalSection& Lock()
    {
        static hx::CriticalSection lock;
        return lock;
    }

    // Set, under Lock(), by the close path of an ending process: from then on no
    // writer opens a file or takes a frame, so the headers that path rewrote
    // count every record on disk. Cleared only when an end does not happen.
    static void RefuseWrites(bool refuse) { Refusing().store(refuse); }
    static bool WritesRefused() { return Refusing().load(); }

private:
    static std::atomic<bool>& Refusing()
    {
        static std::atomic<bool> refusing{false};
        return refusing;
    }
};
