// Runs inside the loopback-only network namespace that scripts/test makes.
#include "ExchangeFixture.h"

#include "devlink/DeviceProtocol.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "support/RowNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

using namespace hxtest;

namespace
{

const uint8_t* U8(const std::string& s)
{
    // Views the string's bytes as unsigned so CalcCheckSum sees them as stored.
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string RequestOf(uint8_t fill)
{
    // One fill byte throughout, so the device side can tell the payload from the header fields
    // SendCommand writes over it.
    return std::string(kDeviceRequestSize, static_cast<char>(fill));
}

} // namespace

// ---- checksum ----

struct CheckSumCase {
    const char* name;
    std::string data;
    // The value as CalcCheckSum returns it: the internet checksum with its two bytes swapped.
    uint16_t expected;
};

// Names each row by its name field in test output.
void PrintTo(const CheckSumCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckSum : public ::testing::TestWithParam<CheckSumCase>
{
};

TEST_P(CheckSum, MatchesTheByteSwappedInternetChecksum)
{
    const CheckSumCase& c = GetParam();
    // Worked for "abc": words 0x6162 and 0x6300 (the odd byte padded low) sum to 0xC462; the
    // complement 0x3B9D, swapped, is 0x9D3B.
    EXPECT_EQ(CalcCheckSum(U8(c.data), c.data.size()), c.expected);
}

// A lone byte is the high byte of its word, so "\x01" gives 0xFEFF, swapped 0xFFFE; empty input
// sums to 0 and gives 0xFFFF. For 65535 bytes of 0xFF, 32767 all-ones words fold to 0xFFFF, plus
// 0xFF00 makes 0x1FEFF, folded 0xFF00, complemented 0x00FF, swapped 0xFF00.
INSTANTIATE_TEST_SUITE_P(
    Blocks, CheckSum,
    ::testing::Values(
        CheckSumCase{.name = "abc", .data = "abc", .expected = 0x9D3B},
        CheckSumCase{.name = "Empty", .data = "", .expected = 0xFFFF},
        CheckSumCase{.name = "OneByteIsAHighByte", .data = std::string("\x01", 1), .expected = 0xFFFE},
        CheckSumCase{.name = "OddLength", .data = "abcde", .expected = 0x38D6},
        // The worked example of RFC 1071: sum 0xDDF2, checksum 0x220D, here swapped.
        CheckSumCase{.name = "Rfc1071Example",
                     .data = std::string("\x00\x01\xF2\x03\xF4\xF5\xF6\xF7", 8),
                     .expected = 0x0D22},
        // 0x1FFFF: the first fold leaves a carry that only the second takes in.
        CheckSumCase{.name = "CarryNeedsSecondFold",
                     .data = std::string("\xFF\xFF\xFF\xFF\x00\x01", 6),
                     .expected = 0xFEFF},
        CheckSumCase{.name = "LongestOddBlock", .data = std::string(65535, '\xFF'), .expected = 0xFF00}),
    hxtest::RowName());

TEST(CheckSumProperties, ReadsOnlyTheGivenLength)
{
    const std::string data = "abcXYZ";
    // Only the first three bytes count, so "abcXYZ" cut at 3 sums as "abc".
    EXPECT_EQ(CalcCheckSum(U8(data), 3), 0x9D3B);
    // A null pointer with zero length reads nothing and gives the empty-input value.
    EXPECT_EQ(CalcCheckSum(nullptr, 0), 0xFFFF);
}

TEST(CheckSumProperties, StoredLittleEndianItLiesInNetworkOrderAndVerifiesToZero)
{
    // A receiver summing data and checksum together gets all ones, complemented 0.
    std::string data = "camera frame 0001";
    data += '\0'; // even length, so the checksum falls on a word boundary
    const uint16_t sum = CalcCheckSum(U8(data), data.size());
    std::string withSum = data;
    // Low byte first: since the returned value is byte-swapped, this lays the checksum behind the
    // data in network order.
    withSum += static_cast<char>(sum & 0xFF);
    withSum += static_cast<char>(sum >> 8);
    EXPECT_EQ(CalcCheckSum(U8(withSum), withSum.size()), 0);
}

// ---- request layout ----

TEST(RequestLayout, CompleteWritesKeywordTypeAndSessionKeyAndKeepsThePayload)
{
    CAppKernelObject kernel;
    // Key bytes 0xC0 to 0xCF let each key position be checked on its own.
    for (int i = 0; i < 16; ++i)
        kernel.b_SessionKey[i] = static_cast<uint8_t>(0xC0 + i);
    // CompleteDeviceRequest reads the session key through this global; it is cleared right after
    // so no later test sees this stack object.
    g_lpAppKernelObject = &kernel;

    DeviceRequest request;
    // 0xEE marks every byte the call leaves alone.
    std::memset(&request, 0xEE, sizeof request);
    CompleteDeviceRequest(request, CMD_CONTROL_KEY);
    g_lpAppKernelObject = nullptr;

    const auto* b = reinterpret_cast<const uint8_t*>(&request);
    // As checked: keyword in bytes 0 to 10, a zero at 11, the type in 12 to 15 low byte first
    // (CMD_CONTROL_KEY gives 11 here), session key in 16 to 31, payload from 32 to 95 untouched.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 11), "HXDEVICEREQ");
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(std::vector<uint8_t>(b + 12, b + 16), (std::vector<uint8_t>{11, 0, 0, 0}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[16 + i], 0xC0 + i) << i;
    for (int i = 32; i < 96; ++i)
        ASSERT_EQ(b[i], 0xEE) << i;
}

TEST(RequestLayout, BeforeAnyKernelTheSessionKeyIsZero)
{
    DeviceRequest request;
    std::memset(&request, 0xEE, sizeof request);
    // With g_lpAppKernelObject null the key bytes are zeroed, not left at 0xEE; CMD_LOGIN writes
    // type 0.
    CompleteDeviceRequest(request, CMD_LOGIN);
    EXPECT_EQ(Bytes(request.bSessionKey, 16), std::string(16, '\0'));
    EXPECT_EQ(request.dwCommandType, 0u);
}

// ---- one exchange against a scripted device ----

constexpr uint32_t kUntouched = 0xDEADu;
// kUntouched and this starting value of w_LoginResult are sentinels showing that an exchange wrote
// neither the reply length nor the login result.
constexpr uint16_t kResultBefore = 77;

struct ExchangeCase {
    const char* name;
    uint8_t type;
    std::vector<PeerStep> script;
    // Per the cases, texts appear only for CMD_LOGIN with this set to 1.
    int showErrors = 0;
    // Seconds SendCommand may wait for the reply.
    uint16_t receiveSeconds = 5;
    // Reply buffer size handed to SendCommand; a reply with more data fails, as 65 bytes against
    // 64 does.
    size_t capacity = 64;
    // False passes null for both the reply buffer and the reply length.
    bool replyBuffer = true;
    int result = 0;
    uint16_t loginResult = kResultBefore;
    std::string reply{}; // expected start of the reply buffer
    // Expected reply length; kUntouched means SendCommand must not write it.
    uint32_t replyLength = kUntouched;
    std::vector<std::string> texts{}; // status texts shown
};

void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Exchange : public ExchangeFixture, public ::testing::WithParamInterface<ExchangeCase>
{
};

TEST_P(Exchange, ResultReplyAndTextsAndTheConnectionIsClosed)
{
    const ExchangeCase& c = GetParam();
    // Reset before each case so the loginResult check sees only what this exchange stored.
    Kernel().w_LoginResult = kResultBefore;
    device.Serve(c.script);

    std::string request = RequestOf(0x11);
    // 0xAA marks every byte the exchange did not write.
    std::string reply(256, '\xAA');
    uint32_t replyLength = kUntouched;
    const int result =
        SendCommand(c.type, reinterpret_cast<uint8_t*>(request.data()), 96,
                    c.replyBuffer ? reinterpret_cast<uint8_t*>(reply.data()) : nullptr,
                    c.replyBuffer ? &replyLength : nullptr, 5, c.receiveSeconds, c.showErrors, c.capacity);
    // Finish ends the scripted device and reports what it saw on its side.
    const LoopbackDevice::Seen seen = device.Finish();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Kernel().w_LoginResult, c.loginResult);
    EXPECT_EQ(replyLength, c.replyLength);
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
    if (c.reply.empty()) {
        EXPECT_EQ(reply, std::string(256, '\xAA')); // not a byte written
    }
    EXPECT_EQ(dialog.Texts(), c.texts);

    ASSERT_TRUE(seen.accepted);
    EXPECT_EQ(seen.request.size(), 96u);
    // Twelve bytes compare the keyword together with its terminating zero.
    EXPECT_EQ(seen.request.substr(0, 12), std::string("HXDEVICEREQ", 12));
    EXPECT_EQ(static_cast<uint8_t>(seen.request[12]), c.type);
    EXPECT_EQ(seen.request.substr(32), std::string(64, '\x11'));
    // When the script ends in a Close step the device hung up first, so the client's close is not
    // checked.
    const bool deviceClosedFirst = !c.script.empty() && c.script.back().kind == PeerStep::Close;
    if (!deviceClosedFirst) {
        EXPECT_TRUE(seen.clientClosed);
    }
}

namespace
{

std::vector<PeerStep> Trickle(const std::string& bytes, int ms)
{
    // Sends the bytes one at a time with a pause after each, so every single wait is short while
    // the whole transfer is long.
    std::vector<PeerStep> steps;
    for (char ch : bytes) {
        steps.push_back(SendBytes(std::string(1, ch)));
        steps.push_back(PauseMs(ms));
    }
    return steps;
}

std::vector<PeerStep> Concat(std::vector<PeerStep> a, const std::vector<PeerStep>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Three data bytes whose checksum the header carries, so checked commands accept them.
const std::string kAdjust("\x05\x06\x07", 3);
// Status 0, the checksum of kAdjust and data length 3.
const std::string kHeader3 = ReplyHeader(0, CalcCheckSum(U8(kAdjust), 3), 3);

std::vector<ExchangeCase> ExchangeCases()
{
    std::vector<ExchangeCase> v;
    v.push_back({.name = "GoodReplyWithCheckedData",
                 .type = CMD_GET_PICTURE_ADJUST,
                 .script = {SendBytes(Reply(kAdjust))},
                 .result = 1,
                 .reply = kAdjust,
                 .replyLength = 3});
    // The header comes in three pieces 30 ms apart, so SendCommand must keep reading until the
    // whole header is in.
    v.push_back({.name = "HeaderInPiecesOfFiveFiveFour",
                 .type = CMD_GET_PICTURE_ADJUST,
                 .script = {SendBytes(kHeader3.substr(0, 5)), PauseMs(30), SendBytes(kHeader3.substr(5, 5)),
                            PauseMs(30), SendBytes(kHeader3.substr(10) + kAdjust)},
                 .result = 1,
                 .reply = kAdjust,
                 .replyLength = 3});
    // With no data the reply length keeps kUntouched and the buffer stays all 0xAA.
    v.push_back({.name = "NoDataLeavesTheReplyLength",
                 .type = CMD_SET_RESOLUTION,
                 .script = {SendBytes(Reply(""))},
                 .result = 1});
    // A caller may pass no buffer when the reply carries no data.
    v.push_back({.name = "NoDataNeedsNoBuffer",
                 .type = CMD_REBOOT,
                 .script = {SendBytes(Reply(""))},
                 .replyBuffer = false,
                 .result = 1});
    // A refusal on CMD_LOGIN stores its code, 102 here, and the result stays 0.
    v.push_back({.name = "RefusedLoginStoresItsCode",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(kLoginStatusTooManyUsers, 0, 0))},
                 .loginResult = 102});
    // The same refusal on another command stores 100 instead.
    v.push_back({.name = "RefusedKeyCommandStoresPending",
                 .type = CMD_CONTROL_KEY,
                 .script = {SendBytes(ReplyHeader(kLoginStatusTooManyUsers, 0, 0))},
                 .loginResult = 100});
    // A wrong checksum still leaves the data and its length in the caller's buffer, but the result
    // is 0.
    v.push_back({.name = "BadChecksumFailsWithTheBytesAlreadyIn",
                 .type = CMD_GET_SYSTEM_CONFIG,
                 .script = {SendBytes(ReplyHeader(0, 0x1234, 4) + "conf")},
                 .reply = "conf",
                 .replyLength = 4});
    // CMD_LOGIN skips the checksum check, so the same wrong checksum succeeds.
    v.push_back({.name = "UncheckedTypeIgnoresTheChecksum",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(0, 0x1234, 4) + "key!")},
                 .result = 1,
                 .reply = "key!",
                 .replyLength = 4});
    // 65 data bytes exceed the capacity of 64; the exchange fails with buffer and length
    // untouched.
    v.push_back({.name = "OverLongReplyFailsBeforeWritingAnything",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(0, 0, 65) + std::string(65, 'z'))}});
    // Data sent to a caller that gave no buffer fails the exchange.
    v.push_back({.name = "DataForACallerWithoutBufferFails",
                 .type = CMD_SET_QUALITY,
                 .script = {SendBytes(Reply("xy"))},
                 .replyBuffer = false});
    // The header is rejected, so even status 0 gives result 0 and leaves w_LoginResult at its
    // starting value.
    v.push_back({.name = "KeywordWithoutTerminatorIsNotAccepted",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(0, 0, 0, "KTR409QX"))}});
    // The keyword is checked before the status: a refusal under a wrong keyword stores nothing.
    v.push_back({.name = "RefusalWithWrongKeywordLeavesTheResult",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(kLoginStatusFailed, 0, 0, "KTR408Q"))}});
    // With errors shown, a peer hanging up partway through the header yields the status text once.
    v.push_back({.name = "PeerClosingInTheHeaderShowsStatusText",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(kHeader3.substr(0, 5)), CloseEarly()},
                 .showErrors = 1,
                 .texts = {"receive command status is failed"}});
    // Four of ten data bytes land in the buffer before the hang-up; the reply length stays
    // untouched and the data text is shown.
    v.push_back({.name = "PeerClosingInTheDataShowsDataText",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(ReplyHeader(0, 0, 10) + "1234"), CloseEarly()},
                 .showErrors = 1,
                 .reply = "1234",
                 .texts = {"receive command data is failed"}});
    // A device that sends nothing within the one-second wait fails on the header and shows the
    // status text, as a hang-up does.
    v.push_back({.name = "SilentPeerTimesOut",
                 .type = CMD_LOGIN,
                 .script = {PauseMs(600)},
                 .showErrors = 1,
                 .receiveSeconds = 1,
                 .texts = {"receive command status is failed"}});
    // Each byte comes well within the wait, but the header as a whole does not.
    v.push_back({.name = "TricklingHeaderMeetsTheExchangeDeadline",
                 .type = CMD_LOGIN,
                 .script = Trickle(Reply(""), 60),
                 .showErrors = 1,
                 .receiveSeconds = 1,
                 .texts = {"receive command status is failed"}});
    // Data trickling past the deadline fails after at least the first byte reached the buffer; the
    // length stays untouched.
    v.push_back({.name = "TricklingDataMeetsTheExchangeDeadline",
                 .type = CMD_GET_PICTURE_ADJUST,
                 .script = Concat({SendBytes(ReplyHeader(0, 0, 16))}, Trickle(std::string(16, 'd'), 60)),
                 .receiveSeconds = 1,
                 .reply = "d"});
    // showErrors 1 on a command other than CMD_LOGIN shows nothing.
    v.push_back({.name = "OnlyALoginShowsTexts",
                 .type = CMD_GET_PICTURE_ADJUST,
                 .script = {SendBytes(kHeader3.substr(0, 5)), CloseEarly()},
                 .showErrors = 1});
    // CMD_LOGIN with showErrors 0 shows nothing either.
    v.push_back({.name = "OnlyShowErrorsOneShowsTexts",
                 .type = CMD_LOGIN,
                 .script = {SendBytes(kHeader3.substr(0, 5)), CloseEarly()},
                 .showErrors = 0});
    return v;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Replies, Exchange, ::testing::ValuesIn(ExchangeCases()), hxtest::RowName());

// ---- reply status ----

struct StatusCase {
    uint8_t type;
    uint16_t status;
    int result;
    uint16_t loginResult;
};

// Row names read as Command, the type, Status and four hex digits; setw applies only to the
// status.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << "Command" << int{c.type} << "Status" << std::hex << std::uppercase << std::setw(4)
        << std::setfill('0') << c.status;
}

class ReplyStatus : public ExchangeFixture, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(ReplyStatus, MapsToResultAndLoginResult)
{
    const StatusCase& c = GetParam();
    Kernel().w_LoginResult = kResultBefore;
    // Header only, checksum and length 0, so the status alone decides.
    device.Serve({SendBytes(ReplyHeader(c.status, 0, 0))});
    std::string request = RequestOf(0);
    // Null buffers and capacity 0 suffice since no data comes.
    EXPECT_EQ(
        SendCommand(c.type, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr, 5, 5, 0, 0),
        c.result);
    EXPECT_EQ(Kernel().w_LoginResult, c.loginResult);
}

// Statuses below 0x8000 succeed and leave w_LoginResult alone; with the top bit set the exchange
// fails. For CMD_LOGIN, 0xFFFE, 0xFFFD and 0xFFFC store 101, 102 and 103 and the other failing
// statuses tried store 100; the other commands tried store 100 whatever the failing status.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ReplyStatus,
    ::testing::Values(
        StatusCase{.type = CMD_LOGIN, .status = 0x0000, .result = 1, .loginResult = kResultBefore},
        StatusCase{.type = CMD_LOGIN, .status = 0x7FFF, .result = 1, .loginResult = kResultBefore},
        StatusCase{.type = CMD_LOGIN, .status = 0x8000, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_LOGIN, .status = 0xFFFE, .result = 0, .loginResult = 101},
        StatusCase{.type = CMD_LOGIN, .status = 0xFFFD, .result = 0, .loginResult = 102},
        StatusCase{.type = CMD_LOGIN, .status = 0xFFFC, .result = 0, .loginResult = 103},
        StatusCase{.type = CMD_LOGIN, .status = 0xFFFB, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_LOGIN, .status = 0xFFFF, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_CONTROL_KEY, .status = 0xFFFE, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_CONTROL_KEY, .status = 0xFFFC, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_GET_SYSTEM_CONFIG, .status = 0x8000, .result = 0, .loginResult = 100},
        StatusCase{.type = CMD_SET_QUALITY, .status = 0x0001, .result = 1, .loginResult = kResultBefore}),
    hxtest::RowName());

// ---- where the exchange goes ----

using ExchangeTarget = ExchangeFixture;

TEST_F(ExchangeTarget, EmptyServerNameFailsWithoutConnecting)
{
    // An empty name fails before any connect and shows no text even with showErrors 1.
    g_strServerName.clear();
    std::string request = RequestOf(0);
    EXPECT_EQ(
        SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr, 5, 5, 1, 0),
        0);
    // SendCommandNoReply fails the same way.
    EXPECT_EQ(SendCommandNoReply(CMD_SELECT_CHANNEL, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr,
                                 nullptr, 5, 0),
              0);
    EXPECT_FALSE(device.ConnectionPending());
    EXPECT_TRUE(dialog.Texts().empty());
}

TEST_F(ExchangeTarget, PortChangePendingConnectsToThePortNumber)
{
    // Only g_wPortNumber is saved and put back here.
    const uint16_t savedPortNumber = g_wPortNumber;
    // The old port belongs to a second live device, so a connect to it would show up.
    LoopbackDevice other; // the old port: a device that must not be reached
    g_wServerPort = other.Port();
    g_wPortNumber = device.Port();
    // With a port change pending the exchange goes to g_wPortNumber instead of g_wServerPort.
    g_bPortChangePending = true;
    device.Serve({SendBytes(Reply(""))});
    std::string request = RequestOf(0);
    EXPECT_EQ(SendCommand(CMD_SET_QUALITY, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr,
                          5, 5, 0, 0),
              1);
    EXPECT_TRUE(device.Finish().accepted);
    EXPECT_FALSE(other.ConnectionPending());
    g_wPortNumber = savedPortNumber;
}

TEST_F(ExchangeTarget, LoginWritesTheReachedAddressOtherCommandsDoNot)
{
    // A name rather than dotted text, so the address has to be looked up.
    g_strServerName = "localhost";
    device.Serve({SendBytes(Reply(""))});
    std::string request = RequestOf(0);
    ASSERT_EQ(SendCommand(CMD_SET_QUALITY, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr,
                          5, 5, 0, 0),
              1);
    device.Finish();
    // A non-login command leaves g_strServerIP empty.
    EXPECT_EQ(g_strServerIP, "");

    // A fresh device for the second exchange, reached through g_wServerPort.
    LoopbackDevice second;
    g_wServerPort = second.Port();
    second.Serve({SendBytes(Reply(""))});
    ASSERT_EQ(
        SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr, 5, 5, 0, 0),
        1);
    second.Finish();
    // A login stores the dotted address it reached in both globals.
    EXPECT_EQ(g_strServerIP, "127.0.0.1");
    EXPECT_EQ(g_strLoginPeerIP, "127.0.0.1");
}

TEST_F(ExchangeTarget, RefusedConnectionShowsTheConnectText)
{
    int closedPort;
    {
        // The device is destroyed at the end of this block, leaving its port closed.
        LoopbackDevice gone;
        closedPort = gone.Port();
    }
    g_wServerPort = static_cast<uint16_t>(closedPort);
    std::string request = RequestOf(0);
    EXPECT_EQ(
        SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr, 5, 5, 1, 0),
        0);
    // A refused connection shows the same text as a connect that timed out.
    EXPECT_EQ(dialog.Texts(), std::vector<std::string>{"Create connection is time out"});
    EXPECT_EQ(SendCommandNoReply(CMD_SELECT_CHANNEL, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr,
                                 nullptr, 5, 0),
              0);
}

TEST_F(ExchangeTarget, DottedTextThatIsNoAddressShowsTheConnectText)
{
    std::vector<std::string> shown;
    // Even the all-ones text fails like the malformed ones.
    for (const char* text : {"10..1", "999.1.1.1", "1.2.3.4.5", "255.255.255.255"}) {
        g_strServerName = text;
        // Texts pile up over the loop, one connect text per failed login.
        shown.push_back("Create connection is time out");
        std::string request = RequestOf(0);
        EXPECT_EQ(SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr, nullptr, 5,
                              5, 1, 0),
                  0)
            << text;
        EXPECT_EQ(dialog.Texts(), shown) << text;
        // SendCommandNoReply fails too and adds no text, as the unchanged list shows on the next
        // round.
        EXPECT_EQ(SendCommandNoReply(CMD_SELECT_CHANNEL, reinterpret_cast<uint8_t*>(request.data()), 96,
                                     nullptr, nullptr, 5, 0),
                  0)
            << text;
    }
    // None of the texts led to a connection to the device.
    EXPECT_FALSE(device.ConnectionPending());
}

TEST_F(ExchangeTarget, NoReplySendsTheRequestAndClosesWithoutReading)
{
    // Marks the first session-key byte so the sent request can be checked for it.
    Kernel().b_SessionKey[0] = 0x42;
    // An empty script: the device takes the request and sends nothing back.
    device.Serve({});
    std::string request = RequestOf(0x22);
    uint32_t length = kUntouched;
    EXPECT_EQ(SendCommandNoReply(CMD_SELECT_CHANNEL, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr,
                                 &length, 5, 5),
              1);
    const LoopbackDevice::Seen seen = device.Finish();
    EXPECT_TRUE(seen.clientClosed);
    EXPECT_EQ(static_cast<uint8_t>(seen.request[12]), CMD_SELECT_CHANNEL);
    EXPECT_EQ(static_cast<uint8_t>(seen.request[16]), 0x42);
    EXPECT_EQ(seen.request.substr(32), std::string(64, '\x22'));
    // The length pointer is passed but never written.
    EXPECT_EQ(length, kUntouched);
}

TEST_F(ExchangeTarget, AStopRequestEndsAWaitingExchange)
{
    // The device stays silent for 1500 ms.
    device.Serve({PauseMs(1500)});
    int result = -1;
    hx::ThreadHandle worker = hx::Worker::Start([&] {
        std::string request = RequestOf(0);
        // The 600 s wait is far beyond the test, so only the stop can end it.
        result = SendCommand(CMD_GET_SYSTEM_CONFIG, reinterpret_cast<uint8_t*>(request.data()), 96, nullptr,
                             nullptr, 5, 600, 0, 0);
    });
    ASSERT_TRUE(worker);
    hx::Sleep(1500); // long enough to be waiting for the reply
    // Stopping the worker ends the wait; the exchange returns 0 and still closes its connection.
    worker->StopAndJoin();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(device.Finish().clientClosed);
}
