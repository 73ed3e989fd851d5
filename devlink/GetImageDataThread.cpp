// Receive thread: one connection for the whole picture stream, read blindly
// into the socket ring; every way the stream fails is reported as a lost link.
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "devlink/BlockingSocket.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/Mailbox.h"
#include "devlink/StreamThreads.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/UiBridge.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>

namespace
{

constexpr uint32_t kReceiveChunk = 1400;
constexpr int kReceiveSeconds = 10;
constexpr int kSendSeconds = 5;
constexpr uint32_t kFreeSlotWaitMs = 100000;

void CloseSocket(CBlockingSocket& socket)
{
    try {
        socket.Close();
    } catch (const CBlockingSocketException&) {
        // the descriptor is released either way
    }
    socket.Cleanup();
}

// Every end of the thread leaves both flags clear.
void EndStream(CAppKernelObject& k, CBlockingSocket& socket, bool reportLost)
{
    CloseSocket(socket);
    k.f_LinkActive = 0;
    k.f_Receiving = 0;
    // A stopped thread has nobody to report to: the stopper restarts the pipeline.
    if (reportLost && !hx::CurrentThreadStopRequested()) PostMailboxCode(Connection_Lost_Message);
}

// Bytes already waiting are taken without the socket's readiness wait first:
// a stream that keeps up then costs one system call per receive, not two.
// Only an empty socket waits, with the receive time-out.
int ReceiveChunk(CBlockingSocket& socket, uint8_t* buffer)
{
    const ssize_t n = recv(socket.m_hSocket, buffer, kReceiveChunk, MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        throw CBlockingSocketException("Receive");
    return socket.Receive(buffer, static_cast<int>(kReceiveChunk), kReceiveSeconds);
}

CNetAddress StreamAddress()
{
    const std::string serverIP = ServerIPAddress();
    if (!serverIP.empty()) {
        CNetAddress address(serverIP.c_str(), g_wServerPort);
        // Text that is no dotted address would become the broadcast address.
        if (address.sin_addr.s_addr == INADDR_NONE) throw CBlockingSocketException("Connect");
        return address;
    }
    return CBlockingSocket::GetHostByName(LoginPeerIPAddress().c_str(), g_wServerPort);
}

} // namespace

void Get_Image_Data_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const hx::EventHandle start = k->h_StartToGetJpegImageEvent;
    if (!start || hx::WaitFor(start, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
    if (!hx::Sleep(30)) return;
    k->f_LinkActive = 1;

    // Taken now: the show thread's events are created after this thread starts.
    const hx::EventHandle notifyReset = k->h_NotifyGetJPEGImageThreadResetEvent;
    const hx::EventHandle notifyFeedBack = k->h_FeedBackForNotifyResetEvent;
    const hx::EventHandle end = k->h_EndofGetJpegImageEvent;
    const hx::SemaphoreHandle slotFree = k->h_ImageSocketBufferSemaphore;
    const hx::SemaphoreHandle slotFilled = k->h_ImageSocketBufferRelSemaphore;
    uint8_t* const ring = k->lpb_ImageSocketBuffer;
    const uint32_t slotSize = k->dw_ImageSocketBufferSize;
    const uint16_t slotCount = k->w_ImageSocketBufferCount;

    CBlockingSocket socket;
    if (!slotFree || !slotFilled || !ring || slotSize == 0 || slotCount == 0) {
        EndStream(*k, socket, true);
        return;
    }

    // Set-up: connect and send the stream request; no reply header follows.
    try {
        socket.Create(1);
        socket.Connect(StreamAddress());
        DeviceRequest request{};
        std::memset(request.bPayload, 0, sizeof request.bPayload);
        CompleteDeviceRequest(request, CMD_GET_IMAGE_STREAM);
        socket.WriteAll(&request, static_cast<int>(sizeof request), kSendSeconds);
    } catch (const CBlockingSocketException&) {
        EndStream(*k, socket, true);
        return;
    }

    if (notifyReset) notifyReset->Reset();
    if (k->h_FeedBackForResetEvent) k->h_FeedBackForResetEvent->Reset();
    // Whether the last stream was closed by the device says nothing about this one.
    k->f_StreamClosedByDevice = 0;
    if (k->h_StartToShowImageEvent) k->h_StartToShowImageEvent->Set();
    hx::InterlockedExchange(k->dw_StreamStartTick, hx::GetTickCount());
    hx::InterlockedExchange(k->dw_ReceivedBytes, 0);
    hx::InterlockedExchange(k->dw_ShownFrames, 0);

    uint8_t received[kReceiveChunk];
    uint32_t carryPos = 0, carryLength = 0;
    for (;;) {
        if (notifyReset && hx::WaitFor(notifyReset, 0) == hx::WAIT_SIGNALLED) {
            if (socket.m_hSocket != 0) shutdown(socket.m_hSocket, SHUT_RDWR);
            hx::Sleep(200);
            CloseSocket(socket);
            k->f_LinkActive = 0;
            k->f_Receiving = 0;
            if (notifyFeedBack) notifyFeedBack->Set();
            return;
        }

        const uint32_t woken = hx::WaitForAny({slotFree.get(), end.get()}, kFreeSlotWaitMs);
        if (woken == hx::WAIT_SIGNALLED + 1) {
            EndStream(*k, socket, false);
            return;
        }
        if (woken != hx::WAIT_SIGNALLED) {
            EndStream(*k, socket, true);
            return;
        }

        uint8_t* const slot = ring + static_cast<size_t>(k->w_ImageSocketWriteIndex) * slotSize;
        uint32_t fill = 0;
        if (carryLength > 0) {
            std::memcpy(slot, received + carryPos, carryLength);
            fill = carryLength;
            carryLength = 0;
        }
        try {
            while (fill < slotSize) {
                if (!k->f_Receiving) k->f_Receiving = 1;
                const int n = ReceiveChunk(socket, received);
                if (n <= 0) throw CBlockingSocketException("Receive");
                const uint32_t count = static_cast<uint32_t>(n);
                hx::InterlockedExchangeAdd(k->dw_ReceivedBytes, count);
                if (fill + count < slotSize) {
                    std::memcpy(slot + fill, received, count);
                    fill += count;
                } else {
                    const uint32_t take = slotSize - fill;
                    std::memcpy(slot + fill, received, take);
                    carryPos = take;
                    carryLength = count - take;
                    fill = slotSize;
                }
            }
        } catch (const CBlockingSocketException& e) {
            // Only a closed or broken connection counts as closed by the device.
            if (e.m_strMessage == "Receive" && !hx::CurrentThreadStopRequested())
                k->f_StreamClosedByDevice = 1;
            EndStream(*k, socket, true);
            return;
        }

        slotFilled->Release(1);
        k->w_ImageSocketWriteIndex = static_cast<uint16_t>((k->w_ImageSocketWriteIndex + 1) % slotCount);
    }
}
