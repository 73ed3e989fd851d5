#include "viewer/KeyPadPayloads.h"

#include "core/DeviceTypeTable.h"

#include <cstring>

size_t BuildPtzPayload(uint8_t function, uint8_t id, uint8_t prio, uint8_t repeat,
                       uint8_t (&payload)[kKeyPadPayloadSize])
{
    std::memset(payload, 0, sizeof payload);
    const uint8_t bytes[] = {0x06, 0xFF, 0xC0, id, prio, function, 0x7F, repeat, 0x32};
    std::memcpy(payload, bytes, sizeof bytes);
    return sizeof bytes;
}

size_t BuildHotPointPayload(uint8_t record, uint8_t id, uint8_t camera, uint8_t prio, uint8_t cell,
                            uint8_t (&payload)[kKeyPadPayloadSize])
{
    std::memset(payload, 0, sizeof payload);
    if (record == DeviceRecord::Ptz) {
        const uint8_t bytes[] = {0x05, 0xD0, id, 0x52, cell, 0x00, 0x01, 0x32};
        std::memcpy(payload, bytes, sizeof bytes);
        return sizeof bytes;
    }
    if (record == DeviceRecord::PtzSlave) {
        const uint8_t sum = uint8_t(0xD0 + id + camera + prio + 0x52 + cell + 0x00);
        const uint8_t bytes[] = {0x08, 0xD0, id, camera, prio, 0x52, cell, 0x00, sum, 0x01, 0x32};
        std::memcpy(payload, bytes, sizeof bytes);
        return sizeof bytes;
    }
    return 0;
}

namespace
{

// Cells from `from`, each `size` wide, up to the one holding `at`; a point on a
// boundary belongs to the cell before it. Kept on the grid: a work area that
// does not divide evenly leaves a strip past the last cell.
uint8_t CellOf(int from, int size, int at, int last)
{
    int index = 0;
    int boundary = from + size;
    while (index <= 16 && boundary < at) {
        ++index;
        boundary += size;
    }
    return uint8_t(index > last ? last : index);
}

} // namespace

HotPointHit LocateHotPoint(const QRect& video, bool fullScreen, const QRect& workArea, int x, int y,
                           uint8_t resolutionCode)
{
    HotPointHit hit;
    // The full-screen window covers the work area and the click comes in its
    // own coordinates, so the picture starts at the window's corner.
    const QRect pic = fullScreen ? QRect(QPoint(0, 0), workArea.size()) : video;
    const int left = pic.left(), top = pic.top();
    const int right = left + pic.width(), bottom = top + pic.height();
    const int inset = fullScreen ? 8 : 0;
    if (!(left + inset < x && x < right - inset && top + inset < y && y < bottom - inset)) return hit;
    hit.inside = true;
    hit.column = CellOf(left, pic.width() / 16, x, 15);
    hit.row = CellOf(top, pic.height() / 12, y, 11);
    hit.cell = uint8_t(((hit.row & 15) << 4) | (hit.column & 15));

    unsigned mx = 0, my = 0;
    if (fullScreen) {
        mx = unsigned(x - left) * unsigned(video.width()) / unsigned(pic.width());
        my = unsigned(y - top) * unsigned(video.height()) / unsigned(pic.height());
    } else {
        mx = unsigned(x - video.left());
        my = unsigned(y - video.top());
    }
    if (resolutionCode == 1 || resolutionCode == 2) mx = mx * 320 / 352;
    hit.markerX = uint16_t(mx);
    hit.markerY = uint16_t(my);
    return hit;
}
