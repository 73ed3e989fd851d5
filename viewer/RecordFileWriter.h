#pragma once
// Writes one recording file (format: RecordFile.h): creates it or reopens it
// for appending, appends frame records and keeps its header current by
// rewriting it every 10 frames and when the file is closed.
//
// Locking: the manual and the alarm recording writers are created, written and
// deleted by several threads. All of them share the one lock Lock(): hold it
// around every look at an owner's writer pointer, every use through it, and
// every delete-and-replace of it, so that no frame is ever written through a
// deleted writer. It is static because it must outlive the writers it guards;
// the members take it too, so a single call is safe on its own. Never hold it
// while a message box is up.
#include "core/RecordWriterBase.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "viewer/RecordFile.h"

#include <cstdint>
#include <string>

class CRecordFileWriter : public CRecordFileWriterBase
{
public:
    enum : int { MODE_NEW = 1, MODE_APPEND = 2 };

    // Stores the path and the mode; opens nothing.
    CRecordFileWriter(std::string path, int mode);
    // Rewrites the header and closes the file when one is open.
    ~CRecordFileWriter() override;
    CRecordFileWriter(const CRecordFileWriter&) = delete;
    CRecordFileWriter& operator=(const CRecordFileWriter&) = delete;

    // 0 on success, 1 on failure.
    // MODE_NEW: creates a new file, never an existing one: when the name is
    // taken, a suffix "_1", "_2", ... goes before ".hxr" (Path() tells the name
    // used). Start and last-frame seconds are the tick count / 1000.
    // MODE_APPEND: opens an existing file, checks its magic, walks its frame
    // records, cuts a torn or damaged tail after the last whole record and
    // numbers on from the records found.
    int Open();
    // Like Open in MODE_NEW, with start and last-frame seconds = startMs / 1000.
    int Create(uint32_t startMs);

    // Appends one frame record; the header is rewritten after every 10th frame.
    // 0 on success. 1 when the frame is refused (no file, no data, longer than
    // kRecMaxFrameLength; nothing written) or a write fails: then the file is
    // cut back to its last whole record, the header is rewritten for the
    // records kept, and every later write fails too. The caller stops the
    // recording.
    int WriteFrame(const uint8_t* data, uint32_t length, uint8_t resolutionCode, uint8_t quality,
                   uint8_t channel, uint32_t timeStamp, const hx::LocalTime& localTime);
    // The same for a frame taken now: the tick count, the local time and the
    // kernel's b_ImageQuality.
    int WriteLiveFrame(const uint8_t* data, uint32_t length, uint8_t resolutionCode, uint8_t channel);
    // Writes the header image at offset 0; 0 on success, 1 on failure.
    int WriteHeader();
    // Rewrites the header and closes the file (the destructor does it too);
    // the result is that of the header write.
    int Close();

    bool IsOpen() const;
    // Frame records in the file as far as this writer knows.
    uint32_t FramesWritten() const;
    // True once a write has failed.
    bool Failed() const;
    // The path of the file: the one given, or with the suffix Open chose.
    std::string Path() const;
    // The 80-byte header as last written or read.
    RecFileHeader HeaderImage() const;

    // The lock every user of a recording writer shares (see the top of this file).

private:
    int CreateFile(uint32_t startSeconds);
    int OpenForAppend();
    int Fail();

    std::string m_strPath;
    int m_iMode;
    int m_fd = -1;
    RecFileHeader m_Header{};
    uint32_t m_dwFramesWritten = 0;
    uint64_t m_qwEnd = 0; // end of the last whole record
    bool m_bFailed = false;
};
