#pragma once
// The kernel owns the alarm recording's writer without knowing the recording
// format: deleting it through this base closes the file.
#include "platform/Sync.h"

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
};
