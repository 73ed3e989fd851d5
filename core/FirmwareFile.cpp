#include "core/FirmwareFile.h"

#include "core/MessageIds.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr size_t kVersionLength = 7;
constexpr size_t kVersionDigits[] = {0, 2, 4, 6};

} // namespace

int CheckFirmwareHeader(const uint8_t* data, size_t length, uint32_t* headerLength,
                        const std::string& deviceVersion)
{
    if (!data || !headerLength) return -1;
    // The three fields before the first three ';' within the search area.
    std::string fields[3];
    size_t field = 0, at = 0;
    const size_t end = std::min(length, kFirmwareHeaderSearch);
    for (; at < end && field < 3; ++at) {
        if (data[at] == ';')
            ++field;
        else
            fields[field] += static_cast<char>(data[at]);
    }
    if (field < 3) return -1;
    if (fields[0] != kFirmwareMaker || fields[2] != kFirmwareModel) return -1;
    const std::string& version = fields[1];
    if (version.size() != 4) return -1;

    // A device version without its four digits is unknown: nothing to refuse on.
    if (deviceVersion.size() >= kVersionLength) {
        int decided = 0;
        for (size_t i = 0; i < 4 && decided == 0; ++i) {
            const auto file = static_cast<signed char>(version[i]);
            const auto device = static_cast<signed char>(deviceVersion[kVersionDigits[i]]);
            if (file != device) decided = file > device ? 1 : -1;
        }
        if (decided <= 0) return -2;
    }
    *headerLength = static_cast<uint32_t>(at);
    return 0;
}

uint32_t FirmwareChunkCount(uint64_t total)
{
    return static_cast<uint32_t>(total / kFirmwareChunkSize + (total % kFirmwareChunkSize ? 1 : 0));
}

uint32_t FirmwareProgress(uint32_t total, uint32_t left)
{
    if (total == 0 || left > total) return 0;
    return static_cast<uint32_t>(uint64_t(total - left) * 100 / total);
}

FirmwareFile::~FirmwareFile()
{
    Close();
}

FirmwareFile::FirmwareFile(FirmwareFile&& other) noexcept
    : m_fd(other.m_fd), m_buffer(std::move(other.m_buffer)), m_headerLength(other.m_headerLength)
{
    other.m_fd = -1;
    other.m_headerLength = 0;
}

FirmwareFile& FirmwareFile::operator=(FirmwareFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_buffer = std::move(other.m_buffer);
        m_headerLength = other.m_headerLength;
        other.m_fd = -1;
        other.m_headerLength = 0;
    }
    return *this;
}

void FirmwareFile::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_headerLength = 0;
}

uint32_t FirmwareFile::Load(const std::string& path, const std::string& deviceVersion)
{
    Close();
    // Never created: a name typed by mistake leaves no empty file behind. Only
    // a regular file is opened at all: a device or a FIFO of that name is
    // refused before anything touches it.
    struct stat st {
    };
    const int fd = hx::OpenRegularFile(path, &st);
    if (fd < 0) return Msg::OpenFirmwareFailed;
    m_fd = fd;
    // Too large for the chunk numbering: refused before anything is read.
    if (uint64_t(st.st_size) > kFirmwareHeaderSearch + kMaxFirmwareBody) {
        Close();
        return Msg::FirmwareFormatWrong;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    try {
        m_buffer.resize(size);
    } catch (const std::bad_alloc&) {
        Close();
        return Msg::ReadFirmwareFailed;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, m_buffer.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Close();
            return Msg::ReadFirmwareFailed;
        }
        done += static_cast<size_t>(n);
    }

    uint32_t headerLength = 0;
    const int check = CheckFirmwareHeader(m_buffer.data(), m_buffer.size(), &headerLength, deviceVersion);
    if (check == -2) {
        Close();
        return Msg::FirmwareVersionNotNewer;
    }
    // A header without a body, or a body the chunk numbering cannot carry.
    if (check != 0 || headerLength >= size || size - headerLength > kMaxFirmwareBody) {
        Close();
        return Msg::FirmwareFormatWrong;
    }
    m_headerLength = headerLength;
    return 0;
}
