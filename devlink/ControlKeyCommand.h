#pragma once
// Key-pad keys to the device: a control-file key's bytes, its placeholders
// filled, sent as command 11.
#include "core/CtrlFile.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kControlKeyPayloadSize = 64;

// What a key's placeholders are filled with when it is sent.
struct ControlKeyFill {
    uint8_t deviceId = 0;         // code D: the channel's peripheral id
    uint8_t repeat = 1;           // after the command in layouts A and C
    uint8_t rank = 0;             // code 1: control priority of the user level
    uint8_t ptzNumber = 1;        // code B: pan-tilt-zoom unit of the channel
    bool remoteTriggerOn = false; // layout A: the first command when set, else the second
};

// Builds the command-11 payload of `key` into `payload`, cleared first. Returns
// the bytes used, or 0 when the key has no command or its command would not
// fit the payload.
size_t BuildControlKeyPayload(const CtrlFileKey& key, const ControlKeyFill& fill,
                              uint8_t (&payload)[kControlKeyPayloadSize]);

// Control priority of user level `userLevel` (b_UserLevel, 0-3). An unknown
// level gets the lowest.
uint8_t UserLevelRank(uint8_t userLevel);

// Sends `key` (a key or the POWER key of a control-file record) to the device,
// filled for the current channel and the logged-in user. TRUE when the device
// accepted it; else FALSE after message 4084 (no command, or too long) or 4065.
int SendControlKeyCommand(const CtrlFileKey& key, uint8_t deviceId, uint8_t repeat);
