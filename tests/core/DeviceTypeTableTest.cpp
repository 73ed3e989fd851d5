// The device-type table: each record's name, trailer flags and which keys it
// has with which flags, written out here on their own so that a slip in the
// table's compact descriptions shows.
#include "core/DeviceTypeTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Keys first through last, both included, so {44, 58} covers 15 keys.
struct KeyRange {
    int first, last;
};

// Keys that carry the same w_Flags.
struct KeyGroup {
    uint16_t flags;
    std::vector<KeyRange> keys;
};

// One expected record: its name, its dw_Flags trailer flags, and its keys grouped by w_Flags
// value.
struct RecordRow {
    const char* name;
    uint32_t flags;
    std::vector<KeyGroup> groups; // every other key has w_Flags 0
};

// Key groups that two rows each share, written once and used in both.
const std::vector<KeyGroup> kFourChannelDvr = {
    {0x3, {{0, 3}, {34, 35}}}, {0x7, {{42, 42}, {44, 58}}}, {0x10b, {{59, 59}}}};
const std::vector<KeyGroup> kNineChannelDmr = {
    {0x3, {{0, 8}, {18, 19}, {21, 21}}}, {0x7, {{42, 44}, {46, 58}}}, {0x10b, {{59, 59}}}};
const std::vector<KeyGroup> kSixteenChannelDmr = {
    {0x3, {{0, 15}, {18, 21}}}, {0x7, {{42, 44}, {46, 58}}}, {0x10b, {{59, 59}}}};
const std::vector<KeyGroup> kPtzSlave = {{0x3, {{0, 15}, {24, 24}, {30, 33}, {62, 63}}},
                                         {0x7, {{46, 46}, {54, 58}, {64, 65}}},
                                         {0x10b, {{59, 60}}}};

// Order matters: row r is compared with record r, so inserting a row shifts every later
// comparison.
const RecordRow kRows[kDeviceTypeCount] = {
    {"CAMERA", 3, {}},
    {"1CH DVR", 1, {{0x7, {{45, 58}}}, {0x10b, {{59, 59}}}}},
    {"4CH DVR (FULL)", 1, kFourChannelDvr},
    {"4CH DVR (BASIC)", 1, {{0x3, {{0, 3}, {22, 22}, {34, 35}}}, {0x7, {{44, 58}}}, {0x10b, {{59, 59}}}}},
    {"4CH DMR", 1, {{0x3, {{0, 3}, {18, 18}, {21, 21}}}, {0x7, {{42, 42}, {44, 58}}}, {0x10b, {{59, 59}}}}},
    {"9CH DMR", 1, kNineChannelDmr},
    {"16CH DMR", 1, kSixteenChannelDmr},
    {"4CH DQR", 1, {{0x3, {{0, 3}, {24, 24}, {28, 28}}}, {0x7, {{44, 58}}}, {0x10b, {{59, 59}}}}},
    {"PTZ",
     1,
     {{0x3, {{0, 15}, {24, 24}, {30, 33}, {46, 46}, {62, 63}}},
      {0x7, {{54, 58}, {65, 65}}},
      {0x10b, {{59, 59}}}}},
    {"4CH MEPG2 DVR",
     1,
     {{0x3, {{0, 3}, {34, 35}}},
      {0x7, {{39, 39}, {41, 42}, {44, 45}, {47, 47}, {49, 58}}},
      {0x10b, {{59, 59}}}}},
    {"4CH NETWORK DVR", 0, kFourChannelDvr},
    {"PTZ SLAVE", 0, kPtzSlave},
    {"4CH NETWORK DVR (BASIC)",
     0,
     {{0x3, {{0, 3}, {21, 22}, {28, 28}}}, {0x7, {{44, 58}}}, {0x10b, {{59, 59}}}}},
    {"9CH NETWORK DMR", 0, kNineChannelDmr},
    {"16CH NETWORK DMR", 0, kSixteenChannelDmr},
    {"4CH NETWORK MEPG2 DVR",
     1,
     {{0x3, {{0, 3}, {34, 35}}},
      {0x7, {{39, 39}, {41, 42}, {45, 45}, {47, 47}, {49, 58}}},
      {0x47, {{44, 44}}},
      {0x10b, {{59, 59}}},
      {0x103, {{60, 60}}},
      {0x23, {{61, 61}}}}},
    {"615Q",
     1,
     {{0x3, {{0, 3}, {34, 35}}},
      {0x7, {{39, 39}, {41, 42}, {45, 45}, {47, 47}, {49, 58}}},
      {0x47, {{44, 44}}},
      {0x10b, {{59, 59}}},
      {0x103, {{60, 60}}}}},
    {"PTZ SLAVE BASIC", 0, kPtzSlave},
};

TEST(DeviceTypeTable, EveryRecordHasItsNameTrailerFlagsAndKeyFlags)
{
    for (int r = 0; r < kDeviceTypeCount; ++r) {
        const RecordRow& row = kRows[r];
        const DeviceTypeRecord& rec = g_DeviceTypeTable[r];
        SCOPED_TRACE("record " + std::to_string(r) + " " + row.name);
        EXPECT_STREQ(rec.lp_Name, row.name);
        EXPECT_EQ(rec.dw_Flags, row.flags);
        EXPECT_EQ(rec.dw_Index, uint32_t(r));

        // Builds the full key array from the groups. For kFourChannelDvr, keys 0–3 and 34–35 get
        // 0x3, keys 42 and 44–58 get 0x7, key 59 gets 0x10b, and all others stay 0. Keys must stay
        // below kPanelButtonCount, since the array is indexed without a check.
        uint16_t expected[kPanelButtonCount] = {};
        for (const KeyGroup& g : row.groups)
            for (const KeyRange& range : g.keys)
                for (int k = range.first; k <= range.last; ++k) {
                    // A key listed in two groups would let one flag silently win, so the assertion
                    // ends the test.
                    ASSERT_EQ(expected[k], 0) << "key " << k << " listed twice";
                    expected[k] = g.flags;
                }
        // Compares every key, so a key that the table flags but the rows leave out fails as well.
        for (int k = 0; k < kPanelButtonCount; ++k)
            EXPECT_EQ(rec.m_Buttons[k].w_Flags, expected[k]) << "key " << k;
    }
}

} // namespace
