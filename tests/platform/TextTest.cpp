#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>

TEST(Text, QtConversionsKeepUtf8Whole)
{
    for (const std::string& text : {std::string(), std::string("Lobby 2"), std::string("Z\xC3\xBCrich"),
                                    std::string("\xE6\x91\x84\xE5\x83\x8F"), std::string("a\0b", 3)}) {
        const QString q = hx::ToQString(text);
        EXPECT_EQ(hx::FromQString(q), text);
    }
    EXPECT_EQ(hx::ToQString("Z\xC3\xBCrich").size(), 6); // one character, not two bytes
}

TEST(Text, DecimalPrefixReadsLeadingDigitsAndClampsPastIntMax)
{
    struct Case {
        const char* text;
        bool read;
        int value; // -7: unchanged
    };
    const Case cases[] = {
        {"80", true, 80},
        {"65535", true, 65535},
        {"0", true, 0},
        {"8080x", true, 8080},
        {"2147483647", true, INT_MAX},
        {"2147483648", true, INT_MAX},
        {"99999999999999999999999", true, INT_MAX},
        {"", false, -7},
        {"x80", false, -7},
        {"-5", false, -7},
        {" 5", false, -7},
    };
    for (const Case& c : cases) {
        int value = -7;
        EXPECT_EQ(hx::ReadDecimalPrefix(c.text, value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}
