#pragma once
// The chunk upload of a firmware body (command 9): per chunk a request whose
// payload is "count;index;length;checksum", then the chunk bytes, then the
// device's reply header, each on a connection of its own.
#include <cstdint>
#include <string>

// Sends `length` bytes from `data` as chunks of at most 1400 bytes, the first
// with index `chunkIndex`, each naming `chunkCount`. 1 when the device accepted
// every chunk, 0 at the first failure (nothing is shown).
int SQSendUpgradeData(uint8_t type, const uint8_t* data, uint32_t length, uint16_t chunkIndex,
                      uint16_t chunkCount);

// The chunk payload text.
void FormatUpgradeChunkPayload(uint8_t* payload, uint16_t chunkCount, uint16_t chunkIndex, uint32_t length,
                               uint16_t checksum);

// The devices from this version on drop their picture stream during an upgrade
// and are logged in to again after it. A version text of another length counts
// as one of them.
bool IsNewerDeviceVersion(const std::string& deviceVersion);
