// The search datagram's texts: strict dotted quads and MAC addresses.
#include "devlink/SearchPacket.h"

#include <gtest/gtest.h>

#include <cstring>

// A part may carry leading zeros up to three digits, as in "010"; four digits, a value over 255,
// spaces, a sign, letters, an empty part and a wrong count of parts are refused. The output is
// pre-filled with 9s so a refusal is seen to leave it unchanged.
TEST(SearchPacketTest, DottedQuadsAreFourNumbersOfAtMostThreeDigits)
{
    struct Case {
        const char* text;
        bool ok;
        uint8_t quad[4];
    };
    const Case cases[] = {
        {.text = "192.168.1.20", .ok = true, .quad = {192, 168, 1, 20}},
        {.text = "0.0.0.0", .ok = true, .quad = {0, 0, 0, 0}},
        {.text = "255.255.255.255", .ok = true, .quad = {255, 255, 255, 255}},
        {.text = "010.001.1.1", .ok = true, .quad = {10, 1, 1, 1}},
        {.text = "256.1.1.1", .ok = false, .quad = {}},
        {.text = "1.1.1", .ok = false, .quad = {}},
        {.text = "1.1.1.1.1", .ok = false, .quad = {}},
        {.text = "1.1.1.1 ", .ok = false, .quad = {}},
        {.text = " 1.1.1.1", .ok = false, .quad = {}},
        {.text = "1..1.1", .ok = false, .quad = {}},
        {.text = "1.1.1.0001", .ok = false, .quad = {}},
        {.text = "1.1.1.-1", .ok = false, .quad = {}},
        {.text = "a.b.c.d", .ok = false, .quad = {}},
        {.text = "", .ok = false, .quad = {}},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseDottedQuad(c.text, out), c.ok) << c.text;
        const uint8_t untouched[4] = {9, 9, 9, 9};
        EXPECT_EQ(std::memcmp(out, c.ok ? c.quad : untouched, 4), 0) << c.text;
    }
    const uint8_t quad[4] = {10, 0, 0, 254};
    EXPECT_EQ(FormatDottedQuad(quad), "10.0.0.254");
}

// Hex digits are accepted in either case and formatted in lower case; five or seven pairs, dashes,
// a non-hex digit and empty text are refused.
TEST(SearchPacketTest, MacTextsAreSixPairsOfHexDigits)
{
    uint8_t mac[6] = {};
    ASSERT_TRUE(ParseMacText("02:48:5a:FF:00:0e", mac));
    const uint8_t expected[6] = {0x02, 0x48, 0x5A, 0xFF, 0x00, 0x0E};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    EXPECT_EQ(FormatMacText(mac), "02:48:5a:ff:00:0e");
    for (const char* bad :
         {"02:48:5a:ff:00", "02:48:5a:ff:00:0e:01", "02-48-5a-ff-00-0e", "02:48:5g:ff:00:0e", ""})
        EXPECT_FALSE(ParseMacText(bad, mac)) << bad;
}
