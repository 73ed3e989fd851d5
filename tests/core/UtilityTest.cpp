/*
 * Checks three helpers from core/Utility.h against tables of inputs, each failure message naming
 * the input: two-digit formatting, a digits-and-dots classifier and a numeric text filter with a
 * length bound.
 */
#include "core/Utility.h"

#include <gtest/gtest.h>

// Only the last two decimal digits remain, zero-padded: 100 gives "00" and 2024 gives "24".
TEST(FormatTwoDigits, KeepsTwoDigitsOfTheValue)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {{.value = 0, .text = "00"},    {.value = 7, .text = "07"},   {.value = 9, .text = "09"},
                 {.value = 10, .text = "10"},   {.value = 45, .text = "45"},  {.value = 100, .text = "00"},
                 {.value = 2024, .text = "24"}, {.value = 2009, .text = "09"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatTwoDigits(c.value), c.text) << c.value;
}

// Any string of digits and dots alone, even "" or "10..1", gives 2; a single other character, such
// as a trailing space or a minus, gives 1.
TEST(JudgeIsServerNameOrIPAddress, OnlyTheCharactersCount)
{
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("127.0.0.1"), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("10..1"), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress(""), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("cam1.local"), 1);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("127.0.0.1 "), 1);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("-1"), 1);
}

// Mode 1 keeps digits only; mode 0 also keeps a minus when it would be the first kept character,
// so "x-12-3" gives "-123" and "5-" gives "5".
TEST(FilterNumericText, KeepsDigitsAndALeadingMinusInModeZero)
{
    const struct {
        const char* in;
        int mode;
        const char* out;
    } cases[] = {
        {.in = "8a0-8", .mode = 1, .out = "808"}, {.in = "x-12-3", .mode = 0, .out = "-123"},
        {.in = "-5", .mode = 1, .out = "5"},      {.in = "--5", .mode = 0, .out = "-5"},
        {.in = "5-", .mode = 0, .out = "5"},      {.in = "abc", .mode = 1, .out = ""},
        {.in = "", .mode = 0, .out = ""},         {.in = "0123456789", .mode = 1, .out = "0123456789"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_TRUE(FilterNumericText(text, c.mode)) << c.in;
        EXPECT_EQ(text, c.out) << c.in << " mode " << c.mode;
    }
}

// 254 ones plus 'x' is 255 characters and is still filtered; at 256 characters the call returns
// false and leaves the text as it was.
TEST(FilterNumericText, LeavesTextsOver255CharactersUnchanged)
{
    std::string atLimit(254, '1');
    atLimit += 'x';
    EXPECT_TRUE(FilterNumericText(atLimit, 1));
    EXPECT_EQ(atLimit, std::string(254, '1'));

    const std::string tooLong = std::string(255, '1') + "x";
    std::string text = tooLong;
    EXPECT_FALSE(FilterNumericText(text, 1));
    EXPECT_EQ(text, tooLong);
}
