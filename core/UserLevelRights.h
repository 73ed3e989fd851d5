#pragma once
// What each user level may use: one row per b_UserLevel. The window enables its
// buttons by it; key and pan-tilt-zoom commands send its priority.
#include <cstdint>

struct UserLevelRightsRecord {
    uint8_t b_Index;
    uint8_t b_Priority; // compared with 30 for the key-pad keys shown to priority 30 and above
    uint16_t w_Level;   // account level of the login reply
    uint32_t dw_NameId; // string id of the level's name
    uint32_t dw_ButtonCount;
    uint32_t dw_ButtonId[10];
    uint32_t dw_ButtonEnabled[10];
};
inline constexpr int kUserLevelCount = 4;
extern const UserLevelRightsRecord UserLevelRights[kUserLevelCount];

// 1 when row `userLevel` enables `controlId`; 0 for a control the row does not
// list and for a level outside the table (it gets no rights at all).
uint32_t UserLevelAllows(unsigned userLevel, uint32_t controlId);
// The priority of a level; a level outside the table has the lowest (GUEST's).
uint8_t UserLevelPriority(unsigned userLevel);
// The row of a login level (0, 500, 600, 550), or -1 for a level the table lacks.
int UserLevelOfLogin(uint16_t loginLevel);
