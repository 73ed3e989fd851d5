/*
 * Builds and reads the fixed 400-byte records of the address book, and finds, opens and rewrites
 * its file. MakeIPRecord and ParseIPRecord convert between an entry's strings and a record's
 * bounded text fields and marker words. ReadIPRecords parses every record of a descriptor from
 * OpenIPRecordFile. WriteIPRecordFile builds all records first and hands them to hx::ReplaceFile
 * in one call. Both the open and the write first check the name with IsIPRecordFileReplaceable.
 */
#include "core/IPRecordFile.h"

#include "core/AppKernelObject.h"
#include "platform/Files.h"
#include "platform/Registry.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Bytes of `text` that fit in `max` without splitting a UTF-8 character.
size_t FittingLength(const std::string& text, size_t max)
{
    // text[n] below is in range only because size exceeds max here. For example, with max 127 and
    // a two-byte character at bytes 126-127, byte 127 is a continuation byte (10xxxxxx), so n
    // steps back to 126 and the character is left out whole.
    if (text.size() <= max) return text.size();
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void PutText(char (&field)[kIPRecordTextSize], const std::string& text)
{
    // One byte is kept for the NUL, so at most 127 bytes of text are stored.
    size_t n = FittingLength(text, kIPRecordTextSize - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string GetText(const char (&field)[kIPRecordTextSize])
{
    // The bound of 127 means byte 127 is never read as text, even in a record written elsewhere
    // without a NUL.
    return std::string(field, strnlen(field, kIPRecordTextSize - 1));
}

} // namespace

IPRecord MakeIPRecord(const IPRecordEntry& entry)
{
    IPRecord r;
    // Zeroing first also clears the packed struct's reserved word and every byte after each text's
    // NUL.
    std::memset(&r, 0, sizeof r);
    r.dwCheckCodeForUser = kIPRecordUserMark;
    r.dwCheckCodeForAddress = kIPRecordAddressMark;
    r.dwCheckCodeForComment = kIPRecordCommentMark;
    PutText(r.szUser, entry.user);
    PutText(r.szAddress, entry.address);
    PutText(r.szComment, entry.comment);
    r.wPort = entry.port;
    return r;
}

bool ParseIPRecord(const IPRecord& record, IPRecordEntry& entry)
{
    // Fields are read as each marker passes, so on a false return the entry may already hold the
    // user or address.
    if (record.dwCheckCodeForUser != kIPRecordUserMark) return false;
    entry.user = GetText(record.szUser);
    if (record.dwCheckCodeForAddress != kIPRecordAddressMark) return false;
    entry.address = GetText(record.szAddress);
    if (record.dwCheckCodeForComment != kIPRecordCommentMark) return false;
    entry.comment = GetText(record.szComment);
    entry.port = record.wPort;
    return true;
}

std::string IPRecordFilePath()
{
    std::string folder = g_lpAppKernelObject ? g_lpAppKernelObject->m_strProgramPath : hx::ProgramFolder();
    // An empty folder leaves the bare file name, which resolves against the working directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + kIPRecordFileName;
}

bool IsIPRecordFileReplaceable(const std::string& path)
{
    return hx::IsPlainRegularFile(path) || hx::NameIsFree(path);
}

int OpenIPRecordFile(const std::string& path)
{
    // Decided on the name before the open: opening a device may do something.
    if (!IsIPRecordFileReplaceable(path)) return -1;
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the open from waiting on a FIFO.
    // The name may change after the check above, so fstat checks the opened file itself.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > hx::kOwnFileSizeLimit) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool ReadIPRecords(int fd, std::vector<IPRecordEntry>& entries)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0) return false;
    // Integer division drops a rest shorter than 400 bytes.
    const uint64_t count = uint64_t(st.st_size) / kIPRecordSize;
    for (uint64_t i = 0; i < count; ++i) {
        IPRecord record;
        std::memset(&record, 0, sizeof record);
        IPRecordEntry entry;
        // Entries pushed before a failing record stay in the vector.
        if (!hx::ReadAllAt(fd, &record, sizeof record, i * kIPRecordSize) || !ParseIPRecord(record, entry))
            return false;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool WriteIPRecordFile(const std::string& path, const std::vector<IPRecordEntry>& entries)
{
    if (!IsIPRecordFileReplaceable(path)) return false;
    std::vector<IPRecord> records;
    records.reserve(entries.size());
    for (const IPRecordEntry& e : entries)
        records.push_back(MakeIPRecord(e));
    struct stat old {
    };
    // The old status is taken without following a link. It is null when nothing has the name.
    const bool hadFile = ::lstat(path.c_str(), &old) == 0;
    return hx::ReplaceFile(path, records.data(), records.size() * sizeof(IPRecord), hadFile ? &old : nullptr);
}
