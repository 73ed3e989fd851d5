// Columns that grow to their texts within the room they have.
#include "widgets/ColumnFit.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{

TEST(ColumnFit, ColumnsGrowToTheirTextsAndTheWidestAreCutFirstWhereTheRoomEnds)
{
    struct Case {
        const char* name;
        std::vector<int> needs, leasts;
        int room;
        std::vector<int> widths;
    };
    // Each column wants the larger of its need and its least. In the third case that is 50, 500,
    // 30 and 90, and the 400 of room less the 170 of the narrow three leaves 230 for the wide one.
    // In the fourth, 600 less 80 leaves 520, split into 260 each. At 601 the extra 1 goes to the
    // first cut column. With a least of 280 that column keeps 280, and the other gets the
    // remaining 240.
    const Case cases[] = {
        {.name = "room for all: each its text, its least at least",
         .needs = {40, 500, 30, 90},
         .leasts = {50, 100, 30, 75},
         .room = 1000,
         .widths = {50, 500, 30, 90}},
        {.name = "just room for all",
         .needs = {40, 500, 30, 90},
         .leasts = {50, 100, 30, 75},
         .room = 670,
         .widths = {50, 500, 30, 90}},
        {.name = "one wide column is cut, the others stay whole",
         .needs = {40, 500, 30, 90},
         .leasts = {50, 100, 30, 75},
         .room = 400,
         .widths = {50, 230, 30, 90}},
        {.name = "two wide columns are cut to one width",
         .needs = {40, 500, 300, 30},
         .leasts = {50, 100, 30, 30},
         .room = 600,
         .widths = {50, 260, 260, 30}},
        {.name = "what the common width leaves goes to the cut columns",
         .needs = {40, 500, 300, 30},
         .leasts = {50, 100, 30, 30},
         .room = 601,
         .widths = {50, 261, 260, 30}},
        {.name = "a cut column keeps its least",
         .needs = {40, 500, 300, 30},
         .leasts = {50, 280, 30, 30},
         .room = 600,
         .widths = {50, 280, 240, 30}},
        {.name = "no room even for the leasts: the leasts",
         .needs = {40, 500, 300, 30},
         .leasts = {50, 100, 30, 30},
         .room = 100,
         .widths = {50, 100, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> widths = hx::FitColumnWidths(c.needs, c.leasts, c.room);
        EXPECT_EQ(widths, c.widths);
        const int leasts = std::accumulate(c.leasts.begin(), c.leasts.end(), 0);
        // When even the leasts overflow the room, as 210 against 100 in the last case, the result
        // is the leasts and may pass the room. So the sum is checked against the room only when
        // the leasts fit.
        if (leasts <= c.room) {
            EXPECT_LE(std::accumulate(widths.begin(), widths.end(), 0), c.room);
        }
    }
}

} // namespace
