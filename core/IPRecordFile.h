#pragma once
// "IPRecord.dat", the address book's file in the program folder: 400-byte
// records end to end, no header. Start-up makes sure it exists; the address
// book dialog reads and rewrites it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kIPRecordFileName = "IPRecord.dat";
constexpr uint32_t kIPRecordSize = 400;
constexpr uint32_t kIPRecordTextSize = 128;
constexpr uint32_t kIPRecordUserMark = 0x12121212u;
constexpr uint32_t kIPRecordAddressMark = 0x4C4C4C4Cu;
constexpr uint32_t kIPRecordCommentMark = 0x8A8A8A8Au;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "IPRecord.dat is read and written in host order");

#pragma pack(push, 1)
// One record of "IPRecord.dat"; the file is these records end to end, no header.
struct IPRecord {
    uint32_t dwCheckCodeForUser; // kIPRecordUserMark
    char szUser[kIPRecordTextSize];
    uint32_t dwCheckCodeForAddress; // kIPRecordAddressMark
    char szAddress[kIPRecordTextSize];
    uint32_t dwCheckCodeForComment; // kIPRecordCommentMark
    char szComment[kIPRecordTextSize];
    uint16_t wPort;
    uint16_t wReserved; // zero
};
#pragma pack(pop)

static_assert(sizeof(IPRecord) == kIPRecordSize);
static_assert(offsetof(IPRecord, szUser) == 4);
static_assert(offsetof(IPRecord, dwCheckCodeForAddress) == 132);
static_assert(offsetof(IPRecord, szAddress) == 136);
static_assert(offsetof(IPRecord, dwCheckCodeForComment) == 264);
static_assert(offsetof(IPRecord, szComment) == 268);
static_assert(offsetof(IPRecord, wPort) == 396);

// One entry of the book as text.
struct IPRecordEntry {
    std::string user;
    std::string address;
    std::string comment;
    uint16_t port = 0;
    bool operator==(const IPRecordEntry&) const = default;
};

// The record of an entry: the three markers, each text cut to at most 127 bytes
// (never inside a UTF-8 character) and NUL-terminated, every other byte zero.
IPRecord MakeIPRecord(const IPRecordEntry& entry);
// The entry a record holds; false when a marker is wrong. A text ends at its
// first NUL and at the latest after 127 bytes, so a field without one is still
// read within its bounds.
bool ParseIPRecord(const IPRecord& record, IPRecordEntry& entry);

// "IPRecord.dat" in the program folder (the kernel's, else the executable's).
std::string IPRecordFilePath();

// True when the book may be written at `path`: a regular file is there (not a
// link, a FIFO or a device) or nothing is.
bool IsIPRecordFileReplaceable(const std::string& path);

// Opens the book for reading and writing, creating it when nothing has its
// name. -1 when it does not open, also when the name holds a link, a FIFO, a
// device or a file larger than the platform's bound for the program's own files.
int OpenIPRecordFile(const std::string& path);

// Every whole record of the open book (a shorter rest is ignored), in file
// order. False at the first record that does not read or has a wrong marker.
bool ReadIPRecords(int fd, std::vector<IPRecordEntry>& entries);

// Writes the whole book to `path`: the records go to a temporary file in the
// same folder, which then replaces the file, so a failed write leaves the old
// file whole; the file keeps its permissions. False, with nothing changed,
// when the name is not replaceable (IsIPRecordFileReplaceable).
bool WriteIPRecordFile(const std::string& path, const std::vector<IPRecordEntry>& entries);
