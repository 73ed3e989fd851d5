#pragma once
// The intercom rendezvous: both clients introduce themselves to the device by
// UDP from fresh local ports, wait for its ready flag, ask it for both sides'
// addresses (command 15), open the path with one datagram and leave a hand-off
// file for the intercom program.
#include <cstdint>
#include <functional>
#include <string>

// Waits of one second before a side that the device never readies gives up;
// the called operator has as long to take the call.
inline constexpr int kTelephoneWaitLimit = 15;

// Started idle. A start (state 1, role and keys set) or the device's ready
// (state 3) set h_StartTelephoneFunEvent; h_EndofTelephoneFunEvent ends it.
void Telephone_Handle_Thread();

// The thread's two steps, run after its start event: the introductions of
// the own role (state 1) and the completion (state 3). `localAddress` is
// g_strLocalIPAddress as an address in network order.
void TelephoneStartSide(uint32_t localAddress);
void TelephoneComplete(uint32_t localAddress);
uint32_t TelephoneLocalAddress();

// The command-15 reply can be used: exactly 116 bytes, and every address it
// names unicast and every port non-zero.
bool PeerRecordUsable(const uint8_t* record, uint32_t length);

// Where hand-off files go, ending in '/': $XDG_RUNTIME_DIR when it is a folder
// of this user that no one else may enter, else "halvex-<uid>" under the
// temporary folder, made so. Empty when neither is to be had.
std::string IntercomHandoffFolder();
// "<folder><role>R<calling>To<called>At<tick>", each address as 8 hex digits
// with its first octet lowest.
std::string IntercomHandoffName(const std::string& folder, uint8_t role, const uint8_t* record,
                                uint32_t tick);
// Creates the file anew (never over an existing file, never through a link),
// mode 0600, and writes its 120 bytes. False on any failure, nothing left.
bool WriteIntercomHandoff(const std::string& path, uint8_t role, const uint8_t* record);

// Starts "Ombrafon" of the program folder with the last hand-off file's path
// as its one argument, in a process group of its own; false when it cannot.
bool StartIntercomProgram();

// Local ports come from 50000 + tick % 10000 unless a test installs its own
// chooser (nullptr puts the tick back).
using IntercomPortChooser = std::function<uint16_t()>;
void SetIntercomPortChooser(IntercomPortChooser chooser);
