/*
 * Turns a control-file key into the 64-byte payload of command 11 and sends it. When key byte 0 is
 * a placeholder, it picks the layout: code A picks one of two counted commands, code 3 a
 * free-length command, and anything else sends the whole key as one counted command. PayloadWriter
 * appends after the reserved count byte, keeps a running sum for the checksum code and fills
 * placeholders from the ControlKeyFill that SendControlKeyCommand builds from the kernel object.
 */
#include "devlink/ControlKeyCommand.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "core/UserLevelRights.h"
#include "devlink/DeviceProtocol.h"
#include "platform/MessageBox.h"

#include <cstring>

namespace
{

// Placeholder codes.
constexpr uint8_t kCodeDeviceId = 0xD;
constexpr uint8_t kCodeRank = 1;
constexpr uint8_t kCodeCheckSum = 2;
constexpr uint8_t kCodeLayoutB = 3;
constexpr uint8_t kCodeCopy = 4;
constexpr uint8_t kCodeCopyAndEnd = 5;
constexpr uint8_t kCodeLayoutA = 0xA;
constexpr uint8_t kCodePtzNumber = 0xB;

constexpr uint8_t kCommandEnd = 0x32;
constexpr uint8_t kLayoutASeparator = 10;

class PayloadWriter
{
public:
    PayloadWriter(const CtrlFileKey& key, const ControlKeyFill& fill, uint8_t* payload)
        : m_key(key), m_fill(fill), m_payload(payload)
    {
    }

    // Only the first 32 key bytes can be placeholders, bit i of placeholderMask marking byte i.
    bool IsPlaceholder(size_t i) const { return i < 32 && (m_key.placeholderMask >> i & 1u); }

    // Appends one byte; false when the payload is full.
    bool Place(uint8_t v)
    {
        // At most 63 bytes follow the count byte; a false here makes every caller clear the
        // payload and return 0.
        if (m_used >= kControlKeyPayloadSize) return false;
        m_payload[m_used++] = v;
        m_sum = uint16_t(m_sum + v);
        return true;
    }

    // Appends key byte i, its placeholder filled.
    bool PlaceKeyByte(size_t i, bool layoutB)
    {
        uint8_t b = m_key.bytes[i];
        if (!IsPlaceholder(i)) return Place(b);
        switch (b) {
        case kCodeDeviceId:
            return Place(m_fill.deviceId);
        case kCodeRank:
            return Place(m_fill.rank);
        case kCodeCheckSum:
            // The low 8 bits of the sum of payload bytes 1 up to here; after 0x90 and 0x85 it
            // places 0x15.
            return Place(uint8_t(m_sum));
        case kCodePtzNumber:
            return Place(m_fill.ptzNumber);
        default:
            if (layoutB) return Place(0);
            // Layouts A and C fill any other code with the owner's parameter at index b & 15, or 0
            // without an owner.
            return Place(m_key.owner ? m_key.owner->parameters[b & 15] : 0);
        }
    }

    void SetFirst(uint8_t v) { m_payload[0] = v; }
    size_t Used() const { return m_used; }

private:
    const CtrlFileKey& m_key;
    const ControlKeyFill& m_fill;
    uint8_t* m_payload;
    size_t m_used = 1; // byte 0 is the count, outside the sum
    uint16_t m_sum = 0;
};

// Payload bytes 1 to n from key bytes [from, from + n), then the repeat byte and
// the end byte. A command that runs past the key ends with the key's bytes, and
// byte 0 counts what was placed.
size_t FillCounted(PayloadWriter& w, const CtrlFileKey& key, const ControlKeyFill& fill, size_t from,
                   size_t n)
{
    size_t end = from + n < key.count ? from + n : key.count;
    for (size_t i = from; i < end; ++i)
        if (!w.PlaceKeyByte(i, false)) return 0;
    w.SetFirst(uint8_t(end > from ? end - from : 0));
    if (!w.Place(fill.repeat) || !w.Place(kCommandEnd)) return 0;
    return w.Used();
}

} // namespace

size_t BuildControlKeyPayload(const CtrlFileKey& key, const ControlKeyFill& fill,
                              uint8_t (&payload)[kControlKeyPayloadSize])
{
    std::memset(payload, 0, sizeof payload);
    if (key.count == 0 || !key.bytes) return 0;
    PayloadWriter w(key, fill, payload);
    const uint8_t* b = key.bytes;
    const size_t n = key.count;
    const bool selector = w.IsPlaceholder(0);

    if (selector && b[0] == kCodeLayoutA) {
        // Two commands, each a count and its bytes, the second after the next byte of value 10.
        size_t second = n;
        for (size_t i = 1; i < n; ++i) {
            if (b[i] == kLayoutASeparator) {
                second = i + 1;
                break;
            }
        }
        // With the trigger on, the command starts at key byte 1, else after the separator: bytes
        // A,2,x,y,10,1,z give [2,x,y,repeat,0x32] when on and [1,z,repeat,0x32] when off. With no
        // separator and the trigger off, the payload is just 0, repeat and the end byte.
        size_t start = fill.remoteTriggerOn ? 1 : second;
        size_t m = start < n ? b[start] : 0;
        size_t used = FillCounted(w, key, fill, start + 1, m);
        if (!used) std::memset(payload, 0, sizeof payload);
        return used;
    }

    if (selector && b[0] == kCodeLayoutB) {
        // Free length: ends before a zero byte beyond the position key byte 1 gives, or after a code 5.
        const size_t limit = n > 1 ? b[1] : 0;
        w.SetFirst(uint8_t(limit));
        for (size_t i = 2; i < n; ++i) {
            if (b[i] == 0 && i > limit) break;
            // A copy code places the next key byte raw and skips it; code 5 also ends the command,
            // and a copy code as the last key byte places nothing.
            if (w.IsPlaceholder(i) && (b[i] == kCodeCopy || b[i] == kCodeCopyAndEnd)) {
                if (i + 1 >= n) break;
                if (!w.Place(b[i + 1])) {
                    std::memset(payload, 0, sizeof payload);
                    return 0;
                }
                if (b[i++] == kCodeCopyAndEnd) break;
                continue;
            }
            if (!w.PlaceKeyByte(i, true)) {
                std::memset(payload, 0, sizeof payload);
                return 0;
            }
        }
        return w.Used();
    }

    // The whole key, byte 0 included: 5 key bytes give count 5, the 5 bytes, repeat and 0x32, so 8
    // bytes are used.
    size_t used = FillCounted(w, key, fill, 0, n);
    if (!used) std::memset(payload, 0, sizeof payload);
    return used;
}

uint8_t UserLevelRank(uint8_t userLevel)
{
    return UserLevelPriority(userLevel);
}

int SendControlKeyCommand(const CtrlFileKey& key, uint8_t deviceId, uint8_t repeat)
{
    ControlKeyFill fill;
    fill.deviceId = deviceId;
    fill.repeat = repeat;
    fill.rank = UserLevelRank(0xFF);
    if (CAppKernelObject* k = g_lpAppKernelObject) {
        const int channel = k->b_SelectedChannel == 1 ? 0 : 1;
        fill.rank = UserLevelRank(k->b_UserLevel);
        fill.ptzNumber = k->b_PtzNumber[channel];
        fill.remoteTriggerOn = k->f_RemoteTriggerOn != 0;
    }

    DeviceRequest request{};
    if (BuildControlKeyPayload(key, fill, request.bPayload) == 0) {
        hx::ShowMessage(Msg::CommandNotSupported);
        return 0;
    }
    // No reply buffer and a capacity of 0, so a reply that announces data counts as a failure.
    if (!SendCommand(CMD_CONTROL_KEY, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr, nullptr,
                     5, 5, 0, 0)) {
        hx::ShowMessage(Msg::SendCommandFailed);
        return 0;
    }
    return 1;
}
