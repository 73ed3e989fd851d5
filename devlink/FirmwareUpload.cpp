/*
 * Uploads a firmware body as numbered chunks, each on its own connection through
 * SendUploadRequest, with a payload text naming the count, index, length and checksum. It also
 * decides from a device's version text whether the device counts as a newer one.
 */
#include "devlink/FirmwareUpload.h"

#include "core/FirmwareFile.h"
#include "devlink/ConfigUpload.h"
#include "devlink/DeviceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint16_t kSendSeconds = 5;
constexpr char kNewerDeviceVersion[] = "1.0.5.5";
constexpr uint16_t kReplySeconds = 15;

// One chunk on one connection; true when the device accepted it. The reply
// header is read whole, however the device splits it.
bool SendChunk(uint8_t type, const uint8_t* chunk, uint32_t length, uint16_t index, uint16_t count)
{
    DeviceRequest request{};
    FormatUpgradeChunkPayload(request.bPayload, count, index, length, CalcCheckSum(chunk, length));
    return SendUploadRequest(type, request, chunk, length, kSendSeconds, kReplySeconds) == 1;
}

} // namespace

bool IsNewerDeviceVersion(const std::string& deviceVersion)
{
    // CompareVersion gives 2 only when the fixed text is newer, so an equal, newer or wrongly
    // sized (-1) version all count.
    return CompareVersion(kNewerDeviceVersion, deviceVersion) != 2;
}

void FormatUpgradeChunkPayload(uint8_t* payload, uint16_t chunkCount, uint16_t chunkIndex, uint32_t length,
                               uint16_t checksum)
{
    std::memset(payload, 0, kDevicePayloadSize);
    char text[kDevicePayloadSize];
    // Count 3, index 0, length 1400 and checksum 0x1234 give "3;0;1400;4660", the checksum in
    // decimal.
    const int n = std::snprintf(text, sizeof text, "%d;%d;%d;%d", int(chunkCount), int(chunkIndex),
                                int(length), int(checksum));
    if (n > 0) std::memcpy(payload, text, std::min<size_t>(size_t(n), kDevicePayloadSize - 1));
}

int SQSendUpgradeData(uint8_t type, const uint8_t* data, uint32_t length, uint16_t chunkIndex,
                      uint16_t chunkCount)
{
    if (!data && length) return 0;
    uint32_t left = length;
    uint32_t offset = 0;
    uint16_t index = chunkIndex;
    // A zero length sends nothing and returns 1; indexes rise by one per chunk.
    while (left > 0) {
        const uint32_t n = std::min(left, kFirmwareChunkSize);
        if (!SendChunk(type, data + offset, n, index, chunkCount)) return 0;
        offset += n;
        left -= n;
        ++index;
    }
    return 1;
}
