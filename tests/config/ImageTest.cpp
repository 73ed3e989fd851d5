// The configuration image: its byte scrambling, its fields read and written
// back, and the tables that go with it.
#include "config/SheetFixture.h"

#include "devlink/ConfigUpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using hxtest::DeviceImage;
using hxtest::PatternImage;

// Every field a page reads, read and written back through the accessors.
void RewriteEveryField(SystemConfig& c)
{
    using namespace SysCfg;
    // A getter that dropped bits, or a setter that wrote past its width, would change bytes that
    // the round-trip test compares.
    for (size_t at : {kDeviceIP, kSubnetMask, kGateway, kDns})
        c.SetIPv4(at, c.IPv4(at));
    for (size_t at : {kMaxUsers, kFtpPort, kWebPort, kPeripheralModel1, kPeripheralModel2, kAlarmDuration})
        c.SetU16(at, c.U16(at));
    for (size_t at : {kBaudRate1, kBaudRate2})
        c.SetU32(at, c.U32(at));
    for (size_t at : {kMailVerify, kPeripheralID1, kPeripheralID2, kPostImageCount, kAlarmMethod,
                      kAlarmTrigger, kAlarmImageSize})
        c.SetU8(at, c.U8(at));
    // Account fields repeat per slot at offsets computed from the slot index: the level is 16 bits
    // and the life is a signed 32 bits.
    for (size_t i = 0; i < kAccountSlots; ++i) {
        c.SetU16(AccountLevel(i), c.U16(AccountLevel(i)));
        c.SetI32(AccountLife(i), c.I32(AccountLife(i)));
    }
}

// A named starting image; the name feeds SCOPED_TRACE so a failure says which image broke.
struct RoundTripCase {
    const char* what;
    SystemConfig image;
};

std::vector<RoundTripCase> RoundTripCases()
{
    // The `{}` initialisers start every image all zero, so `zeros` needs no further work.
    SystemConfig zeros{}, ones{}, random{};
    std::memset(ones.bytes, 0xFF, sizeof ones.bytes);
    // The fixed seed makes the random image the same on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (uint8_t& b : random.bytes)
        b = static_cast<uint8_t>(rng());
    return {{"zeros", zeros},
            {"all ones", ones},
            {"random", random},
            {"pattern", PatternImage()},
            {"device", DeviceImage()}};
}

// Each image is scrambled to its wire form, unscrambled, has every field rewritten with its own
// value, and is scrambled again; the result must match the wire form byte for byte. Any accessor
// pair that is not an exact inverse at its offset would fail here.
TEST(ConfigImage, RoundTripOfEveryFieldGivesTheSameBytes)
{
    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(c.what);
        SystemConfig wire = c.image;
        // The expected values in the scrambler test below equal each byte XORed with 0xA5 (e.g.
        // 0x5A ^ 0xA5 = 0xFF), so scrambling twice gives back the original bytes.
        ScrambleConfigBytes(wire.bytes, SystemConfig::kSize);
        SystemConfig read = wire;
        ScrambleConfigBytes(read.bytes, SystemConfig::kSize);
        // ASSERT ends the whole test, not just this case: if unscrambling does not restore the
        // image, the rewrite comparison below means nothing.
        ASSERT_EQ(std::memcmp(read.bytes, c.image.bytes, SystemConfig::kSize), 0);
        RewriteEveryField(read);
        ScrambleConfigBytes(read.bytes, SystemConfig::kSize);
        EXPECT_EQ(std::memcmp(read.bytes, wire.bytes, SystemConfig::kSize), 0);
    }
}

TEST(ConfigImage, ScramblerComplementsAndMasksEachByte)
{
    uint8_t bytes[4] = {0x00, 0xFF, 0x5A, 0xA5};
    ScrambleConfigBytes(bytes, sizeof bytes);
    EXPECT_EQ(bytes[0], 0xA5);
    EXPECT_EQ(bytes[1], 0x5A);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x00);
}

// Addresses go in first octet first: 0xC0A80102 puts 192 at byte 40 and 2 at byte 43. Sixteen-bit
// numbers go low byte first: 0x1F90 puts 0x90 at 1074.
TEST(ConfigImage, NumbersAreLittleEndianAndAddressesFirstOctetFirst)
{
    SystemConfig c{};
    c.SetIPv4(SysCfg::kDeviceIP, 0xC0A80102);
    EXPECT_EQ(c.bytes[40], 192);
    EXPECT_EQ(c.bytes[43], 2);
    c.SetU16(SysCfg::kWebPort, 0x1F90);
    EXPECT_EQ(c.bytes[1074], 0x90);
    EXPECT_EQ(c.bytes[1075], 0x1F);
    c.SetI32(SysCfg::AccountLife(9), -1);
    // A signed -1 written as 32 bits reads back as all ones through the unsigned getter.
    EXPECT_EQ(c.U32(SysCfg::AccountLife(9)), 0xFFFFFFFFu);
    // So slot 9's life field spans bytes 432 to 435.
    EXPECT_EQ(SysCfg::AccountLife(9) + 4, 436u); // the last byte of section 3
}

// A full 16-byte field with no NUL reports length 16, yet Text returns only 15 characters and
// FittingText returns nothing. A 20-character write is cut to 15 with a NUL in the last byte,
// leaving the password field untouched.
TEST(ConfigImage, TextsAreReadBoundedByTheirField)
{
    SystemConfig c{};
    // A 16-byte user name without a NUL, followed by the password's bytes.
    std::memset(c.bytes + SysCfg::kFtpUser, 'u', 16);
    std::memset(c.bytes + SysCfg::kFtpPassword, 'p', 16);
    EXPECT_EQ(c.TextLength(SysCfg::kFtpUser, 16), 16u);
    EXPECT_EQ(c.Text(SysCfg::kFtpUser, 16), std::string(15, 'u'));
    EXPECT_EQ(c.FittingText(SysCfg::kFtpUser, 16), "");
    c.SetText(SysCfg::kFtpUser, 16, std::string(20, 'x'));
    EXPECT_EQ(c.Text(SysCfg::kFtpUser, 16), std::string(15, 'x'));
    EXPECT_EQ(c.bytes[SysCfg::kFtpUser + 15], 0);
    EXPECT_EQ(c.bytes[SysCfg::kFtpPassword], 'p');
}

// Each byte is tagged with its section: a byte tagged twice means an overlap, the ASSERT_LT
// catches a section past the end, and any zero left over is a gap. Sections are numbered from 1,
// so 0 and 15 are rejected.
TEST(ConfigImage, SectionsTileTheImage)
{
    std::vector<int> owner(SystemConfig::kSize, 0);
    for (int s = 1; s <= kSysCfgSectionCount; ++s) {
        SysCfgSectionPlace p{};
        ASSERT_TRUE(SysCfgSectionOf(s, p));
        for (size_t i = p.offset; i < size_t(p.offset) + p.length; ++i) {
            ASSERT_LT(i, SystemConfig::kSize);
            EXPECT_EQ(owner[i], 0) << "byte " << i;
            owner[i] = s;
        }
    }
    EXPECT_EQ(std::count(owner.begin(), owner.end(), 0), 0);
    SysCfgSectionPlace p{};
    EXPECT_FALSE(SysCfgSectionOf(0, p));
    EXPECT_FALSE(SysCfgSectionOf(15, p));
}

// Choices 0 to 5 map to seconds and back. A duration missing from the table falls back to choice
// 0, and a choice outside 0 to 5 gives -1.
TEST(ConfigImage, AlarmDurationsMapBothWays)
{
    const uint16_t seconds[6] = {5, 3, 15, 30, 60, 1800};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(AlarmDurationSeconds(c), seconds[c]);
        EXPECT_EQ(AlarmDurationChoice(seconds[c]), c);
    }
    EXPECT_EQ(AlarmDurationChoice(10), 0); // shows as AUTO
    EXPECT_EQ(AlarmDurationSeconds(-1), -1);
    EXPECT_EQ(AlarmDurationSeconds(6), -1);
}

TEST(ConfigImage, CompareVersionTable)
{
    struct Case {
        const char *first, *second;
        int result;
    };
    // CompareVersion returns 1 when the second version is higher, 2 when the first is higher and 0
    // when they are equal. It returns -1 for the three-part second string and the empty first
    // string shown here.
    const Case cases[] = {
        {.first = "1.0.5.5", .second = "1.0.5.6", .result = 1},
        {.first = "1.0.5.5", .second = "1.0.5", .result = -1},
        {.first = "1.0.4.1", .second = "1.0.4.1", .result = 0},
        {.first = "1.0.4.1", .second = "1.0.3.9", .result = 2},
        {.first = "1.0.4.1", .second = "2.0.0.0", .result = 1},
        {.first = "", .second = "1.0.4.1", .result = -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersion(c.first, c.second), c.result) << c.first << " " << c.second;
}

} // namespace
