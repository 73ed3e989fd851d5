#include "devlink/FirmwareUpload.h"

#include "core/FirmwareFile.h"
#include "devlink/BlockingSocket.h"
#include "devlink/DeviceExchange.h"
#include "devlink/DeviceProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kSendSeconds = 5;
constexpr uint16_t kReplySeconds = 15;

// One chunk on one connection; true when the device accepted it.
bool SendChunk(uint8_t type, const uint8_t* chunk, uint32_t length, uint16_t index, uint16_t count)
{
    CBlockingSocket socket;
    DeviceSocketCloser closer(socket);
    if (!ConnectToDevice(socket)) return false;

    DeviceRequest request{};
    CompleteDeviceRequest(request, type);
    FormatUpgradeChunkPayload(request.bPayload, count, index, length, CalcCheckSum(chunk, length));
    try {
        socket.WriteAll(&request, sizeof request, kSendSeconds);
        if (length) socket.WriteAll(chunk, static_cast<int>(length), kSendSeconds);
    } catch (const CBlockingSocketException&) {
        return false;
    }
    // The header is read whole, however the device splits it.
    DeviceReplyHeader header;
    if (!ReceiveDeviceBytes(socket, reinterpret_cast<uint8_t*>(&header), sizeof header, kReplySeconds))
        return false;
    return std::memcmp(header.szKeyword, kDeviceReplyKeyword, sizeof kDeviceReplyKeyword) == 0 &&
           header.wStatus < kDeviceStatusRefused;
}

} // namespace

void FormatUpgradeChunkPayload(uint8_t* payload, uint16_t chunkCount, uint16_t chunkIndex, uint32_t length,
                               uint16_t checksum)
{
    std::memset(payload, 0, kDevicePayloadSize);
    char text[kDevicePayloadSize];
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
    while (left > 0) {
        const uint32_t n = std::min(left, kFirmwareChunkSize);
        if (!SendChunk(type, data + offset, n, index, chunkCount)) return 0;
        offset += n;
        left -= n;
        ++index;
    }
    return 1;
}
