#pragma once
// The kernel owns the alarm recording's writer without knowing the recording
// format: deleting it through this base closes the file.
class CRecordFileWriterBase {
public:
    virtual ~CRecordFileWriterBase() = default;
};
