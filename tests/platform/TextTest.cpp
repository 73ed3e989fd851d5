/*
 * Tests the text helpers: UTF-8 round trips through QString, reading a leading decimal number with
 * clamping, and the port number range check.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Text, QtConversionsKeepUtf8Whole)
{
    // The inputs cover empty, ASCII, two-byte and three-byte UTF-8 text. The last one holds an
    // embedded NUL, built with the length constructor so it is not cut at the zero.
    for (const std::string& text : {std::string(), std::string("Lobby 2"), std::string("Z\xC3\xBCrich"),
                                    std::string("\xE6\x91\x84\xE5\x83\x8F"), std::string("a\0b", 3)}) {
        const QString q = hx::ToQString(text);
        EXPECT_EQ(hx::FromQString(q), text);
    }
    // The input is decoded as UTF-8: "Zürich" is 7 bytes but 6 UTF-16 characters.
    EXPECT_EQ(hx::ToQString("Z\xC3\xBCrich").size(), 6); // one character, not two bytes
}

TEST(Text, DecimalPrefixReadsLeadingDigitsAndClampsPastIntMax)
{
    struct Case {
        const char* text;
        bool read;
        int value; // -7: unchanged
    };
    // Digits are read only from the very first character and stop at the first non-digit; no sign
    // or leading space is accepted. Values past INT_MAX, such as 2147483648 or a 23-digit number,
    // become INT_MAX rather than wrapping.
    const Case cases[] = {
        {.text = "80", .read = true, .value = 80},
        {.text = "65535", .read = true, .value = 65535},
        {.text = "0", .read = true, .value = 0},
        {.text = "8080x", .read = true, .value = 8080},
        {.text = "2147483647", .read = true, .value = INT_MAX},
        {.text = "2147483648", .read = true, .value = INT_MAX},
        {.text = "99999999999999999999999", .read = true, .value = INT_MAX},
        {.text = "", .read = false, .value = -7},
        {.text = "x80", .read = false, .value = -7},
        {.text = "-5", .read = false, .value = -7},
        {.text = " 5", .read = false, .value = -7},
    };
    for (const Case& c : cases) {
        int value = -7;
        EXPECT_EQ(hx::ReadDecimalPrefix(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(Text, PortNumbersRunFromOneTo65535)
{
    for (long long port : {1LL, 80LL, 65535LL})
        EXPECT_TRUE(hx::IsPortNumber(port)) << port;
    // 4294967296 + 80 would read as 80 if cut to 32 bits, so this checks that the range test sees
    // the full 64-bit value.
    for (long long port : {0LL, -1LL, 65536LL, 4294967296LL + 80})
        EXPECT_FALSE(hx::IsPortNumber(port)) << port;
}
