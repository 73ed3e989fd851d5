// The transport of the image: command 6 and 10 replies taken only whole and
// checked, command 7 section uploads scrambled on a copy with their checksums.
#include "config/SheetFixture.h"

#include "core/MessageIds.h"
#include "devlink/ConfigUpload.h"
#include "viewer/SysConfigSheet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using hxtest::ConfigPeer;
using hxtest::PatternImage;

// The tests here rely on SheetFixture's UseDevice, Image, Kernel and message helpers, and this
// class adds nothing to them.
class ConfigUpload : public hxtest::SheetFixture
{
};

TEST_F(ConfigUpload, SectionGoesScrambledWithItsChecksumLengthAndFirstWord)
{
    ConfigPeer peer;
    UseDevice(peer);
    // Puts a known value into the image before the copy on the next line is taken. That copy is
    // the reference for both the payload and the unchanged-image check.
    Image().SetU16(SysCfg::kWebPort, 8080);
    const SystemConfig before = Image();

    // Two uploads in a row: if the first left the image scrambled, the second request's data would
    // no longer match the expected bytes.
    ASSERT_EQ(SQSendSystemConfig(SysCfgSection_WebPort), 1);
    ASSERT_EQ(SQSendSystemConfig(SysCfgSection_WebPort), 1);

    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The expected payload is the four section bytes of the untouched copy, scrambled the way the
    // upload must scramble them.
    uint8_t expected[4];
    std::memcpy(expected, before.bytes + 1072, 4);
    ScrambleConfigBytes(expected, 4);
    for (const ConfigPeer::Request& r : requests) {
        EXPECT_EQ(r.type, CMD_SEND_CONFIG_SECTION);
        EXPECT_EQ(std::memcmp(r.request.szKeyword, kDeviceRequestKeyword, 12), 0);
        ASSERT_EQ(r.data.size(), 4u);
        EXPECT_EQ(std::memcmp(r.data.data(), expected, 4), 0);
        // The checksum sits little-endian in the first two payload bytes. It must be the checksum
        // of the scrambled bytes, not of the plain ones.
        const uint16_t checksum = uint16_t(r.request.bPayload[0] | r.request.bPayload[1] << 8);
        EXPECT_EQ(checksum, CalcCheckSum(expected, 4));
        // Bytes 2 and 3 carry the data length, little-endian, which is 4 here.
        EXPECT_EQ(r.request.bPayload[2] | r.request.bPayload[3] << 8, 4);
        EXPECT_EQ(r.section, SysCfgSection_WebPort); // the first word travels as it stands
        // Every payload byte from 6 to the end must be zero.
        for (size_t i = 6; i < kDevicePayloadSize; ++i)
            EXPECT_EQ(r.request.bPayload[i], 0) << i;
    }
    // The kernel's image is never left scrambled, so a second upload sends the same bytes.
    EXPECT_EQ(std::memcmp(Image().bytes, before.bytes, SystemConfig::kSize), 0);
}

TEST_F(ConfigUpload, RefusalsAndBadSectionNumbersGiveZero)
{
    ConfigPeer peer;
    UseDevice(peer);
    // The peer refuses the Mail section, and section numbers 0 and 15 are outside what the upload
    // accepts, so all three calls give 0.
    peer.RefuseSection(SysCfgSection_Mail);
    EXPECT_EQ(SQSendSystemConfig(SysCfgSection_Mail), 0);
    EXPECT_EQ(SQSendSystemConfig(0), 0);
    EXPECT_EQ(SQSendSystemConfig(15), 0);
    // The trace holds a single command-7 request, so only one of the three calls reached the peer.
    EXPECT_EQ(peer.Trace(), "7:5");
    // With no server name the upload gives 0 and sends nothing, which leaves the trace unchanged.
    g_strServerName.clear();
    EXPECT_EQ(SQSendSystemConfig(SysCfgSection_Mail), 0);
    EXPECT_EQ(peer.Trace(), "7:5");
}

TEST_F(ConfigUpload, FetchTakesTheImageDescrambled)
{
    ConfigPeer peer;
    UseDevice(peer);
    SystemConfig device = PatternImage();
    device.SetText(SysCfg::kFtpServer, 32, "ftp.fetched");
    peer.SetImage(device);
    // Clears the local image, so the comparison below can pass only if the fetch filled it.
    Image() = SystemConfig{};
    ASSERT_EQ(FetchSystemConfig(), 1);
    EXPECT_EQ(std::memcmp(Image().bytes, device.bytes, SystemConfig::kSize), 0);
    // Command 6 is sent, then command 10, in that order.
    EXPECT_EQ(peer.Trace(), "6 10");
    // A successful fetch posts no message.
    EXPECT_TRUE(MessageIds().empty());
}

// A reply of any other size, or whose checksum fails, leaves the image and the
// table as they were.
TEST_F(ConfigUpload, FetchRefusesRepliesNotWholeOrNotChecked)
{
    struct Case {
        const char* what;
        uint32_t type;
        std::string reply;
        uint32_t message;
    };
    // The cases treat 1360 and 560 bytes as whole replies. Each case adds or drops one byte, or
    // bumps the checksum by one.
    const std::string image(1360, 'i'), users(560, 'u');
    const auto header = [](uint16_t checksum, uint16_t length) {
        return hxtest::ReplyHeaderBytes(checksum, length);
    };
    const auto sum = [](const std::string& d) {
        return CalcCheckSum(reinterpret_cast<const uint8_t*>(d.data()), d.size());
    };
    const Case cases[] = {
        {.what = "image too long",
         .type = CMD_GET_SYSTEM_CONFIG,
         .reply = header(sum(image + "x"), 1361) + image + "x",
         .message = Msg::GetConfigError},
        {.what = "image too short",
         .type = CMD_GET_SYSTEM_CONFIG,
         .reply = header(sum(image.substr(1)), 1359) + image.substr(1),
         .message = Msg::GetConfigError},
        {.what = "image checksum",
         .type = CMD_GET_SYSTEM_CONFIG,
         .reply = header(uint16_t(sum(image) + 1), 1360) + image,
         .message = Msg::GetConfigError},
        {.what = "users too long",
         .type = CMD_GET_ONLINE_USERS,
         .reply = header(sum(users + "x"), 561) + users + "x",
         .message = Msg::GetUserDatabaseError},
        {.what = "users checksum",
         .type = CMD_GET_ONLINE_USERS,
         .reply = header(uint16_t(sum(users) + 1), 560) + users,
         .message = Msg::GetUserDatabaseError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPeer peer;
        UseDevice(peer);
        peer.SetRawReply(c.type, c.reply);
        const SystemConfig imageBefore = PatternImage();
        Image() = imageBefore;
        // Fills the user table with 0x77, so any write by a failed fetch shows at the byte sampled
        // below.
        std::memset(Kernel().m_OnlineUserTable, 0x77, sizeof Kernel().m_OnlineUserTable);
        ClearMessages();
        EXPECT_EQ(FetchSystemConfig(), 0);
        // Exactly one message must be posted: the error of the command whose reply was bad.
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{c.message});
        // The image is compared only in the cases where the image reply is the bad one.
        if (c.type == CMD_GET_SYSTEM_CONFIG) {
            EXPECT_EQ(std::memcmp(Image().bytes, imageBefore.bytes, SystemConfig::kSize), 0);
        }
        EXPECT_EQ(Kernel().m_OnlineUserTable[9].bytes[55], 0x77);
    }
}

} // namespace
