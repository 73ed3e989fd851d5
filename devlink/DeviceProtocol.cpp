#include "devlink/DeviceProtocol.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/Utility.h"
#include "devlink/BlockingSocket.h"
#include "platform/Clock.h"
#include "platform/Poll.h"
#include "platform/Sync.h"

#include <arpa/inet.h>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

// Requests and reply headers are read and written as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the wire formats are little-endian");

namespace
{

constexpr char kTextConnectFailed[] = "Create connection is time out";
constexpr char kTextSendFailed[] = "Send login command is failed";
constexpr char kTextStatusFailed[] = "receive command status is failed";
constexpr char kTextDataFailed[] = "receive command data is failed";

// Closes on every way out of an exchange; Close may throw, Cleanup never does.
class SocketCloser
{
public:
    explicit SocketCloser(CBlockingSocket& socket) : m_socket(socket) {}
    ~SocketCloser()
    {
        try {
            m_socket.Close();
        } catch (const CBlockingSocketException&) {
        }
        m_socket.Cleanup();
    }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    CBlockingSocket& m_socket;
};

// Only a login asked to show its failures puts them in the status line.
void ShowFailure(uint8_t type, int showErrors, const char* text)
{
    if (showErrors != 1 || type != CMD_LOGIN || !g_lpAppKernelObject) return;
    if (CMainDialogLink* dialog = g_lpAppKernelObject->lp_MainDialog.load()) dialog->ShowStatusText(text);
}

uint16_t CurrentPort()
{
    return g_bPortChangePending ? g_wPortNumber : g_wServerPort;
}

bool DeviceAddress(CNetAddress& address)
{
    return ResolveDeviceAddress(address, CurrentPort());
}

// The login's spreading pause; false when the worker was asked to stop.
bool LoginPause()
{
    return hx::Sleep(hx::GetTickCount() % 500);
}

// Reads exactly `length` bytes, each read asking for the rest. The whole read
// is bounded by `seconds`, not each piece, so a peer that trickles one byte at
// a time cannot hold the caller longer than the wait it was given.
bool ReceiveExactly(CBlockingSocket& socket, uint8_t* buffer, size_t length, uint16_t seconds)
{
    const uint64_t deadline = hx::Clock::NowMs() + static_cast<uint64_t>(seconds) * 1000;
    size_t received = 0;
    while (received < length) {
        const uint64_t now = hx::Clock::NowMs();
        const uint32_t left = deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
        if (hx::WaitSocket(socket.m_hSocket, false, left) != hx::PollResult::Ready) return false;
        // Ready now, so Receive returns at once with data, or throws when the peer closed.
        const int n = socket.Receive(buffer + received, static_cast<int>(length - received), seconds);
        if (n <= 0) return false;
        received += static_cast<size_t>(n);
    }
    return true;
}

// The 14-byte reply header, whole within `seconds`; false on a time-out or a closed connection.
bool ReceiveReplyHeader(CBlockingSocket& socket, DeviceReplyHeader& header, uint16_t seconds)
{
    try {
        return ReceiveExactly(socket, reinterpret_cast<uint8_t*>(&header), sizeof header, seconds);
    } catch (const CBlockingSocketException&) {
        return false;
    }
}

// Opens the connection for an exchange: the address, a stream socket and the
// connect, which the socket bounds by its connect time-out. False, with nothing
// to show, when the name does not resolve; throws when the connection fails.
bool OpenExchange(CBlockingSocket& socket, CNetAddress& address, uint8_t type, bool pauses)
{
    if (!DeviceAddress(address)) return false;
    if (pauses && type == CMD_LOGIN && !LoginPause()) return false;
    socket.Create(1);
    // Dotted text that is no address ("10..1") fails as a connect that reaches
    // nothing, so the user sees why; it is never aimed at the broadcast address.
    if (address.sin_addr.s_addr == INADDR_NONE) throw CBlockingSocketException("Connect");
    socket.Connect(address);
    return true;
}

std::string DottedAddress(const CNetAddress& address)
{
    const uint32_t a = ntohl(address.sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                  a & 0xFF);
    return text;
}

} // namespace

bool ResolveDeviceAddress(sockaddr_in& address, uint16_t port)
{
    try {
        if (JudgeIsServerNameOrIPAddress(g_strServerName) == 2)
            static_cast<sockaddr_in&>(address) = CNetAddress(g_strServerName.c_str(), port);
        else
            static_cast<sockaddr_in&>(address) =
                CBlockingSocket::GetHostByName(g_strServerName.c_str(), port);
        return true;
    } catch (const CBlockingSocketException&) {
        return false;
    }
}

uint16_t CalcCheckSum(const uint8_t* data, size_t length)
{
    // Wider than the 32 bits a 16-bit length needs, so a longer block cannot
    // overflow; for any block the wire allows the result is the same.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
    if (i < length) sum += static_cast<uint32_t>(data[i]) << 8;
    while (sum >> 16)
        sum = (sum >> 16) + (sum & 0xFFFF);
    const uint16_t checksum = static_cast<uint16_t>(~sum & 0xFFFF);
    return static_cast<uint16_t>(checksum << 8 | checksum >> 8);
}

void CompleteDeviceRequest(DeviceRequest& request, uint8_t type)
{
    std::memset(&request, 0, offsetof(DeviceRequest, bSessionKey));
    std::memcpy(request.szKeyword, kDeviceRequestKeyword, sizeof kDeviceRequestKeyword);
    // Little-endian on the wire, as on this machine.
    const uint32_t commandType = type;
    std::memcpy(&request.dwCommandType, &commandType, sizeof commandType);
    if (g_lpAppKernelObject)
        std::memcpy(request.bSessionKey, g_lpAppKernelObject->b_SessionKey, sizeof request.bSessionKey);
    else
        std::memset(request.bSessionKey, 0, sizeof request.bSessionKey);
}

int SendCommand(uint8_t type, uint8_t* request, uint32_t requestLength, uint8_t* reply, uint32_t* replyLength,
                uint16_t sendSeconds, uint16_t receiveSeconds, int showErrors, size_t replyCapacity)
{
    if (g_strServerName.empty()) return 0;
    if (!request || requestLength < kDeviceRequestSize) return 0;

    CBlockingSocket socket;
    SocketCloser closer(socket);
    CNetAddress address;

    try {
        if (!OpenExchange(socket, address, type, true)) return 0;
    } catch (const CBlockingSocketException&) {
        ShowFailure(type, showErrors, kTextConnectFailed);
        return 0;
    }

    CompleteDeviceRequest(*reinterpret_cast<DeviceRequest*>(request), type);
    if (type == CMD_LOGIN && !LoginPause()) return 0;

    try {
        socket.Write(request, static_cast<int>(requestLength), sendSeconds);
    } catch (const CBlockingSocketException&) {
        ShowFailure(type, showErrors, kTextSendFailed);
        return 0;
    }

    DeviceReplyHeader header;
    if (!ReceiveReplyHeader(socket, header, receiveSeconds)) {
        ShowFailure(type, showErrors, kTextStatusFailed);
        return 0;
    }

    if (std::memcmp(header.szKeyword, kDeviceReplyKeyword, sizeof kDeviceReplyKeyword) != 0) return 0;

    if (header.wStatus >= kDeviceStatusRefused) {
        if (g_lpAppKernelObject)
            g_lpAppKernelObject->w_LoginResult = RefusalLoginResult(type, header.wStatus);
        return 0;
    }

    if (header.wLength != 0) {
        if (!reply || !replyLength) return 0;
        // Refused before reading, so the caller's buffer is never written past its end.
        if (header.wLength > replyCapacity) return 0;
        bool dataIn = false;
        try {
            dataIn = ReceiveExactly(socket, reply, header.wLength, receiveSeconds);
        } catch (const CBlockingSocketException&) {
        }
        if (!dataIn) {
            ShowFailure(type, showErrors, kTextDataFailed);
            return 0;
        }
        *replyLength = header.wLength;
        if (CommandHasCheckedReply(type) && CalcCheckSum(reply, header.wLength) != header.wCheckSum) return 0;
    }

    if (type == CMD_LOGIN) {
        SetLoginAddress(DottedAddress(address));
    }
    return 1;
}

int SendCommandNoReply(uint8_t type, uint8_t* request, uint32_t requestLength, uint8_t*, uint32_t*,
                       uint16_t sendSeconds, uint16_t)
{
    if (g_strServerName.empty()) return 0;
    if (!request || requestLength < kDeviceRequestSize) return 0;

    CBlockingSocket socket;
    SocketCloser closer(socket);
    CNetAddress address;
    try {
        if (!OpenExchange(socket, address, type, false)) return 0;
        CompleteDeviceRequest(*reinterpret_cast<DeviceRequest*>(request), type);
        socket.Write(request, static_cast<int>(requestLength), sendSeconds);
    } catch (const CBlockingSocketException&) {
        return 0;
    }
    return 1;
}

int SendUploadRequest(uint8_t type, DeviceRequest& request, const uint8_t* data, size_t length,
                      uint16_t sendSeconds, uint16_t receiveSeconds)
{
    if (g_strServerName.empty()) return 0;
    if (length > 0 && !data) return 0;

    CBlockingSocket socket;
    SocketCloser closer(socket);
    CNetAddress address;
    try {
        if (!OpenExchange(socket, address, type, false)) return 0;
        CompleteDeviceRequest(request, type);
        socket.WriteAll(&request, static_cast<int>(sizeof request), sendSeconds);
        if (length > 0) socket.WriteAll(data, static_cast<int>(length), sendSeconds);
    } catch (const CBlockingSocketException&) {
        return 0;
    }

    DeviceReplyHeader header;
    if (!ReceiveReplyHeader(socket, header, receiveSeconds)) return 0;
    if (std::memcmp(header.szKeyword, kDeviceReplyKeyword, sizeof kDeviceReplyKeyword) != 0) return 0;
    return header.wStatus < kDeviceStatusRefused ? 1 : 0;
}

bool FetchWholeReply(uint8_t type, uint8_t* out, uint32_t size)
{
    std::vector<uint8_t> reply(size);
    DeviceRequest request{};
    uint32_t length = 0;
    if (!SendCommand(type, reinterpret_cast<uint8_t*>(&request), sizeof request, reply.data(), &length, 5, 10,
                     0, size))
        return false;
    if (length != size) return false;
    std::memcpy(out, reply.data(), size);
    return true;
}
