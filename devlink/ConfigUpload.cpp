/*
 * Sends one system-config section to the device and compares version strings. SQSendSystemConfig
 * finds the section's place in the config bytes and scrambles a copy. It sends the copy after a
 * request whose payload holds the scrambled copy's checksum, the section length and the first two
 * unscrambled bytes. It returns 0 without a kernel or for an unknown section, else
 * SendUploadRequest's result.
 */
#include "devlink/ConfigUpload.h"

#include "core/AppKernelObject.h"
#include "core/SystemConfig.h"
#include "devlink/DeviceProtocol.h"

#include <cstring>
#include <vector>

namespace
{

constexpr uint16_t kSectionSendSeconds = 5;
constexpr uint16_t kSectionReplySeconds = 5;

// Low byte first; 0x1234 is stored as 34 12.
void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

int SQSendSystemConfig(int section)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    SysCfgSectionPlace place{};
    if (!k || !SysCfgSectionOf(section, place)) return 0;

    const uint8_t* bytes = k->m_SystemConfig.bytes + place.offset;
    std::vector<uint8_t> scrambled(bytes, bytes + place.length);
    ScrambleConfigBytes(scrambled.data(), scrambled.size());

    DeviceRequest request{};
    PutLe16(request.bPayload + 0, CalcCheckSum(scrambled.data(), scrambled.size()));
    PutLe16(request.bPayload + 2, place.length);
    // The first word as it is before scrambling.
    std::memcpy(request.bPayload + 4, bytes, 2);
    return SendUploadRequest(CMD_SEND_CONFIG_SECTION, request, scrambled.data(), scrambled.size(),
                             kSectionSendSeconds, kSectionReplySeconds);
}

int CompareVersion(const std::string& first, const std::string& second)
{
    // Strings of any other length give -1.
    if (first.size() != 7 || second.size() != 7) return -1;
    for (size_t i = 0; i < 7; i += 2) {
        const auto a = static_cast<signed char>(first[i]);
        const auto b = static_cast<signed char>(second[i]);
        if (a < b) return 1;
        if (a > b) return 2;
    }
    return 0;
}
