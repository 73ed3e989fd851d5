/*
 * Holds the fixed table of four user-level rows and three look-ups over it that share no other
 * state. UserLevelOfLogin maps a login reply's account level to a row index, and that index then
 * answers UserLevelAllows for each control and UserLevelPriority for commands. Every row lists the
 * same ten controls in the same order, so only the enabled flags differ from level to level.
 */
#include "core/UserLevelRights.h"

#include "core/MainControlIds.h"

namespace
{
using namespace MainControl;
} // namespace

// clang-format off
const UserLevelRightsRecord UserLevelRights[kUserLevelCount] = {
    {0, 60, 0, 3011, 10, {Connect, Resolution, Quality, Vq, Snapshot, Record, SysConfig, PanelOpen, PanelClose, Power},
                         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {1, 40, 500, 8332, 10, {Connect, Resolution, Quality, Vq, Snapshot, Record, SysConfig, PanelOpen, PanelClose, Power},
                           {1, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
    {2, 4, 600, 3013, 10, {Connect, Resolution, Quality, Vq, Snapshot, Record, SysConfig, PanelOpen, PanelClose, Power},
                          {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 20, 550, 3012, 10, {Connect, Resolution, Quality, Vq, Snapshot, Record, SysConfig, PanelOpen, PanelClose, Power},
                           {1, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
};
// clang-format on

uint32_t UserLevelAllows(unsigned userLevel, uint32_t controlId)
{
    if (userLevel >= unsigned(kUserLevelCount)) return 0;
    const UserLevelRightsRecord& row = UserLevelRights[userLevel];
    // A linear scan over dw_ButtonCount entries where the first match wins; for example, level 1
    // with Vq, the fourth entry, returns 0.
    for (uint32_t i = 0; i < row.dw_ButtonCount; ++i)
        if (row.dw_ButtonId[i] == controlId) return row.dw_ButtonEnabled[i];
    return 0;
}

uint8_t UserLevelPriority(unsigned userLevel)
{
    // Row 2 has the lowest priority in the table, 4, which is why it is the fallback.
    return userLevel < unsigned(kUserLevelCount) ? UserLevelRights[userLevel].b_Priority
                                                 : UserLevelRights[2].b_Priority;
}

int UserLevelOfLogin(uint16_t loginLevel)
{
    for (const UserLevelRightsRecord& row : UserLevelRights)
        if (row.w_Level == loginLevel) return row.b_Index;
    return -1;
}
