// Runs inside the loopback-only network namespace that scripts/test makes.
#include "ExchangeFixture.h"

#include "core/ConnectionSettings.h"
#include "devlink/LoginExchange.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace hxtest;

namespace
{

// Saves and restores the account globals a login reads.
class AccountGlobals
{
public:
    // Copies the account name, password and resolution code on construction and writes them back
    // on destruction, so a test that changes these globals leaves them as it found them.
    AccountGlobals() : m_user(g_strUserName), m_password(g_strPassword), m_resolution(g_iImageResolution) {}
    ~AccountGlobals()
    {
        g_strUserName = m_user;
        g_strPassword = m_password;
        g_iImageResolution = m_resolution;
    }

private:
    std::string m_user, m_password;
    int m_resolution;
};

// A login reply as a device lays it out: key, text at 16, tail from the end.
struct ReplyFields {
    // The defaults describe a valid 64-byte reply with a long tail; the text "500;3;4;7;8;" gives
    // level 500, channel indexes 3 and 4 and ids 7 and 8.
    std::string text = "500;3;4;7;8;";
    bool longTail = true;
    std::string version = "1.2.3.4";
    uint32_t lifeMinutes = 10;
    uint8_t mac4 = 0x4A, mac5 = 0x5B;
    uint8_t code = 50;
    char standard = 'P';
    size_t length = 64;
};

// Lays out a zero-filled reply of s.length bytes: fifteen key bytes 0xA0 to 0xAE, a sixteenth byte
// 'k', the text from offset 16, then a tail placed back from the end. With the default 64-byte
// long tail the version starts at 36, the life time at 44, the MAC bytes at 53 and 54, the code at
// 56 and the standard letter at 63. A short tail moves each of these seven bytes nearer the end
// and has no letter.
std::string BuildReply(const ReplyFields& s)
{
    std::string r(s.length, '\0');
    for (int i = 0; i < 15; ++i)
        r[i] = static_cast<char>(0xA0 + i);
    r[15] = 'k';
    r.replace(16, s.text.size(), s.text);
    const size_t L = s.length;
    const size_t version = L - (s.longTail ? 28 : 21);
    const size_t life = L - (s.longTail ? 20 : 13);
    r.replace(version, s.version.size(), s.version);
    // The minutes go in little-endian order, so 10 minutes becomes the bytes 0A 00 00 00.
    for (int i = 0; i < 4; ++i)
        r[life + i] = static_cast<char>(s.lifeMinutes >> (8 * i));
    r[L - (s.longTail ? 11 : 4)] = static_cast<char>(s.mac4);
    r[L - (s.longTail ? 10 : 3)] = static_cast<char>(s.mac5);
    r[L - (s.longTail ? 8 : 1)] = static_cast<char>(s.code);
    if (s.longTail) {
        r.replace(L - 7, 4, "TYPE"); // in bytes the reply leaves unread
        r[L - 1] = s.standard;
    }
    return r;
}

// The pointer is into the string's own buffer, so the string must outlive every use of it.
const uint8_t* U8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

} // namespace

// ---- payload ----

class LoginPayload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel.b_SelectedChannel = 1;
        kernel.b_ImageQuality = 2;
        g_lpAppKernelObject = &kernel;
        g_strUserName = "admin";
        g_strPassword = "secret";
        g_iImageResolution = 2;
    }
    void TearDown() override { g_lpAppKernelObject = nullptr; }

    // Returns every payload byte whatever the formatter reports, and checks that report against
    // the expected result.
    std::string Payload(bool expected = true)
    {
        DeviceRequest request;
        // Filling with 0xEE first shows that each zero in the result was written by the formatter
        // rather than left in the request.
        std::memset(&request, 0xEE, sizeof request);
        EXPECT_EQ(FormatLoginPayload(request), expected);
        return Bytes(request.bPayload, sizeof request.bPayload);
    }

    AccountGlobals saved;
    CAppKernelObject kernel;
};

TEST_F(LoginPayload, TextThenZerosWithoutTerminatorAtTheEnd)
{
    const std::string text = "1.0.0.1;admin;secret;1;2;2";
    EXPECT_EQ(Payload(), text + std::string(64 - text.size(), '\0'));
}

TEST_F(LoginPayload, ResolutionCodeIsNormalisedAndStoredBack)
{
    struct Case {
        int resolution, sent;
    };
    for (const Case c : {Case{.resolution = 2, .sent = 2}, Case{.resolution = 1, .sent = 1},
                         Case{.resolution = 0, .sent = 2}, Case{.resolution = 3, .sent = 2},
                         Case{.resolution = -1, .sent = 2}}) {
        g_iImageResolution = c.resolution;
        EXPECT_EQ(Payload().substr(23, 4), "2;" + std::to_string(c.sent) + std::string(1, '\0'))
            << c.resolution;
        EXPECT_EQ(g_iImageResolution, c.sent) << c.resolution;
    }
}

// 43 'u' bytes make the text exactly 64 long, so no padding and no terminating zero follow it.
TEST_F(LoginPayload, ExactlySixtyFourBytesFillTheWholePayload)
{
    // "1.0.0.1;" + user + ";secret;1;2;2" is 21 bytes besides the user name.
    g_strUserName = std::string(64 - 21, 'u');
    const std::string p = Payload();
    EXPECT_EQ(p.find('\0'), std::string::npos);
    EXPECT_EQ(p.substr(64 - 6), ";1;2;2");
}

// A 44-byte user name makes the text 65 bytes, one over the payload; a ';' in either field is
// refused because ';' separates the fields. Each refusal must zero all 64 bytes over the 0xEE
// fill.
TEST_F(LoginPayload, RefusedTextsLeaveThePayloadCleared)
{
    struct Case {
        const char* what;
        std::string user, password;
    };
    const std::vector<Case> cases = {
        {.what = "one byte too long", .user = std::string(64 - 20, 'u'), .password = "secret"},
        {.what = "long password", .user = "admin", .password = std::string(200, 'p')},
        {.what = "user with ;", .user = "ad;min", .password = "secret"},
        {.what = "password with ;", .user = "admin", .password = "se;cret"},
        {.what = "password only ;", .user = "admin", .password = ";"},
    };
    for (const Case& c : cases) {
        g_strUserName = c.user;
        g_strPassword = c.password;
        EXPECT_EQ(Payload(false), std::string(64, '\0')) << c.what;
    }
}

// ---- reply parsing and how it lands in the kernel ----

class LoginReplyApply : public ::testing::Test
{
protected:
    // The sixteenth key byte, the video standard, the level and the result are preset to marker
    // values so the tests can see which fields a reply writes and which it leaves alone.
    void SetUp() override
    {
        kernel.b_SessionKey[15] = 0x99;
        kernel.b_VideoStandard = 2;
        kernel.w_LoginLevel = 550;
        kernel.w_LoginResult = 100;
        g_lpAppKernelObject = &kernel;
    }
    void TearDown() override { g_lpAppKernelObject = nullptr; }

    CAppKernelObject kernel;
};

// Level 500 goes to both the level and the result. Code 50 maps to no row, so the channel indexes
// stay 3 and 4 from the text; 10 minutes become 600 seconds; the letter 'P' gives video standard
// 2.
TEST_F(LoginReplyApply, LongTailStoresEveryField)
{
    const std::string r = BuildReply({});
    ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size())));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(kernel.b_SessionKey[i], 0xA0 + i) << i;
    EXPECT_EQ(kernel.b_SessionKey[15], 0x99); // the sixteenth byte keeps its value
    EXPECT_EQ(kernel.w_LoginLevel, 500);
    EXPECT_EQ(kernel.w_LoginResult, 500);
    EXPECT_EQ(kernel.b_ChannelDevice[0], 3);
    EXPECT_EQ(kernel.b_ChannelDevice[1], 4);
    EXPECT_EQ(kernel.dw_LoginChannelDevice[0], 3u);
    EXPECT_EQ(kernel.dw_LoginChannelDevice[1], 4u);
    EXPECT_EQ(kernel.b_ChannelDeviceID[0], 7);
    EXPECT_EQ(kernel.b_ChannelDeviceID[1], 8);
    EXPECT_EQ(kernel.m_strDeviceVersion, "1.2.3.4");
    EXPECT_EQ(kernel.dw_LifeTime, 600u);
    EXPECT_EQ(kernel.w_LastConnectionMAC1, 0x4A);
    EXPECT_EQ(kernel.w_LastConnectionMAC2, 0x5B);
    EXPECT_EQ(kernel.b_DeviceType, 50);
    EXPECT_EQ(kernel.b_VideoStandard, 2);
}

// The short tail carries no letter, and the video standard is expected to stay at its preset 2.
TEST_F(LoginReplyApply, ShortTailSitsSevenBytesNearerTheEndAndKeepsTheVideoStandard)
{
    ReplyFields s;
    s.longTail = false;
    s.version = "4.3.2.1";
    s.lifeMinutes = 3;
    s.mac4 = 1;
    s.mac5 = 2;
    s.code = 115;
    const std::string r = BuildReply(s);
    ASSERT_EQ(r.find("TYPE"), std::string::npos);
    ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size())));
    EXPECT_EQ(kernel.m_strDeviceVersion, "4.3.2.1");
    EXPECT_EQ(kernel.dw_LifeTime, 180u);
    EXPECT_EQ(kernel.w_LastConnectionMAC1, 1);
    EXPECT_EQ(kernel.w_LastConnectionMAC2, 2);
    EXPECT_EQ(kernel.b_DeviceType, 115);
    EXPECT_EQ(kernel.b_VideoStandard, 2); // unchanged
}

// Only 'P' yields 2; 'N', 'X' and a zero byte all yield 1. The leading space in " 550" is still
// read as level 550.
TEST_F(LoginReplyApply, LevelsAndVideoStandardLetters)
{
    struct Case {
        const char* text;
        char letter;
        uint16_t level;
        uint8_t standard;
    };
    for (const Case c : {Case{.text = "0;0;0;0;0;", .letter = 'N', .level = 0, .standard = 1},
                         Case{.text = "500;0;0;0;0;", .letter = 'P', .level = 500, .standard = 2},
                         Case{.text = " 550;0;0;0;0;", .letter = 'X', .level = 550, .standard = 1},
                         Case{.text = "600;0;0;0;0;", .letter = '\0', .level = 600, .standard = 1}}) {
        kernel.b_VideoStandard = 2;
        ReplyFields s;
        s.text = c.text;
        s.standard = c.letter;
        const std::string r = BuildReply(s);
        ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size()))) << c.text;
        EXPECT_EQ(kernel.w_LoginLevel, c.level) << c.text;
        EXPECT_EQ(kernel.w_LoginResult, c.level) << c.text;
        EXPECT_EQ(kernel.b_VideoStandard, c.standard) << c.text;
    }
}

TEST_F(LoginReplyApply, MalformedRepliesChangeNothing)
{
    struct Case {
        const char* what;
        std::string reply;
    };
    // Builds the default reply after applying one change to its fields.
    auto with = [](auto change) {
        ReplyFields s;
        change(s);
        return BuildReply(s);
    };
    const std::vector<Case> cases = {
        // Text "500;3;4;7;8;" ends at 28: 56 bytes hold it before a long tail, 49 before a short one.
        {.what = "long tail one byte short", .reply = with([](ReplyFields& s) { s.length = 55; })},
        {.what = "short tail one byte short", .reply = with([](ReplyFields& s) {
                                                  // 48 is one byte under the 49 that a short tail
                                                  // needs after this text.
                                                  s.longTail = false;
                                                  s.length = 48;
                                              })},
        {.what = "shorter than any tail", .reply = std::string("0;0;0;0;0;0;0;0;0;0;", 20)},
        {.what = "no level", .reply = with([](ReplyFields& s) { s.text = ";3;4;7;8;"; })},
        {.what = "level not a number", .reply = with([](ReplyFields& s) { s.text = "x;3;4;7;8;"; })},
        {.what = "empty text", .reply = with([](ReplyFields& s) { s.text = ""; })},
        {.what = "last id missing", .reply = with([](ReplyFields& s) { s.text = "0;3;4;7;"; })},
        {.what = "no ; after the last id", .reply = with([](ReplyFields& s) { s.text = "0;3;4;7;8"; })},
        {.what = "negative level", .reply = with([](ReplyFields& s) { s.text = "-1;3;4;7;8;"; })},
        {.what = "level beyond 16 bits", .reply = with([](ReplyFields& s) { s.text = "65536;3;4;7;8;"; })},
        {.what = "number beyond 32 bits",
         .reply = with([](ReplyFields& s) { s.text = "0;99999999999;4;7;8;"; })},
    };
    // Both the parser and the apply step must refuse each case, and the kernel must keep its
    // preset level and result, the zero first key byte and the 0xFFFFFFFF life time that it holds
    // before any reply.
    for (const Case& c : cases) {
        const std::string& r = c.reply;
        EXPECT_FALSE(ParseLoginReply(U8(r), r.size())) << c.what;
        EXPECT_FALSE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size()))) << c.what;
        EXPECT_EQ(kernel.w_LoginLevel, 550) << c.what;
        EXPECT_EQ(kernel.w_LoginResult, 100) << c.what;
        EXPECT_EQ(kernel.b_SessionKey[0], 0) << c.what;
        EXPECT_EQ(kernel.dw_LifeTime, 0xFFFFFFFFu) << c.what;
    }
}

// The text ends at offset 28, so a long tail starting 28 bytes from the end just fits at length
// 56, and a short tail starting 21 bytes from the end just fits at 49.
TEST_F(LoginReplyApply, ShortestRepliesThatHoldTheirTailAndText)
{
    ReplyFields longTail;
    longTail.length = 56;
    const std::string a = BuildReply(longTail);
    EXPECT_TRUE(ParseLoginReply(U8(a), a.size()));
    ReplyFields shorter;
    shorter.longTail = false;
    shorter.length = 49;
    const std::string b = BuildReply(shorter);
    EXPECT_TRUE(ParseLoginReply(U8(b), b.size()));
}

// The version window runs from 36 up to the life time at 44; the eight characters fill it, and
// only the first seven are kept.
TEST_F(LoginReplyApply, VersionIsAtMostSevenCharacters)
{
    ReplyFields s;
    s.version = "12.34.56"; // ends before the life time that shares its window
    const std::string r = BuildReply(s);
    ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size())));
    EXPECT_EQ(kernel.m_strDeviceVersion, "12.34.5");
}

// Seconds are minutes times 60, held at 0xFFFFFFFF once the product would pass 32 bits: 71582788
// times 60 is 4294967280, which fits, while 71582789 times 60 is 4294967340, which does not.
TEST(LoginLifeTime, MinutesBecomeSecondsWithoutWrapping)
{
    struct Case {
        uint32_t minutes, seconds;
    };
    for (const Case c :
         {Case{.minutes = 0, .seconds = 0}, Case{.minutes = 1, .seconds = 60},
          Case{.minutes = 10, .seconds = 600}, Case{.minutes = 71582788, .seconds = 4294967280u},
          Case{.minutes = 71582789, .seconds = 0xFFFFFFFFu},
          Case{.minutes = 0x7FFFFFFF, .seconds = 0xFFFFFFFFu},
          Case{.minutes = 0xFFFFFFFE, .seconds = 0xFFFFFFFFu},
          Case{.minutes = 0xFFFFFFFF, .seconds = 0xFFFFFFFFu}})
        EXPECT_EQ(LifeTimeSeconds(c.minutes), c.seconds) << c.minutes;
}

// 0x10000000 minutes is far past the 71582788 that still fits as seconds, so like 0xFFFFFFFF it
// replaces the preset 5 with the unlimited value.
TEST_F(LoginReplyApply, HugeLifeTimeIsUnlimited)
{
    for (uint32_t minutes : {0xFFFFFFFFu, 0x10000000u}) {
        ReplyFields s;
        s.lifeMinutes = minutes;
        const std::string r = BuildReply(s);
        kernel.dw_LifeTime = 5;
        ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size())));
        EXPECT_EQ(kernel.dw_LifeTime, 0xFFFFFFFFu) << minutes;
    }
}

// Code 128 is stored as 132 and shares its row 15; 113, 115, 118, 119, 132 and 138 keep their code
// and get the rows listed. Code 50 and each unlisted code here are stored as 50 with row -1, which
// leaves the text's indexes in place.
TEST(DeviceTypeCodes, MapToTheStoredTypeAndTheRowBothChannelsUse)
{
    struct Case {
        uint8_t code, stored;
        int row;
    };
    for (const Case c :
         {Case{.code = 50, .stored = 50, .row = -1}, Case{.code = 132, .stored = 132, .row = 15},
          Case{.code = 128, .stored = 132, .row = 15}, Case{.code = 138, .stored = 138, .row = 16},
          Case{.code = 115, .stored = 115, .row = 10}, Case{.code = 113, .stored = 113, .row = 12},
          Case{.code = 118, .stored = 118, .row = 13}, Case{.code = 119, .stored = 119, .row = 14},
          Case{.code = 7, .stored = 50, .row = -1}, Case{.code = 0, .stored = 50, .row = -1},
          Case{.code = 114, .stored = 50, .row = -1}, Case{.code = 255, .stored = 50, .row = -1}}) {
        const DeviceTypeMapping m = MapDeviceTypeCode(c.code);
        EXPECT_EQ(m.bDeviceType, c.stored) << int(c.code);
        EXPECT_EQ(m.iRecordIndex, c.row) << int(c.code);
    }
}

// The mapped row replaces both channel indexes from the text, but not the channel ids.
TEST_F(LoginReplyApply, RecorderCodeSelectsItsRowForBothChannels)
{
    ReplyFields s;
    s.code = 128;
    const std::string r = BuildReply(s);
    ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size())));
    EXPECT_EQ(kernel.b_DeviceType, 132);
    EXPECT_EQ(kernel.b_ChannelDevice[0], 15);
    EXPECT_EQ(kernel.b_ChannelDevice[1], 15);
    EXPECT_EQ(kernel.b_ChannelDeviceID[0], 7); // the ids still come from the text
}

// With row -1 the text's indexes are used, yet here 18, 274 and -1 all become 0 while 17 is kept;
// a negative index is accepted even though a negative level is refused.
TEST_F(LoginReplyApply, UnknownCodeKeepsTheIndexesAndOutOfTableIndexesBecomeZero)
{
    struct Case {
        const char* text;
        uint8_t first, second;
    };
    for (const Case c : {Case{.text = "0;17;18;1;2;", .first = 17, .second = 0},
                         Case{.text = "0;274;3;1;2;", .first = 0, .second = 3},
                         Case{.text = "0;-1;5;1;2;", .first = 0, .second = 5}}) {
        ReplyFields s;
        s.text = c.text;
        s.code = 7;
        const std::string r = BuildReply(s);
        ASSERT_TRUE(ApplyLoginReply(U8(r), static_cast<uint32_t>(r.size()))) << c.text;
        EXPECT_EQ(kernel.b_DeviceType, 50) << c.text;
        EXPECT_EQ(kernel.b_ChannelDevice[0], c.first) << c.text;
        EXPECT_EQ(kernel.b_ChannelDevice[1], c.second) << c.text;
    }
}

// Results 0, 500, 550 and 600 show no message; 101, 102 and 103 each have their own id; any other
// result here, such as 100, 1 or 501, shares one id.
TEST(LoginResultMessages, TheLoopShowsOneMessagePerFailure)
{
    struct Case {
        uint16_t result;
        uint32_t message;
    };
    for (const Case c : {Case{.result = 0, .message = 0}, Case{.result = 500, .message = 0},
                         Case{.result = 550, .message = 0}, Case{.result = 600, .message = 0},
                         Case{.result = 101, .message = 4082}, Case{.result = 102, .message = 4070},
                         Case{.result = 103, .message = 4039}, Case{.result = 100, .message = 4040},
                         Case{.result = 1, .message = 4040}, Case{.result = 501, .message = 4040}})
        EXPECT_EQ(LoginResultMessageId(c.result), c.message) << c.result;
}

// ---- the login thread against a scripted device ----

class LoginThread : public ExchangeFixture
{
protected:
    // Resolution 0 checks that the thread normalises it to 2 and stores it back; result 100 and
    // level 550 are markers that a failed login must or must not change.
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        g_strUserName = "admin";
        g_strPassword = "secret";
        g_iImageResolution = 0;
        Kernel().b_SelectedChannel = 2;
        Kernel().b_ImageQuality = 3;
        Kernel().w_LoginResult = 100;
        Kernel().w_LoginLevel = 550;
    }

    // Runs the thread as start-up does and waits for its event.
    void RunLogin()
    {
        // Waits on the login's own finish event before stopping the thread, so each call sees one
        // login through to its end.
        Kernel().h_LoginThread = hx::Worker::Start([] { sendLoginControlCommand(nullptr); });
        ASSERT_TRUE(Kernel().h_LoginThread);
        EXPECT_EQ(hx::WaitFor(Kernel().h_FinishLoginEvent, 60000), hx::WAIT_SIGNALLED);
        hx::StopThread(Kernel().h_LoginThread, 10000);
    }

    AccountGlobals saved;
};

// Level 0 and code 138 make an accepted login, and 138 maps to row 16, which replaces the first
// channel index 1 from the text. The request carries the command at byte 12 and the payload from
// byte 32, here with channel 2, quality 3 and the normalised resolution 2.
TEST_F(LoginThread, AcceptedLoginStoresTheReplyAndSetsTheEvent)
{
    ReplyFields s;
    s.text = "0;1;2;3;4;";
    s.code = 138;
    device.Serve({SendBytes(Reply(BuildReply(s)))});
    RunLogin();
    const LoopbackDevice::Seen seen = device.Finish();
    const std::string text = "1.0.0.1;admin;secret;2;3;2";
    EXPECT_EQ(seen.request.substr(32), text + std::string(64 - text.size(), '\0'));
    EXPECT_EQ(static_cast<uint8_t>(seen.request[12]), CMD_LOGIN);
    EXPECT_EQ(g_iImageResolution, 2);
    EXPECT_EQ(Kernel().w_LoginResult, 0);
    EXPECT_EQ(Kernel().w_LoginLevel, 0);
    EXPECT_EQ(Kernel().b_DeviceType, 138);
    EXPECT_EQ(Kernel().b_ChannelDevice[0], 16);
    EXPECT_EQ(Kernel().b_SessionKey[0], 0xA0);
    EXPECT_EQ(g_strServerIP, "127.0.0.1");
    EXPECT_TRUE(dialog.Texts().empty()); // the first login shows nothing itself
}

// Each case serves one reply from its own loopback device, with the port pointed at it. The three
// refusal statuses give 101, 102 and 103; any other status, an empty reply, a 40-byte reply that
// cannot hold its tail and a reply over 64 bytes all give 100. Level and key stay untouched, and
// the client closes the connection.
TEST_F(LoginThread, FailedLoginsEndWithTheirResultAndTheEvent)
{
    struct Case {
        const char* what;
        std::string reply;
        uint16_t result;
    };
    ReplyFields tooShort;
    tooShort.length = 40;
    const std::vector<Case> cases = {
        {.what = "version refused", .reply = ReplyHeader(kLoginStatusVersionError, 0, 0), .result = 101},
        {.what = "too many users", .reply = ReplyHeader(kLoginStatusTooManyUsers, 0, 0), .result = 102},
        {.what = "login refused", .reply = ReplyHeader(kLoginStatusFailed, 0, 0), .result = 103},
        {.what = "other refusal", .reply = ReplyHeader(0x8001, 0, 0), .result = 100},
        {.what = "no reply data", .reply = Reply(""), .result = 100},
        {.what = "reply too short for its tail", .reply = Reply(BuildReply(tooShort)), .result = 100},
        {.what = "reply over the 64-byte buffer", .reply = Reply(std::string(65, 'r')), .result = 100},
    };
    for (const Case& c : cases) {
        LoopbackDevice one;
        g_wServerPort = one.Port();
        one.Serve({SendBytes(c.reply)});
        RunLogin();
        EXPECT_TRUE(one.Finish().clientClosed) << c.what;
        EXPECT_EQ(Kernel().w_LoginResult, c.result) << c.what;
        EXPECT_EQ(Kernel().w_LoginLevel, 550) << c.what;
        EXPECT_EQ(Kernel().b_SessionKey[0], 0) << c.what;
        EXPECT_EQ(hx::WaitFor(Kernel().h_FinishLoginEvent, 0), hx::WAIT_TIMED_OUT) << c.what; // set once
    }
}

// The ';' in the password makes the payload refused, so the thread ends without connecting and the
// device sees no connection.
TEST_F(LoginThread, RefusedPayloadIsNeverSent)
{
    g_strPassword = "pass;word";
    RunLogin();
    EXPECT_FALSE(device.ConnectionPending());
    EXPECT_EQ(Kernel().w_LoginResult, 100);
}

// The port comes from a device closed at the end of the inner scope; the preset 103 shows that the
// failed connection writes 100.
TEST_F(LoginThread, NoDeviceIsPending)
{
    int closedPort;
    {
        LoopbackDevice gone;
        closedPort = gone.Port();
    }
    g_wServerPort = static_cast<uint16_t>(closedPort);
    Kernel().w_LoginResult = 103;
    RunLogin();
    EXPECT_EQ(Kernel().w_LoginResult, 100);
}
