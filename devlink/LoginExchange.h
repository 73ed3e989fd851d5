#pragma once
// The login exchange (command 0): the payload the client sends, the reply the
// device gives and how that reply lands in the kernel object.
#include "devlink/DeviceProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The login version the payload starts with.
inline constexpr char g_strLoginVersion[] = "1.0.0.1";

// Capacity of the login reply buffer.
inline constexpr size_t kLoginReplyCapacity = 64;

// Clears the request's 64-byte payload and writes "%s;%s;%s;%d;%d;%d" of the
// login version, g_strUserName, g_strPassword, b_SelectedChannel, b_ImageQuality
// and the resolution code (g_iImageResolution, anything but 1 or 2 becoming 2 and
// stored back). False, with the payload left cleared, when the text would not
// fit in 64 bytes or the user name or password holds ';' (it would shift the
// fields the device reads).
bool FormatLoginPayload(DeviceRequest& request);

// The fields of a login reply. The reply is a session key and a text of five
// integers at its start, and a tail found from its end whose layout depends on
// whether "TYPE" occurs in it.
struct LoginReply {
    uint8_t bSessionKey[15] = {};
    int32_t iLevel = 0;
    int32_t iChannelDevice[2] = {};
    int32_t iChannelDeviceID[2] = {};
    bool fLongTail = false;
    std::string strDeviceVersion;   // at most 7 characters
    uint32_t dwLifeTimeMinutes = 0; // 0xFFFFFFFF: unlimited
    uint8_t bMAC4 = 0;
    uint8_t bMAC5 = 0;
    uint8_t bDeviceTypeCode = 0;
    char cVideoStandard = 0; // long tail only
};

// Parses `length` bytes of reply data. Nothing when the reply is too short for
// its tail, the text at offset 16 does not hold five integers each followed by
// ';' before the tail begins, or the level does not fit 16 bits.
std::optional<LoginReply> ParseLoginReply(const uint8_t* data, size_t length);

// The account life time in seconds: unlimited stays unlimited, and so does a
// count of minutes too large for 32 bits of seconds.
uint32_t LifeTimeSeconds(uint32_t minutes);

// What a device type code from the login reply becomes.
struct DeviceTypeMapping {
    uint8_t bDeviceType; // the kernel's b_DeviceType
    int iRecordIndex;    // device-type row both channels use, -1: the reply's indexes stay
};
DeviceTypeMapping MapDeviceTypeCode(uint8_t code);

// Stores a login reply into the kernel object: session key (15 bytes), level,
// channel devices and ids, version, life time (one atomic exchange), MAC bytes,
// device type, video standard; then w_LoginResult = w_LoginLevel. A reply that
// does not parse changes nothing and gives false; the caller then counts the
// login as failed.
bool ApplyLoginReply(const uint8_t* data, uint32_t length);

// The first login, run on h_LoginThread while the connecting dialog shows.
// Writes w_LoginResult (100 unless the device answered) and the kernel fields,
// and sets h_FinishLoginEvent on every path. The parameter is not used.
uint32_t sendLoginControlCommand(void* lpParameter = nullptr);

// The message the login loop shows for a w_LoginResult, 0 for a success level.
uint32_t LoginResultMessageId(uint16_t loginResult);
