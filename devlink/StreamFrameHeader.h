#pragma once
// The header the device sends before every JPEG frame of the picture stream.
// Little-endian on the wire; this program only runs on little-endian hosts.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct StreamFrameHeader {
    uint8_t bMark[4];      // four 0x2A bytes
    uint16_t wJpegLength;  // JPEG bytes following the header
    uint16_t wOnlineUsers; // users connected to the device
    uint16_t wHeight;      // picture lines
    uint16_t wWidth;       // picture pixels per line
    uint8_t bText[16];     // device text, shown as "HU:%s"
    uint8_t bFlags;        // kStreamFlag* bits
    uint8_t bAlarmInputs;  // one bit per alarm input
    uint8_t bChannel;      // 1 or 2; 0 = do not show
    uint8_t bQuality;      // '2', 'K' or 'U'
};
#pragma pack(pop)
static_assert(sizeof(StreamFrameHeader) == 32);
static_assert(offsetof(StreamFrameHeader, wJpegLength) == 4);
static_assert(offsetof(StreamFrameHeader, wOnlineUsers) == 6);
static_assert(offsetof(StreamFrameHeader, wHeight) == 8);
static_assert(offsetof(StreamFrameHeader, wWidth) == 10);
static_assert(offsetof(StreamFrameHeader, bText) == 12);
static_assert(offsetof(StreamFrameHeader, bFlags) == 28);
static_assert(offsetof(StreamFrameHeader, bAlarmInputs) == 29);
static_assert(offsetof(StreamFrameHeader, bChannel) == 30);
static_assert(offsetof(StreamFrameHeader, bQuality) == 31);

constexpr uint8_t kStreamFrameMarkByte = 0x2A;
constexpr size_t kStreamFrameHeaderSize = sizeof(StreamFrameHeader);

// Bits of bFlags.
constexpr uint8_t kStreamFlagRemoteTrigger = 0x01; // remote event-trigger recording mode is on
constexpr uint8_t kStreamFlagAlarmA = 0x02;        // alarm only when both alarm bits are set
constexpr uint8_t kStreamFlagNotice = 0x04;        // one-time notice
constexpr uint8_t kStreamFlagIncomingCall = 0x08;  // an intercom call comes in
constexpr uint8_t kStreamFlagAlarmB = 0x10;
constexpr uint8_t kStreamFlagPeerReady = 0x20; // intercom peer is ready
constexpr uint8_t kStreamFlagAlarm = kStreamFlagAlarmA | kStreamFlagAlarmB;

// Values of bQuality.
constexpr uint8_t kStreamQualityHigh = '2';   // quality 3
constexpr uint8_t kStreamQualityMedium = 'K'; // quality 2
constexpr uint8_t kStreamQualityLow = 'U';    // quality 1
