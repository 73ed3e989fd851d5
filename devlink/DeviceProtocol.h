#pragma once
// The device's command protocol: one TCP connection per command, a 96-byte
// request out, a 14-byte reply header and the data it announces back. The
// device simulator includes this header so both sides share one layout.
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

// Request keyword, 11 characters and a terminator; the device must use the same.
inline constexpr char kDeviceRequestKeyword[] = "HXDEVICEREQ";
static_assert(sizeof(kDeviceRequestKeyword) == 12, "request keyword is 11 characters");

// Reply keyword, 7 characters and a terminator.
inline constexpr char kDeviceReplyKeyword[] = "KTR409Q";
static_assert(sizeof(kDeviceReplyKeyword) == 8, "reply keyword is 7 characters");

#pragma pack(push, 1)
// Integers little-endian.
struct DeviceRequest {
    char szKeyword[12];      // kDeviceRequestKeyword with its terminator
    uint32_t dwCommandType;  // 0 to 15
    uint8_t bSessionKey[16]; // b_SessionKey of the kernel object
    uint8_t bPayload[64];    // laid out per command type by the sender
};

struct DeviceReplyHeader {
    char szKeyword[8];  // kDeviceReplyKeyword with its terminator
    uint16_t wStatus;   // kDeviceStatusRefused and above: refused
    uint16_t wCheckSum; // CalcCheckSum over the data
    uint16_t wLength;   // data bytes that follow
};
#pragma pack(pop)

static_assert(sizeof(DeviceRequest) == 96, "DeviceRequest is 96 bytes on the wire");
static_assert(offsetof(DeviceRequest, dwCommandType) == 12);
static_assert(offsetof(DeviceRequest, bSessionKey) == 16);
static_assert(offsetof(DeviceRequest, bPayload) == 32);
static_assert(sizeof(DeviceReplyHeader) == 14, "DeviceReplyHeader is 14 bytes on the wire");
static_assert(offsetof(DeviceReplyHeader, wStatus) == 8);
static_assert(offsetof(DeviceReplyHeader, wCheckSum) == 10);
static_assert(offsetof(DeviceReplyHeader, wLength) == 12);

inline constexpr size_t kDeviceRequestSize = sizeof(DeviceRequest);
inline constexpr size_t kDeviceReplyHeaderSize = sizeof(DeviceReplyHeader);
inline constexpr size_t kDevicePayloadSize = sizeof(DeviceRequest::bPayload);

// Status bit of a refused command.
inline constexpr uint16_t kDeviceStatusRefused = 0x8000;
// Refusal statuses of the login command.
inline constexpr uint16_t kLoginStatusVersionError = 0xFFFE;
inline constexpr uint16_t kLoginStatusTooManyUsers = 0xFFFD;
inline constexpr uint16_t kLoginStatusFailed = 0xFFFC;

// w_LoginResult values.
inline constexpr uint16_t kLoginResultPending = 100;
inline constexpr uint16_t kLoginResultVersionError = 101;
inline constexpr uint16_t kLoginResultTooManyUsers = 102;
inline constexpr uint16_t kLoginResultFailed = 103;

// Command types.
inline constexpr uint8_t CMD_LOGIN = 0;
inline constexpr uint8_t CMD_GET_IMAGE_STREAM = 1;
inline constexpr uint8_t CMD_SELECT_CHANNEL = 2;
inline constexpr uint8_t CMD_SET_RESOLUTION = 3;
inline constexpr uint8_t CMD_SET_QUALITY = 4;
inline constexpr uint8_t CMD_SET_PICTURE_ADJUST = 5;
inline constexpr uint8_t CMD_GET_SYSTEM_CONFIG = 6;
inline constexpr uint8_t CMD_SEND_CONFIG_SECTION = 7;
inline constexpr uint8_t CMD_REBOOT = 8;
inline constexpr uint8_t CMD_SEND_UPGRADE_CHUNK = 9;
inline constexpr uint8_t CMD_GET_ONLINE_USERS = 10;
inline constexpr uint8_t CMD_CONTROL_KEY = 11;
inline constexpr uint8_t CMD_GET_PICTURE_ADJUST = 12;
inline constexpr uint8_t CMD_RESERVED_13 = 13; // never sent
inline constexpr uint8_t CMD_RESERVED_14 = 14; // never sent
inline constexpr uint8_t CMD_GET_TELEPHONE_PEER = 15;

// Types whose reply data is checked against the header's checksum.
constexpr bool CommandHasCheckedReply(uint8_t type)
{
    return type == CMD_GET_SYSTEM_CONFIG || type == CMD_GET_ONLINE_USERS || type == CMD_GET_PICTURE_ADJUST ||
           type == CMD_GET_TELEPHONE_PEER;
}

// w_LoginResult after a refusal `status` (>= kDeviceStatusRefused) of command `type`.
constexpr uint16_t RefusalLoginResult(uint8_t type, uint16_t status)
{
    if (type != CMD_LOGIN) return kLoginResultPending;
    switch (status) {
    case kLoginStatusVersionError:
        return kLoginResultVersionError;
    case kLoginStatusTooManyUsers:
        return kLoginResultTooManyUsers;
    case kLoginStatusFailed:
        return kLoginResultFailed;
    default:
        return kLoginResultPending;
    }
}

// Internet checksum (RFC 1071) with its two bytes swapped, so that stored
// little-endian it lies in network byte order. "abc" gives 0x9D3B, nothing 0xFFFF.
uint16_t CalcCheckSum(const uint8_t* data, size_t length);

// The device's address from g_strServerName with `port`, as every sender finds
// it: dotted text taken as it stands (invalid text gives INADDR_NONE), a host
// name looked up. False when a host name does not resolve.
bool ResolveDeviceAddress(sockaddr_in& address, uint16_t port);

// Fills offsets 0 to 31 of `request`: keyword, type and the kernel's session key
// (zeros when no kernel object exists).
void CompleteDeviceRequest(DeviceRequest& request, uint8_t type);

// One exchange with the device at g_strServerName. `request` is a 96-byte
// DeviceRequest with its payload filled; offsets 0 to 31 are completed here.
// `reply` holds `replyCapacity` bytes; a reply announcing more fails before any
// data is read. `replyLength` receives the data count and stays untouched when
// the reply has no data. The connect is bounded by the socket's connect time-out,
// the header and the data by `receiveSeconds` each as a whole (not per piece).
// Every exit closes the connection. Returns 1 on success, 0 on any failure.
int SendCommand(uint8_t type, uint8_t* request, uint32_t requestLength, uint8_t* reply, uint32_t* replyLength,
                uint16_t sendSeconds, uint16_t receiveSeconds, int showErrors, size_t replyCapacity);

// A command with a cleared payload whose reply must be exactly `size` bytes:
// received into a buffer of its own and copied to `out` only when whole and
// checked, so a failure leaves `out` as it was (5 s to send, 10 s to receive).
bool FetchWholeReply(uint8_t type, uint8_t* out, uint32_t size);

// Sends the request and closes without reading; 1 when it was sent. The reply
// arguments and the receive wait are accepted and not used.
int SendCommandNoReply(uint8_t type, uint8_t* request, uint32_t requestLength, uint8_t* reply,
                       uint32_t* replyLength, uint16_t sendSeconds, uint16_t receiveSeconds);

// An upload: the request, then `length` bytes of `data` on the same connection,
// and only a reply header back, read whole within `receiveSeconds`. Offsets 0 to
// 31 of `request` are completed here. 1 when the device accepted (keyword and a
// status below kDeviceStatusRefused), 0 on any failure; every exit closes.
int SendUploadRequest(uint8_t type, DeviceRequest& request, const uint8_t* data, size_t length,
                      uint16_t sendSeconds, uint16_t receiveSeconds);
