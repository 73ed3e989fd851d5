// The sending tests run inside the loopback-only network namespace that scripts/test makes.
#include "CtrlFileFixture.h"

#include "devlink/ControlKeyCommand.h"
#include "devlink/ExchangeFixture.h"

#include <cstring>
#include <sstream>

using ByteList = std::vector<uint8_t>;

namespace
{

// One key line, the fill it is built with, and the exact bytes expected ahead of the zeroed rest
// of the payload.
struct PayloadCase {
    const char* what;
    const char* line;
    ControlKeyFill fill;
    ByteList payload; // empty: refused
};

// The defaults give rank 60, unit 1 and the trigger off, so each case changes only what it tests.
ControlKeyFill Fill(uint8_t id, uint8_t repeat, bool trigger = false, uint8_t rank = 60, uint8_t unit = 1)
{
    return ControlKeyFill{
        .deviceId = id, .repeat = repeat, .rank = rank, .ptzNumber = unit, .remoteTriggerOn = trigger};
}

// The key's first byte picks the layout. With %A, the trigger on sends the first command's count
// and bytes, and off sends the command after the 0x0A that follows it, each then followed by
// repeat and 0x32. With %3, the length byte and data are copied with no trailer, a zero at an
// index at or past that length ends the copy, and %4 and %5 copy the next byte, %5 then ending.
// Otherwise the payload is count, filled bytes zero-padded to the count, repeat, 0x32. In the
// first case %2 gets FF+01+00 = 0x100, kept as 0x00, then FF+01+00+00+57 = 0x157, kept as 0x57.
const PayloadCase kCases[] = {
    // The checksum bytes carry the sum of what was placed before them, themselves included later.
    {.what = "code-2 checksums",
     .line = "0x06 0xFF 0x%D 0x00 0x%2 0x57 0x%2",
     .fill = Fill(1, 1),
     .payload = {0x06, 0xFF, 0x01, 0x00, 0x00, 0x57, 0x57, 0x01, 0x32}},
    {.what = "turbo repeat",
     .line = "0x06 0xFF 0x%D 0x00 0x%2 0x57 0x%2",
     .fill = Fill(1, 7),
     .payload = {0x06, 0xFF, 0x01, 0x00, 0x00, 0x57, 0x57, 0x07, 0x32}},
    {.what = "usual notation",
     .line = "0x05 0xFF 0xC0 0x%d 0x57 0x7F",
     .fill = Fill(9, 1),
     .payload = {0x05, 0xFF, 0xC0, 0x09, 0x57, 0x7F, 0x01, 0x32}},
    {.what = "rank, unit and parameters",
     .line = "0x07 0x%1 0x%B 0x%3 0x%4 0x%5 0x%C 0x%0",
     .fill = Fill(1, 2, false, 20, 3),
     .payload = {0x07, 0x14, 0x03, 0x11, 0x22, 0x55, 0x00, 0xC2, 0x02, 0x32}},
    {.what = "count beyond the line's bytes",
     .line = "0x04 0x11 0x22",
     .fill = Fill(1, 1),
     .payload = {0x04, 0x11, 0x22, 0x00, 0x00, 0x01, 0x32}},
    {.what = "A, remote trigger on",
     .line = "0x09 0x%A 0x03 0xAA 0xBB 0xCC 0x0A 0x02 0xDD 0xEE",
     .fill = Fill(1, 1, true),
     .payload = {0x03, 0xAA, 0xBB, 0xCC, 0x01, 0x32}},
    {.what = "A, remote trigger off",
     .line = "0x09 0x%A 0x03 0xAA 0xBB 0xCC 0x0A 0x02 0xDD 0xEE",
     .fill = Fill(1, 1, false),
     .payload = {0x02, 0xDD, 0xEE, 0x01, 0x32}},
    {.what = "A, placeholders in the first command",
     .line = "0x08 0x%A 0x03 0x%D 0x%1 0x%2 0x0A 0x01 0x99",
     .fill = Fill(5, 3, true, 40),
     .payload = {0x03, 0x05, 0x28, 0x2D, 0x03, 0x32}},
    {.what = "A, no second command",
     .line = "0x04 0x%A 0x02 0x11 0x22",
     .fill = Fill(1, 1, false),
     .payload = {0x00, 0x01, 0x32}},
    {.what = "A, first command cut by the key's end",
     .line = "0x03 0x%A 0x05 0x11",
     .fill = Fill(1, 1, true),
     .payload = {0x01, 0x11, 0x01, 0x32}},
    {.what = "B, code 4 copies a zero",
     .line = "0x07 0x%3 0x02 0x11 0x%4 0x00 0x22 0x00",
     .fill = Fill(1, 1),
     .payload = {0x02, 0x11, 0x00, 0x22}},
    {.what = "B, zeros up to the length byte are data",
     .line = "0x05 0x%3 0x04 0x00 0x11 0x00",
     .fill = Fill(1, 1),
     .payload = {0x04, 0x00, 0x11, 0x00}},
    {.what = "B, code 5 copies and ends",
     .line = "0x06 0x%3 0x09 0x11 0x%5 0x33 0x44",
     .fill = Fill(1, 1),
     .payload = {0x09, 0x11, 0x33}},
    {.what = "B, other codes send 0",
     .line = "0x07 0x%3 0x05 0x%D 0x%2 0x%7 0x%B 0x00",
     .fill = Fill(0x21, 1, false, 60, 2),
     .payload = {0x05, 0x21, 0x21, 0x00, 0x02}},
    {.what = "B, code 4 at the key's end",
     .line = "0x04 0x%3 0x05 0x11 0x%4",
     .fill = Fill(1, 1),
     .payload = {0x05, 0x11}},
    {.what = "count 0", .line = "0x00", .fill = Fill(1, 1), .payload = {}},
    {.what = "longer than command 11 holds", .line = "0xFF 0x01", .fill = Fill(1, 1), .payload = {}},
};

// Wraps bytes as a key without copying them: key.bytes points into the vector, which must outlive
// the key and not grow. Mask bit i marks byte i as a placeholder code.
CtrlFileKey MakeKey(ByteList& bytes, uint32_t mask)
{
    CtrlFileKey key;
    key.bytes = bytes.data();
    key.count = uint8_t(bytes.size());
    key.placeholderMask = mask;
    return key;
}

ByteList Used(const uint8_t* payload, size_t used)
{
    return ByteList(payload, payload + used);
}

} // namespace

class ControlKeyPayload : public CtrlFileTest
{
};

// Every case shares one control file with one record each, all with the same [PARAMETER] values
// and the case line under [CH1], so record i's first key is case i's line as the reader parsed it.
// In layout B only %D, %2 and %B are filled, so %7 sends 0 despite its 0x77; in layout A a command
// cut short by the key's end writes the count it could copy, 1 rather than 5.
TEST_F(ControlKeyPayload, KeyLinesBuildTheirPayloads)
{
    std::ostringstream file;
    file << "[DEVICE NUMBER]\n" << std::size(kCases) << "\n";
    for (const PayloadCase& c : kCases)
        file << "[DEVICE NAME]\nCASE\n[PARAMETER]\n%0 = 0XC2\n%3 = 0X11\n%4 = 0X22\n%5 = 0X55\n%7 = "
                "0X77\n[CH1]\n"
             << c.line << "\n";
    file << "[EOF]\nEND\n";
    hx::MessageRecorder boxes;
    ASSERT_TRUE(Load(file.str()));
    ASSERT_EQ(Count(), std::size(kCases));

    for (size_t i = 0; i < std::size(kCases); ++i) {
        const PayloadCase& c = kCases[i];
        uint8_t payload[kControlKeyPayloadSize];
        // Pre-filling with 0xEE means any zero found past `used` was written by the builder.
        std::memset(payload, 0xEE, sizeof payload);
        const size_t used = BuildControlKeyPayload(Device(i).keys[0], c.fill, payload);
        EXPECT_EQ(Used(payload, used), c.payload) << c.what;
        // The rest of the payload is cleared, also after a refusal.
        for (size_t b = used; b < kControlKeyPayloadSize; ++b)
            ASSERT_EQ(payload[b], 0) << c.what << " byte " << b;
    }
}

// With extra 0, each layout's largest key fills exactly 64 bytes: 61 + 3 for C and A, and 1 + 63
// for B. With extra 1, each is one byte over and is refused with 0.
TEST(ControlKeyPayloadBounds, EachLayoutFillsTheSixtyFourBytesAndNoMore)
{
    for (int extra : {0, 1}) {
        uint8_t payload[kControlKeyPayloadSize];
        // C: count, bytes, repeat, end byte.
        ByteList c(61 + extra, 0x41);
        EXPECT_EQ(BuildControlKeyPayload(MakeKey(c, 0), Fill(1, 9), payload), extra ? 0u : 64u);
        if (!extra) {
            EXPECT_EQ(Used(payload + 61, 3), (ByteList{0x41, 0x09, 0x32}));
        }

        // A: selector, the first command's count and bytes; the second is empty.
        ByteList a{0x0A, uint8_t(61 + extra)};
        a.resize(a.size() + 61 + extra, 0x42);
        EXPECT_EQ(BuildControlKeyPayload(MakeKey(a, 1), Fill(1, 9, true), payload), extra ? 0u : 64u);
        if (!extra) {
            EXPECT_EQ(payload[0], 61);
        }

        // B: selector, length byte, then 63 bytes that nothing ends.
        ByteList b{0x03, 0xFF};
        b.resize(b.size() + 63 + extra, 0x43);
        EXPECT_EQ(BuildControlKeyPayload(MakeKey(b, 1), Fill(1, 9), payload), extra ? 0u : 64u);
        if (!extra) {
            EXPECT_EQ(Used(payload, 2), (ByteList{0xFF, 0x43}));
        }
    }
}

TEST(UserLevelRankTest, RanksFollowTheUserLevels)
{
    // SUPERVISOR, HIGH USER, GUEST, NORMAL USER; anything else gets the lowest.
    EXPECT_EQ((ByteList{UserLevelRank(0), UserLevelRank(1), UserLevelRank(2), UserLevelRank(3),
                        UserLevelRank(4), UserLevelRank(255)}),
              (ByteList{60, 40, 4, 20, 4, 4}));
}

class SendControlKey : public ExchangeFixture
{
protected:
    // Layout A: %A, then command 1 with count 4 (D0 %D %B %1), the 0x0A separator, and command 2
    // with count 2 (D1 %D). Mask 0b1000111001 sets bits 0, 3, 4, 5 and 9, the positions of those
    // placeholders.
    ByteList m_bytes{0x0A, 0x04, 0xD0, 0x0D, 0x0B, 0x01, 0x0A, 0x02, 0xD1, 0x0D}; // layout A
    CtrlFileKey m_key = MakeKey(m_bytes, 0b1000111001);
};

TEST_F(SendControlKey, SendsTheFilledKeyAsCommandElevenForTheCurrentChannel)
{
    Kernel().b_SelectedChannel = 2; // channel index 1
    Kernel().b_PtzNumber[0] = 1;
    Kernel().b_PtzNumber[1] = 3;
    Kernel().b_UserLevel = 1;
    Kernel().f_RemoteTriggerOn = 1;
    std::memset(Kernel().b_SessionKey, 0x5A, sizeof Kernel().b_SessionKey);
    device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(0, 0, 0))});
    hx::MessageRecorder boxes;

    // The second argument fills %D and the third becomes the repeat byte; a zero reply header
    // makes the call return 1.
    EXPECT_EQ(SendControlKeyCommand(m_key, 7, 5), 1);
    const hxtest::LoopbackDevice::Seen seen = device.Finish();
    EXPECT_TRUE(boxes.Ids().empty());
    ASSERT_EQ(seen.request.size(), kDeviceRequestSize);
    DeviceRequest request;
    std::memcpy(&request, seen.request.data(), sizeof request);
    EXPECT_STREQ(request.szKeyword, kDeviceRequestKeyword);
    EXPECT_EQ(request.dwCommandType, 11u);
    EXPECT_EQ(ByteList(request.bSessionKey, request.bSessionKey + 16), ByteList(16, 0x5A));
    // Unit 3 is b_PtzNumber[1] for channel 2, 0x28 is level 1's rank 40, and the trigger on picks
    // command 1; the payload is zero-padded to kDevicePayloadSize.
    ByteList expected{0x04, 0xD0, 0x07, 0x03, 0x28, 0x05, 0x32};
    expected.resize(kDevicePayloadSize);
    EXPECT_EQ(ByteList(request.bPayload, request.bPayload + kDevicePayloadSize), expected);
    EXPECT_TRUE(seen.clientClosed);
}

TEST_F(SendControlKey, ChannelOneWithTheTriggerOffSendsTheSecondCommand)
{
    Kernel().b_SelectedChannel = 1;
    Kernel().b_PtzNumber[0] = 2;
    device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(0, 0, 0))});
    hx::MessageRecorder boxes;

    EXPECT_EQ(SendControlKeyCommand(m_key, 7, 1), 1);
    const std::string request = device.Finish().request;
    ASSERT_EQ(request.size(), kDeviceRequestSize);
    // The trigger off picks command 2: count 02, D1, device 07, repeat 01, then 0x32. The payload
    // begins 32 bytes into the request.
    EXPECT_EQ(ByteList(request.begin() + 32, request.begin() + 37), (ByteList{0x02, 0xD1, 0x07, 0x01, 0x32}));
}

TEST_F(SendControlKey, ARefusedOrUnansweredCommandShows4065)
{
    // 0x8000 in the reply header counts as a refusal: the call returns 0, shows 4065 and sets
    // w_LoginResult to 100.
    device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(0x8000, 0, 0))});
    hx::MessageRecorder boxes;
    EXPECT_EQ(SendControlKeyCommand(m_key, 1, 1), 0);
    device.Finish();
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{4065});
    EXPECT_EQ(Kernel().w_LoginResult, 100);

    boxes.Clear();
    // With the server name cleared, the call fails the same way and shows 4065 again.
    g_strServerName.clear();
    EXPECT_EQ(SendControlKeyCommand(m_key, 1, 1), 0);
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{4065});
}

TEST_F(SendControlKey, AKeyWithoutACommandOrTooLongShows4084AndSendsNothing)
{
    hx::MessageRecorder boxes;
    CtrlFileKey empty;
    ByteList tooLong(62, 0x41);
    // A count-0 key and a 62-byte layout-C key, one byte more than fits, each show 4084 and return
    // 0 before any connection is made.
    EXPECT_EQ(SendControlKeyCommand(empty, 1, 1), 0);
    EXPECT_EQ(SendControlKeyCommand(MakeKey(tooLong, 0), 1, 1), 0);
    EXPECT_EQ(boxes.Ids(), (std::vector<uint32_t>{4084, 4084}));
    EXPECT_FALSE(device.ConnectionPending());
}
