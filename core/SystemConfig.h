#pragma once
// The device's configuration image (1360 bytes, as command 6 reads it and the
// section uploads of command 7 write it back), its 14 sections, the fields this
// client edits, and the byte scrambling it travels under. Header only: the
// device simulator speaks the same image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The image travels scrambled both ways: each byte complemented and XORed with
// this mask. Applying it twice gives the bytes back.
inline constexpr uint8_t kConfigScrambleMask = 0x5A;

inline void ScrambleConfigBytes(uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(~data[i] ^ kConfigScrambleMask);
}

// Section numbers, as the upload names them.
enum SysCfgSection : int {
    SysCfgSection_Mac = 1,
    SysCfgSection_Network = 2,
    SysCfgSection_Accounts = 3,
    SysCfgSection_Dns = 4,
    SysCfgSection_Mail = 5,
    SysCfgSection_Ftp = 6,
    SysCfgSection_WebPort = 7,
    SysCfgSection_8 = 8,
    SysCfgSection_9 = 9,
    SysCfgSection_10 = 10,
    SysCfgSection_11 = 11,
    SysCfgSection_Peripheral = 12,
    SysCfgSection_13 = 13,
    SysCfgSection_AlarmTrigger = 14,
};
inline constexpr int kSysCfgSectionCount = 14;

struct SysCfgSectionPlace {
    uint16_t offset;
    uint16_t length;
};

// Place of section n at index n (index 0 unused). Section 13 lies between 11 and 12.
inline constexpr SysCfgSectionPlace kSysCfgSections[kSysCfgSectionCount + 1] = {
    {0, 0},     {0, 36},    {36, 16},   {52, 384},  {436, 12},  {448, 520},  {968, 104}, {1072, 4},
    {1076, 68}, {1144, 36}, {1180, 36}, {1216, 12}, {1336, 16}, {1228, 108}, {1352, 8},
};

// False for a section number outside 1 to 14.
inline bool SysCfgSectionOf(int section, SysCfgSectionPlace& place)
{
    if (section < 1 || section > kSysCfgSectionCount) return false;
    place = kSysCfgSections[section];
    return true;
}

// Offsets of the fields this client reads or writes; every other byte stays as read.
namespace SysCfg
{
inline constexpr size_t kMac = 2; // 6 bytes
inline constexpr size_t kDeviceIP = 40;
inline constexpr size_t kSubnetMask = 44;
inline constexpr size_t kGateway = 48;
inline constexpr size_t kMaxUsers = 54; // u16
inline constexpr size_t kAccountSlots = 10;
inline constexpr size_t kAccountNames = 56;      // 10 x 16 bytes
inline constexpr size_t kAccountPasswords = 216; // 10 x 16 bytes
inline constexpr size_t kAccountLevels = 376;    // 10 x u16
inline constexpr size_t kAccountLives = 396;     // 10 x i32 minutes, -1 unlimited
inline constexpr size_t kAccountTextSize = 16;
inline constexpr size_t kDns = 440;
inline constexpr size_t kMailServer = 452;    // 64 bytes
inline constexpr size_t kMailFrom = 516;      // 64 bytes
inline constexpr size_t kMailAddresses = 580; // 5 x 64 bytes
inline constexpr size_t kMailAddressCount = 5;
inline constexpr size_t kMailTextSize = 64;
inline constexpr size_t kMailUser = 900;     // 32 bytes
inline constexpr size_t kMailPassword = 932; // 32 bytes
inline constexpr size_t kMailAccountSize = 32;
inline constexpr size_t kMailVerify = 964;    // 1 on, 0 off
inline constexpr size_t kFtpServer = 972;     // 32 bytes
inline constexpr size_t kFtpUser = 1004;      // 16 bytes
inline constexpr size_t kFtpPassword = 1020;  // 16 bytes
inline constexpr size_t kFtpPort = 1036;      // u16
inline constexpr size_t kFtpDirectory = 1040; // 32 bytes
inline constexpr size_t kFtpServerSize = 32;
inline constexpr size_t kFtpUserSize = 16;
inline constexpr size_t kFtpPasswordSize = 16;
inline constexpr size_t kFtpDirectorySize = 32;
inline constexpr size_t kWebPort = 1074; // u16
inline constexpr size_t kPeripheralID1 = 1338;
inline constexpr size_t kPeripheralID2 = 1339;
inline constexpr size_t kPeripheralModel1 = 1340; // u16 device-type index
inline constexpr size_t kPeripheralModel2 = 1342;
inline constexpr size_t kBaudRate1 = 1344; // u32
inline constexpr size_t kBaudRate2 = 1348;
inline constexpr size_t kAlarmDuration = 1354;  // u16 seconds
inline constexpr size_t kPostImageCount = 1356; // 1-10
inline constexpr size_t kAlarmMethod = 1357;    // 0 e-mail, 1 FTP, 2 both
inline constexpr size_t kAlarmTrigger = 1358;   // 1 enabled
inline constexpr size_t kAlarmImageSize = 1359; // 1, 2, 3

constexpr size_t AccountName(size_t slot)
{
    return kAccountNames + slot * kAccountTextSize;
}
constexpr size_t AccountPassword(size_t slot)
{
    return kAccountPasswords + slot * kAccountTextSize;
}
constexpr size_t AccountLevel(size_t slot)
{
    return kAccountLevels + slot * 2;
}
constexpr size_t AccountLife(size_t slot)
{
    return kAccountLives + slot * 4;
}
constexpr size_t MailAddress(size_t i)
{
    return kMailAddresses + i * kMailTextSize;
}
} // namespace SysCfg

// Multi-byte numbers are little-endian; an IPv4 address is four bytes, first
// octet at the lowest offset, handled here as a 32-bit value with the first
// octet in the high byte. A text field of n bytes holds at most n - 1
// characters and is read bounded, whether or not it holds a NUL.
struct SystemConfig {
    static constexpr size_t kSize = 1360;
    uint8_t bytes[kSize];

    uint8_t U8(size_t at) const { return bytes[at]; }
    void SetU8(size_t at, uint8_t v) { bytes[at] = v; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    void SetU16(size_t at, uint16_t v)
    {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t U32(size_t at) const
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    void SetU32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    void SetI32(size_t at, int32_t v) { SetU32(at, static_cast<uint32_t>(v)); }

    uint32_t IPv4(size_t at) const
    {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    }
    void SetIPv4(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }

    // Characters before the first NUL, at most `size` (a full field has none).
    size_t TextLength(size_t at, size_t size) const
    {
        const void* nul = std::memchr(bytes + at, 0, size);
        return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (bytes + at)) : size;
    }
    // The field's text, at most size - 1 characters.
    std::string Text(size_t at, size_t size) const
    {
        const size_t n = TextLength(at, size);
        return std::string(reinterpret_cast<const char*>(bytes + at), n < size ? n : size - 1);
    }
    // The field's text when it fits the field with its NUL, else the empty text.
    std::string FittingText(size_t at, size_t size) const
    {
        return TextLength(at, size) < size ? Text(at, size) : std::string();
    }
    // Zero-fills the field and copies at most size - 1 characters of `text`.
    void SetText(size_t at, size_t size, const std::string& text)
    {
        std::memset(bytes + at, 0, size);
        std::memcpy(bytes + at, text.data(), text.size() < size ? text.size() : size - 1);
    }
};
static_assert(sizeof(SystemConfig) == SystemConfig::kSize);

// Alarm durations: (choice index, seconds). Choice 0, "AUTO", stands for 5 s.
struct AlarmDurationEntry {
    int choice;
    uint16_t seconds;
};
inline constexpr AlarmDurationEntry AlarmDurationTable[6] = {{0, 5},  {1, 3},  {2, 15},
                                                             {3, 30}, {4, 60}, {5, 1800}};

// The choice of `seconds`; a duration not in the table shows as choice 0.
inline int AlarmDurationChoice(uint16_t seconds)
{
    for (const AlarmDurationEntry& e : AlarmDurationTable)
        if (e.seconds == seconds) return e.choice;
    return 0;
}

// The seconds of choice `choice`, or -1 for a choice outside the table.
inline int AlarmDurationSeconds(int choice)
{
    for (const AlarmDurationEntry& e : AlarmDurationTable)
        if (e.choice == choice) return e.seconds;
    return -1;
}
