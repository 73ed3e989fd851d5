#include "core/Utility.h"

#include <gtest/gtest.h>

TEST(FormatTwoDigits, KeepsTwoDigitsOfTheValue)
{
    const struct {
        int value;
        const char* text;
    } cases[] = {{0, "00"},  {7, "07"},   {9, "09"},    {10, "10"},
                 {45, "45"}, {100, "00"}, {2024, "24"}, {2009, "09"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatTwoDigits(c.value), c.text) << c.value;
}

TEST(JudgeIsServerNameOrIPAddress, OnlyTheCharactersCount)
{
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("192.168.1.10"), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("10..1"), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress(""), 2);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("cam1.local"), 1);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("192.168.1.10 "), 1);
    EXPECT_EQ(JudgeIsServerNameOrIPAddress("-1"), 1);
}

TEST(FilterNumericText, KeepsDigitsAndALeadingMinusInModeZero)
{
    const struct {
        const char* in;
        int mode;
        const char* out;
    } cases[] = {
        {"8a0-8", 1, "808"}, {"x-12-3", 0, "-123"}, {"-5", 1, "5"}, {"--5", 0, "-5"},
        {"5-", 0, "5"},      {"abc", 1, ""},        {"", 0, ""},    {"0123456789", 1, "0123456789"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_TRUE(FilterNumericText(text, c.mode)) << c.in;
        EXPECT_EQ(text, c.out) << c.in << " mode " << c.mode;
    }
}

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
