#pragma once
// Firmware files and version texts: the text header at the start of a firmware
// file, the check that a file may go to the connected device, and loading a
// file whole for the upgrade, which sends its body in numbered chunks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The header's words; case counts.
inline constexpr char kFirmwareMaker[] = "KELDOR";
inline constexpr char kFirmwareModel[] = "KT409Q";
// The header lies within this many bytes of the file's start.
inline constexpr size_t kFirmwareHeaderSearch = 100;
inline constexpr uint32_t kFirmwareChunkSize = 1400;
// Chunk indexes and counts travel as 16-bit values, and the cancel chunk takes
// the index one above the count, so a count must leave room for it.
inline constexpr uint32_t kMaxFirmwareChunkCount = 65534;
inline constexpr uint64_t kMaxFirmwareBody = uint64_t(kMaxFirmwareChunkCount) * kFirmwareChunkSize;

// 0 when `data` (`length` bytes) starts with a firmware header of this family
// whose version is newer than `deviceVersion`; `headerLength` then holds the
// bytes up to and including the header's third ';'. -1 for a file that is not
// such a firmware file (wrong words, a version field of other than four
// characters, fewer than three ';' within its first bytes), -2 for a version
// that is not newer. A device version too short to hold four digits is unknown
// and does not refuse the file.
int CheckFirmwareHeader(const uint8_t* data, size_t length, uint32_t* headerLength,
                        const std::string& deviceVersion);

// Chunks needed for `total` bytes: whole chunks plus one for a remainder.
uint32_t FirmwareChunkCount(uint64_t total);
// Percent sent, 0 to 100, without overflow for any total.
uint32_t FirmwareProgress(uint32_t total, uint32_t left);

// An open firmware file read whole. Moving it hands the descriptor on; the
// last owner closes it.
class FirmwareFile
{
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(FirmwareFile&& other) noexcept;
    FirmwareFile& operator=(FirmwareFile&& other) noexcept;
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Opens `path` without creating it, reads it whole and checks its header
    // against `deviceVersion`. 0 when it may be uploaded, else the number of
    // the message to show: 4047 (no such regular file), 4057 (a read failed),
    // 4028 (not a firmware file, nothing after the header, or too large for
    // the chunk numbering), 4078 (version not newer).
    uint32_t Load(const std::string& path, const std::string& deviceVersion);
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    const std::vector<uint8_t>& Buffer() const { return m_buffer; }
    uint32_t HeaderLength() const { return m_headerLength; }
    // The body that the upgrade sends.
    const uint8_t* Data() const { return m_buffer.data() + m_headerLength; }
    uint32_t Total() const { return uint32_t(m_buffer.size() - m_headerLength); }

private:
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    uint32_t m_headerLength = 0;
};
