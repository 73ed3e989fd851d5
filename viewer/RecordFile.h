#pragma once
// The recording file format, shared by the writer and the player.
//
// A file is one RecFileHeader at offset 0, then frame records from offset 80:
// a RecFrameHeader, the frame's JPEG bytes, and the same RecFrameHeader again,
// byte for byte. All numbers are little-endian. The header's frame count may
// lag the records on disk (it is rewritten every 10 frames and at close), so a
// reader walks the records to the end of the file instead of trusting it.
//
// The structs need nothing but <cstdint>, so the player can use this header
// on its own; the name helpers at the end are defined in the viewer library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "recording files are read and written in host order");

constexpr uint32_t kRecFileMagic = 0x4F223E1Fu;
constexpr uint32_t kRecFrameMagic = 0xADFBCE23u;
constexpr uint32_t kRecFormatNumber = 1001;
constexpr char kRecModelText[] = "KT409";
constexpr uint32_t kRecFileHeaderSize = 80;
constexpr uint32_t kRecFrameHeaderSize = 40;
// The stream's length field is 16 bits; no frame record holds more.
constexpr uint32_t kRecMaxFrameLength = 65535;
// The longest frame a reader takes (the player's frame buffer); a record that
// claims more cannot be passed, one of up to this length can.
constexpr uint32_t kRecMaxReadableLength = 1024000;

#pragma pack(push, 1)

// The date-and-time record of the frame, laid out as hx::LocalTime.
struct RecLocalTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

struct RecFileHeader {
    uint32_t dw_FrameCount;       // frame records, as of the last header write
    uint32_t dw_StartSeconds;     // tick count / 1000 at creation (alarm: first frame's stamp / 1000)
    uint32_t dw_LastFrameSeconds; // last frame's stamp / 1000, as of the last header write
    uint32_t dw_IPAddress;        // a.b.c.d as a << 24 | b << 16 | c << 8 | d
    char sz_Model[32];            // "KT409", zero-filled
    uint32_t dw_FormatNumber;     // 1001
    uint32_t dw_Magic;            // kRecFileMagic
    uint8_t b_Reserved[24];
};

struct RecFrameHeader {
    uint32_t dw_FrameIndex; // 0 for the first frame of the file
    uint32_t dw_TimeStamp;  // tick count in ms when the frame was taken (wraps)
    uint32_t dw_Length;     // JPEG bytes that follow, at most kRecMaxFrameLength
    uint32_t dw_Magic;      // kRecFrameMagic
    uint8_t b_ResolutionCode;
    uint8_t b_Quality;
    uint8_t b_Channel;
    uint8_t b_Reserved[5];
    RecLocalTime st_LocalTime;
};

#pragma pack(pop)

static_assert(sizeof(RecLocalTime) == 16);
static_assert(sizeof(RecFileHeader) == kRecFileHeaderSize);
static_assert(offsetof(RecFileHeader, dw_IPAddress) == 12);
static_assert(offsetof(RecFileHeader, sz_Model) == 16);
static_assert(offsetof(RecFileHeader, dw_FormatNumber) == 48);
static_assert(offsetof(RecFileHeader, dw_Magic) == 52);
static_assert(offsetof(RecFileHeader, b_Reserved) == 56);
static_assert(sizeof(RecFrameHeader) == kRecFrameHeaderSize);
static_assert(offsetof(RecFrameHeader, dw_Magic) == 12);
static_assert(offsetof(RecFrameHeader, b_ResolutionCode) == 16);
static_assert(offsetof(RecFrameHeader, b_Reserved) == 19);
static_assert(offsetof(RecFrameHeader, st_LocalTime) == 24);

// True when `name` ends in ".hxr" in any letter case.
inline bool IsRecordFileName(std::string_view name)
{
    constexpr std::string_view ext = ".hxr";
    if (name.size() < ext.size()) return false;
    std::string_view tail = name.substr(name.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

namespace hx
{
struct LocalTime;
}

// "YYMMDDThhmmss.hxr" from a local time (two digits each, the year modulo 100);
// an alarm recording's name has "Alarm" in front.
std::string MakeRecordFileName(const hx::LocalTime& t, bool alarm = false);
// The folder plus that name. A folder without a trailing '/' gains one in
// `folder` itself, so the setting keeps it.
std::string MakeRecordFilePath(std::string& folder, const hx::LocalTime& t, bool alarm = false);
