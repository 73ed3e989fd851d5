#pragma once
// The command-11 payloads the key pad builds itself (pan-tilt-zoom control, the
// fixed function, digital zoom, the hot point) and where a hot-point click lands.
#include <QRect>

#include <cstddef>
#include <cstdint>

inline constexpr size_t kKeyPadPayloadSize = 64;

// Function bytes of the pan-tilt-zoom commands.
namespace PtzFunction
{
inline constexpr uint8_t SelectCamera = 0x30; // + the camera number 1-4
inline constexpr uint8_t Leave = 0x51;
inline constexpr uint8_t Fixed = 0x63;
inline constexpr uint8_t DigitalZoom = 0x5A;
} // namespace PtzFunction

// 06 FF C0 id prio function 7F repeat 32 into a cleared payload. Returns the bytes used.
size_t BuildPtzPayload(uint8_t function, uint8_t id, uint8_t prio, uint8_t repeat,
                       uint8_t (&payload)[kKeyPadPayloadSize]);

// The hot point of device record 8 or 11 into a cleared payload; 0 (payload
// left cleared) for a record without a hot-point layout.
size_t BuildHotPointPayload(uint8_t record, uint8_t id, uint8_t camera, uint8_t prio, uint8_t cell,
                            uint8_t (&payload)[kKeyPadPayloadSize]);

struct HotPointHit {
    bool inside = false; // false: nothing is sent, the marker stays
    uint8_t column = 0, row = 0;
    uint8_t cell = 0; // row << 4 | column
    uint16_t markerX = 0, markerY = 0;
};

// Where a click at (x, y) of the window lands on the 16 x 12 grid. The picture
// is the video rectangle `video`, or in full screen the whole window, which
// covers `workArea` (screen coordinates); both with right and bottom outside.
// `resolutionCode` 1 and 2 are pictures 320 pixels per 352 of the video
// rectangle, so the marker is scaled into them.
HotPointHit LocateHotPoint(const QRect& video, bool fullScreen, const QRect& workArea, int x, int y,
                           uint8_t resolutionCode);
