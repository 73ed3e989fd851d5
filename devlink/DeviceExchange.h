#pragma once
// The pieces of a device exchange that the uploads share with SendCommand:
// they send more than a request on one connection and read only a header back.
#include <cstddef>
#include <cstdint>

class CBlockingSocket;

// Opens a stream connection to the device at g_strServerName on the port that
// SendCommand would use. False when the name is empty or does not resolve, or
// the connection fails; never throws. The caller closes the socket.
bool ConnectToDevice(CBlockingSocket& socket);

// Reads exactly `length` bytes within `seconds` as a whole; false on a time-out,
// a close or an error; never throws.
bool ReceiveDeviceBytes(CBlockingSocket& socket, uint8_t* buffer, size_t length, uint16_t seconds);

// Closes and cleans up `socket` on every way out of a scope.
class DeviceSocketCloser
{
public:
    explicit DeviceSocketCloser(CBlockingSocket& socket) : m_socket(socket) {}
    ~DeviceSocketCloser();
    DeviceSocketCloser(const DeviceSocketCloser&) = delete;
    DeviceSocketCloser& operator=(const DeviceSocketCloser&) = delete;

private:
    CBlockingSocket& m_socket;
};
