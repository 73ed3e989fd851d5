#include "viewer/RecordFileWriter.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/Utility.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(sizeof(hx::LocalTime) == sizeof(RecLocalTime));

namespace
{

// Gives up looking for a free name after this many suffixes.
constexpr int kMaxNameSuffix = 999;

// "a.b.c.d" as four decimal numbers, each taken as a byte; 0 for any other text.
uint32_t IPv4FromText(const std::string& text)
{
    uint32_t value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return 0;
            ++pos;
        }
        size_t start = pos;
        uint32_t number = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 10) {
            number = number * 10 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
        }
        if (pos == start) return 0;
        value = value << 8 | (number & 0xFFu);
    }
    return pos == text.size() ? value : 0;
}

// The path with "_n" in front of its ".hxr" (any case), or at its end without one.
std::string SuffixedPath(const std::string& path, int n)
{
    if (n == 0) return path;
    const std::string suffix = "_" + std::to_string(n);
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    if (IsRecordFileName(path) && path.size() - 4 > nameStart) {
        std::string out = path;
        out.insert(path.size() - 4, suffix);
        return out;
    }
    return path + suffix;
}

// Whole reads and writes at an offset; a short one is continued, so only a
// real error (no space, file too large, I/O) gives false.
constexpr auto ReadAll = hx::ReadAllAt;
constexpr auto WriteAll = hx::WriteAllAt;

RecLocalTime ToRecLocalTime(const hx::LocalTime& t)
{
    return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

} // namespace

std::string MakeRecordFileName(const hx::LocalTime& t, bool alarm)
{
    std::string name = alarm ? "Alarm" : "";
    name += FormatTwoDigits(t.wYear % 100) + FormatTwoDigits(t.wMonth) + FormatTwoDigits(t.wDay) + "T" +
            FormatTwoDigits(t.wHour) + FormatTwoDigits(t.wMinute) + FormatTwoDigits(t.wSecond) + ".hxr";
    return name;
}

std::string MakeRecordFilePath(std::string& folder, const hx::LocalTime& t, bool alarm)
{
    // An empty folder stays relative rather than becoming the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + MakeRecordFileName(t, alarm);
}

CRecordFileWriter::CRecordFileWriter(std::string path, int mode) : m_strPath(std::move(path)), m_iMode(mode)
{
}

CRecordFileWriter::~CRecordFileWriter()
{
    Close();
}

int CRecordFileWriter::Open()
{
    std::lock_guard g(Lock());
    if (m_fd >= 0 || WritesRefused()) return 1;
    if (m_iMode == MODE_NEW) return CreateFile(hx::GetTickCount() / 1000);
    if (m_iMode == MODE_APPEND) return OpenForAppend();
    return 1;
}

int CRecordFileWriter::Create(uint32_t startMs)
{
    std::lock_guard g(Lock());
    if (m_fd >= 0 || WritesRefused()) return 1;
    return CreateFile(startMs / 1000);
}

int CRecordFileWriter::CreateFile(uint32_t startSeconds)
{
    // Exclusive: a name taken by an older recording (two starts within one
    // second, a clock set back) gets a suffix instead of emptying that file.
    std::string path;
    int fd = -1;
    for (int n = 0; n <= kMaxNameSuffix && fd < 0; ++n) {
        path = SuffixedPath(m_strPath, n);
        do {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST) return 1;
    }
    if (fd < 0) return 1;

    RecFileHeader h{};
    h.dw_FrameCount = 0;
    h.dw_StartSeconds = startSeconds;
    h.dw_LastFrameSeconds = startSeconds;
    h.dw_IPAddress = IPv4FromText(ServerIPAddress());
    std::memcpy(h.sz_Model, kRecModelText, sizeof kRecModelText);
    h.dw_FormatNumber = kRecFormatNumber;
    h.dw_Magic = kRecFileMagic;
    iovec iov{&h, sizeof h};
    if (!WriteAll(fd, &iov, 1, 0)) {
        // The file is ours alone: a header that cannot be written leaves nothing behind.
        close(fd);
        unlink(path.c_str());
        return 1;
    }
    m_fd = fd;
    m_strPath = path;
    m_Header = h;
    m_dwFramesWritten = 0;
    m_qwEnd = kRecFileHeaderSize;
    m_bFailed = false;
    return 0;
}

int CRecordFileWriter::OpenForAppend()
{
    int fd = open(m_strPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st {
    };
    RecFileHeader h{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < kRecFileHeaderSize || !ReadAll(fd, &h, sizeof h, 0) ||
        h.dw_Magic != kRecFileMagic) {
        close(fd);
        return 1;
    }

    // Walk the records as a reader does: only where a reader cannot pass (a
    // wrong frame magic, a record running past the end of the file, a length no
    // reader takes) does the file end, and numbering goes on from the records
    // kept. A differing trailer or a length over the stream's limit still plays.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t end = kRecFileHeaderSize;
    uint32_t found = 0;
    uint32_t lastStamp = 0;
    while (end + kRecFrameHeaderSize <= size) {
        RecFrameHeader head{};
        if (!ReadAll(fd, &head, sizeof head, end)) {
            close(fd);
            return 1;
        }
        if (head.dw_Magic != kRecFrameMagic || head.dw_Length > kRecMaxReadableLength) break;
        const uint64_t recordEnd = end + 2 * kRecFrameHeaderSize + head.dw_Length;
        if (recordEnd > size) break;
        ++found;
        lastStamp = head.dw_TimeStamp;
        end = recordEnd;
    }
    if (end < size && ftruncate(fd, static_cast<off_t>(end)) != 0) {
        close(fd);
        return 1;
    }

    m_fd = fd;
    m_Header = h;
    m_dwFramesWritten = found;
    m_qwEnd = end;
    m_bFailed = false;
    if (h.dw_FrameCount != found || (found > 0 && h.dw_LastFrameSeconds != lastStamp / 1000)) {
        m_Header.dw_FrameCount = found;
        if (found > 0) m_Header.dw_LastFrameSeconds = lastStamp / 1000;
        if (WriteHeader() != 0) {
            close(m_fd);
            m_fd = -1;
            return 1;
        }
    }
    return 0;
}

int CRecordFileWriter::WriteFrame(const uint8_t* data, uint32_t length, uint8_t resolutionCode,
                                  uint8_t quality, uint8_t channel, uint32_t timeStamp,
                                  const hx::LocalTime& localTime)
{
    std::lock_guard g(Lock());
    if (m_fd < 0 || m_bFailed || WritesRefused() || length > kRecMaxFrameLength ||
        (data == nullptr && length > 0))
        return 1;

    RecFrameHeader h{};
    h.dw_FrameIndex = m_dwFramesWritten;
    h.dw_TimeStamp = timeStamp;
    h.dw_Length = length;
    h.dw_Magic = kRecFrameMagic;
    h.b_ResolutionCode = resolutionCode;
    h.b_Quality = quality;
    h.b_Channel = channel;
    h.st_LocalTime = ToRecLocalTime(localTime);

    // Header, data and trailer in one call at the end of the last whole record.
    iovec iov[3] = {{&h, sizeof h}, {const_cast<uint8_t*>(data), length}, {&h, sizeof h}};
    if (!WriteAll(m_fd, iov, 3, m_qwEnd)) return Fail();

    m_qwEnd += 2 * kRecFrameHeaderSize + length;
    ++m_dwFramesWritten;
    m_Header.dw_FrameCount = m_dwFramesWritten;
    m_Header.dw_LastFrameSeconds = timeStamp / 1000;
    if (m_dwFramesWritten % 10 == 0 && WriteHeader() != 0) {
        // The records are whole; only the header lags. Later writes are refused all the same.
        m_bFailed = true;
        return 1;
    }
    return 0;
}

int CRecordFileWriter::WriteLiveFrame(const uint8_t* data, uint32_t length, uint8_t resolutionCode,
                                      uint8_t channel)
{
    // One tick reading gives both the stamp and the header's last-frame seconds.
    const uint32_t now = hx::GetTickCount();
    const hx::LocalTime local = hx::GetLocalTime();
    const uint8_t quality = g_lpAppKernelObject ? g_lpAppKernelObject->b_ImageQuality.load() : 0;
    return WriteFrame(data, length, resolutionCode, quality, channel, now, local);
}

int CRecordFileWriter::Fail()
{
    // Cut the partly written record, so the file ends with a whole record and
    // its header counts exactly those. Should the cut fail too, the append
    // walk cuts the torn record when the file is reopened.
    m_bFailed = true;
    [[maybe_unused]] const int cut = ftruncate(m_fd, static_cast<off_t>(m_qwEnd));
    WriteHeader();
    return 1;
}

int CRecordFileWriter::WriteHeader()
{
    std::lock_guard g(Lock());
    if (m_fd < 0) return 1;
    RecFileHeader h = m_Header;
    iovec iov{&h, sizeof h};
    return WriteAll(m_fd, &iov, 1, 0) ? 0 : 1;
}

int CRecordFileWriter::Close()
{
    std::lock_guard g(Lock());
    if (m_fd < 0) return 0;
    int result = WriteHeader();
    if (close(m_fd) != 0) result = 1;
    m_fd = -1;
    return result;
}

bool CRecordFileWriter::IsOpen() const
{
    std::lock_guard g(Lock());
    return m_fd >= 0;
}

uint32_t CRecordFileWriter::FramesWritten() const
{
    std::lock_guard g(Lock());
    return m_dwFramesWritten;
}

bool CRecordFileWriter::Failed() const
{
    std::lock_guard g(Lock());
    return m_bFailed;
}

std::string CRecordFileWriter::Path() const
{
    std::lock_guard g(Lock());
    return m_strPath;
}

RecFileHeader CRecordFileWriter::HeaderImage() const
{
    std::lock_guard g(Lock());
    return m_Header;
}
