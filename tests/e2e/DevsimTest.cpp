// The device simulator against the wire formats, spoken by hand over
// CBlockingSocket. Runs inside the loopback-only network namespace of scripts/test.
#include "support/DevsimProcess.h"
#include "support/Eventually.h"
#include "support/JpegDecode.h"

#include "devlink/BlockingSocket.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/LoginExchange.h"
#include "devlink/StreamFrameHeader.h"
#include "devsim/SendStamp.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace
{

using hxtest::DevsimProcess;

// Multi-byte fields are copied out of the packed wire records before tests compare them.
struct Exchange {
    // Set last in Send, only once the header and all wLength data bytes have been read. When
    // false, failure holds the exception's message, and header or data may be partly filled.
    bool answered = false; // a whole reply header and its data arrived
    DeviceReplyHeader header{};
    uint16_t status = 0;
    uint16_t checksum = 0;
    std::vector<uint8_t> data;
    std::string failure; // the socket's word when not answered
};

// Builds a value-initialised request holding only the keyword and the command type. A non-null key
// is copied as 15 bytes, so it must point to at least that many. Login passes no key.
DeviceRequest MakeRequest(uint32_t type, const uint8_t* key = nullptr)
{
    // The braces zero every byte, so any payload or key bytes not written later stay zero.
    DeviceRequest r{};
    std::memcpy(r.szKeyword, kDeviceRequestKeyword, sizeof r.szKeyword);
    r.dwCommandType = type;
    if (key) std::memcpy(r.bSessionKey, key, 15);
    return r;
}

// Puts text at the start of the payload, cut at the payload's size. For example, "2" for channel 2
// fills one byte and leaves the rest zero from MakeRequest.
DeviceRequest TextRequest(uint32_t type, const uint8_t* key, const std::string& text)
{
    DeviceRequest r = MakeRequest(type, key);
    std::memcpy(r.bPayload, text.data(), std::min(text.size(), sizeof r.bPayload));
    return r;
}

// Reads exactly length bytes, looping because one Receive may hand over fewer than asked. Each
// call waits up to 5 seconds. The loop has no exit of its own: a timeout or a closed connection
// ends it only through the socket's exception, which the caller catches.
void ReceiveExact(CBlockingSocket& s, void* buf, size_t length)
{
    auto* p = static_cast<uint8_t*>(buf);
    for (size_t got = 0; got < length;)
        got += static_cast<size_t>(s.Receive(p + got, static_cast<int>(length - got), 5));
}

// One command exchange as the client makes it: connect, request, header, data.
Exchange Send(uint16_t port, const DeviceRequest& request)
{
    // Each exchange uses its own fresh connection, as the client does. The reply is read in two
    // steps: the fixed header first, then exactly header.wLength data bytes.
    Exchange e;
    CBlockingSocket s;
    try {
        s.Create(1);
        s.Connect(CNetAddress("127.0.0.1", port));
        s.WriteAll(&request, sizeof request, 5);
        ReceiveExact(s, &e.header, sizeof e.header);
        e.status = e.header.wStatus;
        e.checksum = e.header.wCheckSum;
        e.data.resize(e.header.wLength);
        ReceiveExact(s, e.data.data(), e.data.size());
        e.answered = true;
    } catch (const CBlockingSocketException& ex) {
        e.failure = ex.m_strMessage;
    }
    // Runs on both the answered and the failed path, so no socket outlives the call.
    s.Cleanup();
    return e;
}

Exchange Login(uint16_t port, const std::string& user, const std::string& password,
               const std::string& version = "1.0.0.1", int channel = 1, int quality = 1, int resolution = 2)
{
    const std::string text = version + ";" + user + ";" + password + ";" + std::to_string(channel) + ";" +
                             std::to_string(quality) + ";" + std::to_string(resolution);
    return Send(port, TextRequest(CMD_LOGIN, nullptr, text));
}

bool HeaderIsReply(const Exchange& e)
{
    // Eight bytes cover the seven characters and the literal's terminating zero, so a keyword that
    // only begins with those characters does not match.
    return std::memcmp(e.header.szKeyword, "KTR409Q", 8) == 0;
}

// The session key of a successful login.
std::vector<uint8_t> LoginKey(uint16_t port, const std::string& user, const std::string& password,
                              int channel = 1, int quality = 1, int resolution = 2)
{
    const Exchange e = Login(port, user, password, "1.0.0.1", channel, quality, resolution);
    // Any failure gives an empty vector. Callers check ASSERT_EQ(key.size(), 15u) before passing
    // key.data() on. On success the key is the first 15 bytes of the login reply data.
    if (!e.answered || e.status != 0 || e.data.size() < 15) return {};
    return std::vector<uint8_t>(e.data.begin(), e.data.begin() + 15);
}

// One frame as StreamReader::Next returns it: the raw header, its size and user count widened to
// int, and the JPEG bytes that followed the header.
struct Frame {
    StreamFrameHeader header{};
    int width = 0, height = 0, users = 0;
    std::vector<uint8_t> jpeg;
    size_t skipped = 0; // bytes before the header that began no header
};

// The stream as the client reads it: a header is four marks with FF D8 32
// bytes after them; anything else before it is skipped and counted.
class StreamReader
{
public:
    // Releases the socket when the reader leaves scope, including when an ASSERT returns from the
    // test early.
    ~StreamReader() { m_socket.Cleanup(); }

    // Sends one stream request with the session key and reads nothing back; frames are pulled
    // later by Next. Exceptions from Create, Connect or WriteAll pass through, so tests wrap the
    // call in WordOf.
    void Open(uint16_t port, const std::vector<uint8_t>& key)
    {
        m_socket.Create(1);
        m_socket.Connect(CNetAddress("127.0.0.1", port));
        const DeviceRequest r = MakeRequest(CMD_GET_IMAGE_STREAM, key.data());
        m_socket.WriteAll(&r, sizeof r, 5);
    }

    // Throws the socket's word: "Receive timeout" after `seconds` without a byte, "Receive" at the end.
    Frame Next(int seconds = 5)
    {
        // Resynchronises one byte at a time. For example, after the control line "garbage 100",
        // exactly 100 leading bytes are dropped and counted in skipped before the marks line up.
        Frame f;
        for (;;) {
            // 34 bytes are enough to test both ends of a candidate header: the four 0x2A marks at
            // bytes 0..3, and the JPEG's FF D8 start at bytes 32..33, just past the 32-byte
            // header.
            Fill(34, seconds);
            if (std::all_of(m_buffer.begin(), m_buffer.begin() + 4, [](uint8_t b) { return b == 0x2A; }) &&
                m_buffer[32] == 0xFF && m_buffer[33] == 0xD8)
                break;
            m_buffer.erase(m_buffer.begin());
            ++f.skipped;
        }
        std::memcpy(&f.header, m_buffer.data(), sizeof f.header);
        f.width = f.header.wWidth;
        f.height = f.header.wHeight;
        f.users = f.header.wOnlineUsers;
        // Waits until the whole JPEG, whose length the header gives, is buffered. Any bytes past
        // it belong to the next frame and stay in m_buffer for the next call.
        Fill(32 + size_t(f.header.wJpegLength), seconds);
        f.jpeg.assign(m_buffer.begin() + 32, m_buffer.begin() + 32 + f.header.wJpegLength);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 32 + f.header.wJpegLength);
        return f;
    }

    // The first frame within `limit` that `wanted` accepts.
    std::optional<Frame> Until(const std::function<bool(const Frame&)>& wanted, int limit = 100)
    {
        // Each candidate is read with Next's default 5-second wait. A closed or silent stream
        // therefore ends the search by exception, not by nullopt. The limit only bounds frames
        // that arrive but do not match.
        for (int i = 0; i < limit; ++i) {
            Frame f = Next();
            if (wanted(f)) return f;
        }
        return std::nullopt;
    }

private:
    // One Receive may return up to 16384 bytes, more than length asks for, so the buffer can
    // already hold later frames. Short of length, the only way out is the socket's exception.
    void Fill(size_t length, int seconds)
    {
        uint8_t chunk[16384];
        while (m_buffer.size() < length) {
            const int n = m_socket.Receive(chunk, sizeof chunk, seconds);
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        }
    }

    CBlockingSocket m_socket;
    // Bytes received but not yet returned as part of a frame. Its front is always the next byte
    // Next examines.
    std::vector<uint8_t> m_buffer;
};

// Skips the frames already on their way when a control change was answered at
// `answeredUs`: the first frame sent after that moment may still have been
// built before it, the one after it was not.
void SkipFramesBuiltBefore(StreamReader& stream, uint64_t answeredUs)
{
    // The frame whose stamp meets answeredUs is consumed as well, so the next call to Next returns
    // a frame built after the answer. Frames without a readable stamp are skipped as if they were
    // old.
    for (;;) {
        const Frame f = stream.Next();
        uint64_t sent = 0;
        if (devsim::ReadSendStamp(f.jpeg.data(), f.jpeg.size(), sent) && sent >= answeredUs) return;
    }
}

// Runs call and returns the message of a CBlockingSocketException, or an empty string when call
// returns normally. Other exception types pass through.
std::string WordOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CBlockingSocketException& e) {
        return e.m_strMessage;
    }
    return "";
}

using hxtest::DecodeJpeg;

// The picture size in the first start-of-frame segment within the first 100 bytes.
std::optional<std::pair<int, int>> SofSize(const std::vector<uint8_t>& jpeg)
{
    // This is the baseline SOF layout: marker FF C0 at i, two length bytes, one precision byte,
    // then the height at i+5..i+6 and the width at i+7..i+8, both big-endian. The bound i + 9 <=
    // size keeps i+8 in range. For example, 00 F0 01 60 there gives (352, 240), width first.
    for (size_t i = 0; i + 9 <= jpeg.size() && i < 100; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
            return std::make_pair((jpeg[i + 7] << 8) | jpeg[i + 8], (jpeg[i + 5] << 8) | jpeg[i + 6]);
    return std::nullopt;
}

TEST(DevsimTest, LoginReplyCarriesEachAccountInBothTailLayouts)
{
    struct Account {
        const char* user;
        const char* password;
        int level;
        uint32_t lifeMinutes;
    };
    // lifeMinutes is the expected reply value. It is 30 only for the account line that gives a
    // fourth field; the others take --life-time 10.
    const Account accounts[] = {{.user = "boss", .password = "pw-super", .level = 0, .lifeMinutes = 10},
                                {.user = "high", .password = "pw-high", .level = 500, .lifeMinutes = 30},
                                {.user = "user", .password = "pw-user", .level = 550, .lifeMinutes = 10},
                                {.user = "guest", .password = "pw-guest", .level = 600, .lifeMinutes = 10}};
    // The same accounts are checked once with the long reply tail and once with --short-tail. Only
    // the long tail carries the video standard.
    for (const bool shortTail : {false, true}) {
        SCOPED_TRACE(shortTail ? "short tail" : "long tail");
        std::vector<std::string> args = {"--device-type",
                                         "132",
                                         "--version",
                                         "1.0.4.1",
                                         "--resolution",
                                         "352x288",
                                         "--mac",
                                         "02:00:00:00:AB:CD",
                                         "--life-time",
                                         "10",
                                         "--channel-devices",
                                         "3,9",
                                         "--peripheral-ids",
                                         "7,4",
                                         "--account",
                                         "high:pw-high:500:30"};
        // Adds the accounts without a life time. The level test leaves out "high", which the
        // argument list already gives with its own 30 minutes, so each account appears once.
        for (const Account& a : accounts)
            if (a.level != 500)
                args.insert(args.end(), {"--account", std::string(a.user) + ":" + a.password + ":" +
                                                          std::to_string(a.level)});
        if (shortTail) args.push_back("--short-tail");
        DevsimProcess sim;
        ASSERT_TRUE(sim.Start(args)) << sim.Errors();
        // One banner line per account, then the line announcing the listening port, so 5 in all.
        ASSERT_EQ(sim.Banner().size(), 5u) << "four accounts, then the listening line";

        std::vector<std::vector<uint8_t>> keys;
        for (const Account& a : accounts) {
            SCOPED_TRACE(a.user);
            const Exchange e = Login(sim.Port(), a.user, a.password);
            ASSERT_TRUE(e.answered) << e.failure;
            EXPECT_TRUE(HeaderIsReply(e));
            EXPECT_EQ(e.status, 0);
            // A successful login's data is exactly kLoginReplyCapacity bytes, and the header
            // checksum is taken over those data bytes.
            ASSERT_EQ(e.data.size(), kLoginReplyCapacity);
            EXPECT_EQ(e.checksum, CalcCheckSum(e.data.data(), e.data.size()));
            const std::optional<LoginReply> r = ParseLoginReply(e.data.data(), e.data.size());
            ASSERT_TRUE(r);
            EXPECT_EQ(r->fLongTail, !shortTail);
            EXPECT_EQ(r->iLevel, a.level);
            EXPECT_EQ(r->iChannelDevice[0], 3);
            EXPECT_EQ(r->iChannelDevice[1], 9);
            EXPECT_EQ(r->iChannelDeviceID[0], 7);
            EXPECT_EQ(r->iChannelDeviceID[1], 4);
            EXPECT_EQ(r->strDeviceVersion, "1.0.4.1");
            EXPECT_EQ(r->dwLifeTimeMinutes, a.lifeMinutes);
            EXPECT_EQ(r->bMAC4, 0xAB);
            EXPECT_EQ(r->bMAC5, 0xCD);
            EXPECT_EQ(r->bDeviceTypeCode, 132);
            if (!shortTail) {
                EXPECT_EQ(r->cVideoStandard, 'P');
            }
            // The first 15 data bytes are the session key. It must be alphanumeric and must differ
            // from every key handed out earlier in the same run.
            const std::vector<uint8_t> key(e.data.begin(), e.data.begin() + 15);
            EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](uint8_t c) { return std::isalnum(c); }));
            EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << "every login gets its own key";
            keys.push_back(key);
        }
        // The log must show the login with its password masked, and no account's password may
        // appear anywhere in it.
        const std::string log = sim.Log();
        EXPECT_NE(log.find("user=boss password=****"), std::string::npos) << log;
        for (const Account& a : accounts)
            EXPECT_EQ(log.find(a.password), std::string::npos) << "password in the clear: " << a.password;
        // Every test password here begins with "pw-", so this finds any banner line that echoes
        // one.
        for (const std::string& line : sim.Banner())
            EXPECT_EQ(line.find("pw-"), std::string::npos) << line;
    }
}

TEST(DevsimTest, LoginRefusalsGiveTheirStatuses)
{
    DevsimProcess sim;
    // With a limit of two users, a third distinct account is refused once two logins hold places.
    ASSERT_TRUE(sim.Start({"--max-users", "2"})) << sim.Errors();
    // Default accounts are announced with their passwords, so a newcomer can log in.
    EXPECT_EQ(sim.Banner()[0], "account admin password admin level 0 (supervisor) life-time unlimited");

    struct Case {
        const char* what;
        std::string control; // sent first, when not empty
        std::string payload;
        uint16_t status;
    };
    // The cases run in order on one simulator and share its state. "first user" and "second user"
    // take both places, which is why "too many users" follows. Each queued refusal is used up by
    // the login right after its control line.
    const Case cases[] = {
        {.what = "version error",
         .control = "",
         .payload = "1.0.0.2;admin;admin;1;1;2",
         .status = kLoginStatusVersionError},
        {.what = "wrong password",
         .control = "",
         .payload = "1.0.0.1;admin;nimda;1;1;2",
         .status = kLoginStatusFailed},
        {.what = "unknown account",
         .control = "",
         .payload = "1.0.0.1;nobody;admin;1;1;2",
         .status = kLoginStatusFailed},
        {.what = "malformed text", .control = "", .payload = "1.0.0.1;admin", .status = kLoginStatusFailed},
        {.what = "first user", .control = "", .payload = "1.0.0.1;admin;admin;1;1;2", .status = 0},
        {.what = "second user", .control = "", .payload = "1.0.0.1;high;high;2;3;1", .status = 0},
        {.what = "too many users",
         .control = "",
         .payload = "1.0.0.1;user;user;1;1;2",
         .status = kLoginStatusTooManyUsers},
        {.what = "the same user again takes its own place",
         .control = "",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = 0},
        {.what = "plain refusal on request",
         .control = "refuse plain",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = kDeviceStatusRefused},
        {.what = "a refusal lasts one login",
         .control = "",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = 0},
        {.what = "version refusal on request",
         .control = "refuse version",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = kLoginStatusVersionError},
        {.what = "users refusal on request",
         .control = "refuse 0xFFFD",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = kLoginStatusTooManyUsers},
        {.what = "failed refusal on request",
         .control = "refuse failed",
         .payload = "1.0.0.1;admin;admin;1;1;2",
         .status = kLoginStatusFailed},
    };
    // When control is set, it must be answered "ok" before the login is sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.control.empty()) {
            ASSERT_EQ(sim.Control(c.control), "ok");
        }
        const Exchange e = Send(sim.Port(), TextRequest(CMD_LOGIN, nullptr, c.payload));
        ASSERT_TRUE(e.answered) << e.failure;
        EXPECT_TRUE(HeaderIsReply(e));
        EXPECT_EQ(e.status, c.status);
        // Only a successful login carries reply data. Every refusal has an empty body.
        EXPECT_EQ(e.data.size(), c.status == 0 ? kLoginReplyCapacity : 0u);
    }
    // 0x7FFF lies below the accepted range, so the line is rejected and the answer lists the
    // allowed forms.
    EXPECT_EQ(sim.Control("refuse 0x7FFF"), "error status is version, users, failed, plain or 0x8000-0xFFFF");
}

TEST(DevsimTest, CommandTableAnswersEveryType)
{
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Errors();
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "admin", "admin");
    ASSERT_EQ(key.size(), 15u);
    // Seven letters followed by zeros fill the 15 bytes. No login handed out this key, so a
    // command sent with it gets 0x8002.
    const uint8_t stranger[15] = {'n', 'o', 't', 'a', 'k', 'e', 'y'};

    // The client's key command example: 06 FF 01 00 00 57 57, repeat 1, 0x32.
    DeviceRequest keypad = MakeRequest(CMD_CONTROL_KEY, key.data());
    const uint8_t keyBytes[] = {0x06, 0xFF, 0x01, 0x00, 0x00, 0x57, 0x57, 0x01, 0x32};
    std::memcpy(keypad.bPayload, keyBytes, sizeof keyBytes);
    // Brightness -90, contrast 192, saturation 227, and the fourth byte.
    DeviceRequest adjust = MakeRequest(CMD_SET_PICTURE_ADJUST, key.data());
    // 0xA6 read as a signed byte is 166 - 256 = -90, the brightness the log line below expects.
    // 160 is the fourth byte: it is logged but not read back.
    const uint8_t adjustBytes[] = {0xA6, 192, 227, 160};
    std::memcpy(adjust.bPayload, adjustBytes, sizeof adjustBytes);

    struct Case {
        const char* what;
        DeviceRequest request;
        uint16_t status;
    };
    // Each case expects a status and an empty body. For example, channel 2 is accepted, while
    // channel 3, the non-numeric resolution "x" and quality 0 each get 0x8001.
    std::vector<Case> cases = {
        {.what = "channel 2", .request = TextRequest(CMD_SELECT_CHANNEL, key.data(), "2"), .status = 0},
        {.what = "channel 3", .request = TextRequest(CMD_SELECT_CHANNEL, key.data(), "3"), .status = 0x8001},
        {.what = "resolution 1", .request = TextRequest(CMD_SET_RESOLUTION, key.data(), "1"), .status = 0},
        {.what = "resolution x",
         .request = TextRequest(CMD_SET_RESOLUTION, key.data(), "x"),
         .status = 0x8001},
        {.what = "quality 3", .request = TextRequest(CMD_SET_QUALITY, key.data(), "3"), .status = 0},
        {.what = "quality 0", .request = TextRequest(CMD_SET_QUALITY, key.data(), "0"), .status = 0x8001},
        {.what = "picture adjustment", .request = adjust, .status = 0},
        {.what = "key command", .request = keypad, .status = 0},
        {.what = "stranger's key command",
         .request = TextRequest(CMD_CONTROL_KEY, stranger, "x"),
         .status = 0x8002},
        {.what = "type 16", .request = MakeRequest(16, key.data()), .status = kDeviceStatusRefused},
        {.what = "firmware chunk without its text",
         .request = MakeRequest(CMD_SEND_UPGRADE_CHUNK, key.data()),
         .status = 0x8001},
    };
    // Types 13 and 14 get the same refusal as the unknown type 16.
    for (uint32_t type : {13u, 14u})
        cases.push_back({"not yet supported", MakeRequest(type, key.data()), kDeviceStatusRefused});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(c.request.dwCommandType));
        const Exchange e = Send(sim.Port(), c.request);
        ASSERT_TRUE(e.answered) << e.failure;
        EXPECT_TRUE(HeaderIsReply(e));
        EXPECT_EQ(e.status, c.status);
        EXPECT_TRUE(e.data.empty());
    }

    // Command 12 reads back what command 5 set, checksummed.
    const Exchange read = Send(sim.Port(), MakeRequest(CMD_GET_PICTURE_ADJUST, key.data()));
    ASSERT_TRUE(read.answered) << read.failure;
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.data, (std::vector<uint8_t>{0xA6, 192, 227}));
    EXPECT_EQ(read.checksum, CalcCheckSum(read.data.data(), read.data.size()));

    // A refusal queued for one type hits only the next request of it.
    ASSERT_EQ(sim.Control("refuse 0x8123 11"), "ok");
    // The queued 0x8123 is tied to type 11, the key command, as the log line below shows. This
    // type-12 read passes it by. Only the first keypad request afterwards takes it, and the second
    // is answered 0 again.
    EXPECT_EQ(Send(sim.Port(), MakeRequest(CMD_GET_PICTURE_ADJUST, key.data())).status, 0);
    EXPECT_EQ(Send(sim.Port(), keypad).status, 0x8123);
    EXPECT_EQ(Send(sim.Port(), keypad).status, 0);

    // A request without the keyword is no request: the device closes without a word.
    DeviceRequest foreign = MakeRequest(CMD_LOGIN);
    // Twelve bytes, the eleven characters and their zero, overwrite the keyword. The device closes
    // without a reply, so reading the header ends with the socket's word "Receive".
    std::memcpy(foreign.szKeyword, "GET / HTTP/", 12);
    const Exchange none = Send(sim.Port(), foreign);
    EXPECT_FALSE(none.answered);
    EXPECT_EQ(none.failure, "Receive");

    // The log must show the key command's payload bytes and the adjust payload decoded field by
    // field, brightness as signed.
    const std::string log = sim.Log();
    EXPECT_NE(log.find("type=11 (key command) payload[9]=06 FF 01 00 00 57 57 01 32 -> ok"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("type=5 (picture adjust) brightness=-90 contrast=192 saturation=227 fourth=160 -> ok"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("bad request keyword"), std::string::npos) << log;
    // The simulator must end with exit code 0 and write nothing to its error output.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Errors(), "");
}

TEST(DevsimTest, StreamSendsDecodableFramesThatFollowTheCommands)
{
    DevsimProcess sim;
    // At 50 frames a second, a change reaches the stream within the 100 frames Until allows. The
    // --text value must appear in every frame header.
    ASSERT_TRUE(sim.Start({"--fps", "50", "--text", "HALL A"})) << sim.Errors();
    // Logs in on channel 1 with quality 1 and resolution 2, which the frames below show as 352x240
    // at low quality.
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "user", "user", 1, 1, 2);
    ASSERT_EQ(key.size(), 15u);
    StreamReader stream;
    ASSERT_EQ(WordOf([&] { stream.Open(sim.Port(), key); }), "");

    std::vector<Frame> first;
    ASSERT_EQ(WordOf([&] {
                  for (int i = 0; i < 3; ++i)
                      first.push_back(stream.Next());
              }),
              "");
    std::vector<std::vector<uint8_t>> pictures;
    for (const Frame& f : first) {
        // The first frames follow the open directly, so no byte before them is skipped.
        EXPECT_EQ(f.skipped, 0u);
        EXPECT_EQ(f.width, 352);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.header.bChannel, 1);
        EXPECT_EQ(f.header.bQuality, kStreamQualityLow) << "quality 1";
        EXPECT_EQ(f.users, 1);
        EXPECT_EQ(f.header.bFlags, 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(f.header.bText), "HALL A");
        EXPECT_EQ(SofSize(f.jpeg), std::make_pair(352, 240)) << "the size lies where the client patches it";
        uint64_t sent = 0;
        // Every frame carries a send stamp, and that stamp cannot lie in the future.
        EXPECT_TRUE(devsim::ReadSendStamp(f.jpeg.data(), f.jpeg.size(), sent));
        EXPECT_LE(sent, devsim::SendStampNowUs());
        const std::optional<std::vector<uint8_t>> picture = DecodeJpeg(f.jpeg, 352, 240);
        ASSERT_TRUE(picture);
        pictures.push_back(*picture);
    }
    // Two consecutive decoded frames must differ, which shows the picture changes from frame to
    // frame.
    EXPECT_NE(pictures[0], pictures[1]) << "the pattern moves";

    // Commands of the logged-in user change that user's stream.
    EXPECT_EQ(Send(sim.Port(), TextRequest(CMD_SET_RESOLUTION, key.data(), "1")).status, 0);
    // These commands carry the login's key, and the stream opened with that key then shows 704
    // wide, high quality, on channel 2. The height stays 240.
    EXPECT_EQ(Send(sim.Port(), TextRequest(CMD_SET_QUALITY, key.data(), "3")).status, 0);
    EXPECT_EQ(Send(sim.Port(), TextRequest(CMD_SELECT_CHANNEL, key.data(), "2")).status, 0);
    std::optional<Frame> changed;
    ASSERT_EQ(WordOf([&] {
                  changed = stream.Until([](const Frame& f) {
                      return f.width == 704 && f.header.bQuality == kStreamQualityHigh &&
                             f.header.bChannel == 2;
                  });
              }),
              "");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->height, 240);
    EXPECT_TRUE(DecodeJpeg(changed->jpeg, 704, 240));

    // The control channel changes every user's picture size.
    ASSERT_EQ(sim.Control("resolution 352x288"), "ok");
    // A control line changes the running stream too, here to a height of 288 with the width kept
    // at 352.
    ASSERT_EQ(WordOf([&] { changed = stream.Until([](const Frame& f) { return f.height == 288; }); }), "");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->width, 352);
    EXPECT_TRUE(DecodeJpeg(changed->jpeg, 352, 288));

    // A stream needs a login.
    StreamReader stranger;
    // This key of fifteen 'z' bytes was issued by no login. The device closes the stream instead
    // of sending frames.
    const std::vector<uint8_t> noKey(15, 'z');
    stranger.Open(sim.Port(), noKey);
    EXPECT_EQ(WordOf([&] { stranger.Next(); }), "Receive");

    // Quitting with a stream running ends it and the device cleanly.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Errors(), "");
    // The predicate never accepts a frame, so only the socket's exception can end Until. After
    // Stop it must be "Receive", the closed connection, not a timeout.
    EXPECT_EQ(WordOf([&] { stream.Until([](const Frame&) { return false; }, 1000); }), "Receive");
}

TEST(DevsimTest, ControlCommandsShapeTheStream)
{
    DevsimProcess sim;
    // --control-port 0 lets the simulator pick a port, which ControlPort() reads back.
    ASSERT_TRUE(sim.Start({"--fps", "100", "--control-port", "0"})) << sim.Errors();
    ASSERT_NE(sim.ControlPort(), 0);
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "admin", "admin");
    ASSERT_EQ(key.size(), 15u);
    StreamReader stream;
    stream.Open(sim.Port(), key);

    // The control port takes the same lines as standard input.
    CBlockingSocket control;
    // A line sent over TCP gets the same answer as one on standard input. Three bytes are read
    // into a zeroed 8-byte buffer, so the answer stays a terminated string.
    control.Create(1);
    control.Connect(CNetAddress("127.0.0.1", sim.ControlPort()));
    const std::string line = "alarm on 5\n";
    control.WriteAll(line.data(), static_cast<int>(line.size()), 5);
    char answer[8] = {};
    ReceiveExact(control, answer, 3);
    control.Cleanup();
    EXPECT_STREQ(answer, "ok\n");

    struct FlagCase {
        const char* control;
        uint8_t flags;
        uint8_t alarmInputs;
        uint8_t channel;
    };
    // Each line applies on top of the ones before it. Traced through the table: "trigger on" adds
    // bit 0 (0x12 to 0x13), "intercom call" adds 0x08, and "intercom ready" swaps 0x08 for 0x20
    // (0x1B to 0x33). "flags 4" adds 0x04, and "alarm off" clears 0x12 and zeroes the inputs (0x37
    // to 0x25). The last three cases clear 0x20, 0x01 and 0x04 in turn.
    const FlagCase flagCases[] = {
        {.control = "", .flags = 0x12, .alarmInputs = 5, .channel = 1}, // the alarm raised through the port
        {.control = "trigger on", .flags = 0x13, .alarmInputs = 5, .channel = 1},
        {.control = "intercom call", .flags = 0x1B, .alarmInputs = 5, .channel = 1},
        {.control = "intercom ready", .flags = 0x33, .alarmInputs = 5, .channel = 1},
        {.control = "flags 4", .flags = 0x37, .alarmInputs = 5, .channel = 1},
        {.control = "channel 0", .flags = 0x37, .alarmInputs = 5, .channel = 0},
        {.control = "alarm off", .flags = 0x25, .alarmInputs = 0, .channel = 0},
        {.control = "channel auto", .flags = 0x25, .alarmInputs = 0, .channel = 1},
        {.control = "intercom off", .flags = 0x05, .alarmInputs = 0, .channel = 1},
        {.control = "trigger off", .flags = 0x04, .alarmInputs = 0, .channel = 1},
        {.control = "flags 0", .flags = 0x00, .alarmInputs = 0, .channel = 1},
    };
    for (const FlagCase& c : flagCases) {
        SCOPED_TRACE(c.control);
        // The first case has an empty line. It checks the alarm raised through the control port
        // above, without sending anything.
        if (*c.control) {
            ASSERT_EQ(sim.Control(c.control), "ok");
        }
        std::optional<Frame> f;
        ASSERT_EQ(WordOf([&] {
                      f = stream.Until([&](const Frame& f) {
                          return f.header.bFlags == c.flags && f.header.bAlarmInputs == c.alarmInputs &&
                                 f.header.bChannel == c.channel;
                      });
                  }),
                  "");
        EXPECT_TRUE(f);
    }

    std::optional<Frame> f;
    // The next frame after the garbage is reached by dropping exactly those 100 bytes.
    ASSERT_EQ(sim.Control("garbage 100"), "ok");
    ASSERT_EQ(WordOf([&] { f = stream.Until([](const Frame& f) { return f.skipped != 0; }); }), "");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->skipped, 100u);

    // The corrupted frame still begins with FF D8, so the reader frames it correctly. Only its
    // content fails to decode, and the frame after it decodes again.
    ASSERT_EQ(sim.Control("corrupt"), "ok");
    ASSERT_EQ(WordOf([&] {
                  f = stream.Until(
                      [](const Frame& f) { return !DecodeJpeg(f.jpeg, f.width, f.height).has_value(); });
              }),
              "");
    ASSERT_TRUE(f) << "one frame does not decode";
    EXPECT_EQ(f->jpeg[0], 0xFF);
    EXPECT_EQ(f->jpeg[1], 0xD8);
    ASSERT_EQ(WordOf([&] { f = stream.Next(); }), "");
    EXPECT_TRUE(DecodeJpeg(f->jpeg, f->width, f->height)) << "and only that one";

    // A size of zero in the JPEG itself: only the header's size, patched in, makes it decode.
    ASSERT_EQ(sim.Control("sofsize 0x0"), "ok");
    // SofSize reads the same offsets that the patch below overwrites with the header's height and
    // width, which turns the undecodable frame into a decodable one.
    ASSERT_EQ(WordOf([&] {
                  f = stream.Until([](const Frame& f) { return SofSize(f.jpeg) == std::make_pair(0, 0); });
              }),
              "");
    ASSERT_TRUE(f);
    EXPECT_FALSE(DecodeJpeg(f->jpeg, f->width, f->height));
    std::vector<uint8_t> patched = f->jpeg;
    const uint8_t marker[] = {0xFF, 0xC0};
    const size_t sof = std::search(patched.begin(), patched.end(), marker, marker + 2) - patched.begin();
    ASSERT_LT(sof + 9, patched.size());
    patched[sof + 5] = static_cast<uint8_t>(f->height >> 8);
    patched[sof + 6] = static_cast<uint8_t>(f->height);
    patched[sof + 7] = static_cast<uint8_t>(f->width >> 8);
    patched[sof + 8] = static_cast<uint8_t>(f->width);
    EXPECT_TRUE(DecodeJpeg(patched, f->width, f->height));
    ASSERT_EQ(sim.Control("sofsize off"), "ok");

    // Split headers, in frames and in replies, still make a whole stream and whole replies.
    ASSERT_EQ(sim.Control("split on"), "ok");
    // Frames already queued may have been built before split was switched on, so they are skipped
    // before the five checked frames.
    ASSERT_EQ(WordOf([&] {
                  SkipFramesBuiltBefore(stream, devsim::SendStampNowUs());
                  for (int i = 0; i < 5; ++i) {
                      f = stream.Next();
                      EXPECT_EQ(f->skipped, 0u);
                      EXPECT_TRUE(DecodeJpeg(f->jpeg, f->width, f->height));
                  }
              }),
              "");
    // A reply must also arrive whole while split is on. Its data are the starting picture values,
    // since this simulator received no picture-adjust command.
    const Exchange split = Send(sim.Port(), MakeRequest(CMD_GET_PICTURE_ADJUST, key.data()));
    EXPECT_TRUE(split.answered) << split.failure;
    EXPECT_EQ(split.data, (std::vector<uint8_t>{0, 96, 127}));
    ASSERT_EQ(sim.Control("split off"), "ok");

    // A stall: the frames already sent drain, then nothing comes, then the stream goes on.
    ASSERT_EQ(sim.Control("stall 3000"), "ok");
    // Each Next waits only 1 second. Frames already sent drain first, then the 3000 ms stall shows
    // as "Receive timeout". Up to 200 reads allows for the drain.
    std::string word;
    for (int i = 0; i < 200 && word.empty(); ++i)
        word = WordOf([&] { stream.Next(1); });
    EXPECT_EQ(word, "Receive timeout");
    // A 5-second wait outlasts what is left of the stall, so frames arrive again.
    EXPECT_EQ(WordOf([&] { stream.Next(5); }), "");

    // A drop closes the stream.
    ASSERT_EQ(sim.Control("drop"), "ok");
    // Frames still in flight may arrive before the close, so reads continue until the socket's
    // word appears.
    word.clear();
    for (int i = 0; i < 200 && word.empty(); ++i)
        word = WordOf([&] { stream.Next(); });
    EXPECT_EQ(word, "Receive");
    EXPECT_NE(sim.Log().find("stream ended after"), std::string::npos);
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.Errors(), "");
}

// The MPEG-2 recorders' ALARM key (its two commands in "CtrlFile.ini") switches
// the remote event-trigger mode, which the frames report in bit 0; other keys
// leave it.
TEST(DevsimTest, TheAlarmKeysCommandsRaiseAndLowerTheTriggerFlag)
{
    // The --device value chooses the model whose key commands are under test.
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--device", "4CH NETWORK MEPG2 DVR", "--fps", "100"})) << sim.Errors();
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "admin", "admin");
    ASSERT_EQ(key.size(), 15u);
    StreamReader stream;
    stream.Open(sim.Port(), key);

    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        uint8_t flags; // of every frame built after the command
        const char* logged;
    };
    // The "on" and "off" payloads differ only in the sixth byte, 0x71 against 0x70. "another key"
    // has a leading 0x06 and nine bytes, and it leaves the flag as the command before it set it.
    const Case cases[] = {
        {.what = "on",
         .payload = {0x05, 0xFF, 0xC0, 0x01, 0x3C, 0x71, 0x01, 0x32},
         .flags = 0x01,
         .logged = "payload[8]=05 FF C0 01 3C 71 01 32 -> ok (remote trigger on, id 1, rank 60, repeat 1)"},
        {.what = "another key",
         .payload = {0x06, 0xFF, 0xC0, 0x01, 0x3C, 0x70, 0x7F, 0x01, 0x32},
         .flags = 0x01,
         .logged = "payload[9]=06 FF C0 01 3C 70 7F 01 32 -> ok (key code 0x70, id 1, rank 60, repeat 1)"},
        {.what = "off",
         .payload = {0x05, 0xFF, 0xC0, 0x01, 0x3C, 0x70, 0x01, 0x32},
         .flags = 0x00,
         .logged = "payload[8]=05 FF C0 01 3C 70 01 32 -> ok (remote trigger off, id 1, rank 60, repeat 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRequest r = MakeRequest(CMD_CONTROL_KEY, key.data());
        std::memcpy(r.bPayload, c.payload.data(), c.payload.size());
        EXPECT_EQ(Send(sim.Port(), r).status, 0);
        // After the command's answer, older frames are skipped, then five frames in a row must all
        // carry the expected flag.
        ASSERT_EQ(WordOf([&] {
                      SkipFramesBuiltBefore(stream, devsim::SendStampNowUs());
                      for (int i = 0; i < 5; ++i)
                          EXPECT_EQ(stream.Next().header.bFlags, c.flags);
                  }),
                  "");
        // The log line may appear after the reply, so the log is polled until it does.
        EXPECT_TRUE(hxtest::Eventually([&] { return sim.Log().find(c.logged) != std::string::npos; }))
            << sim.Log();
    }
}

TEST(DevsimTest, AlarmCycleRaisesTheAlarmInTurnShowsItInThePictureAndLogsEveryFrame)
{
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--fps", "50", "--alarm-cycle", "200,300", "--log-frames"})) << sim.Errors();
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "admin", "admin");
    ASSERT_EQ(key.size(), 15u);
    StreamReader stream;
    stream.Open(sim.Port(), key);

    std::vector<std::pair<uint64_t, bool>> seen; // send stamp, alarm flags set
    int changes = 0;
    for (int i = 0; i < 60; ++i) {
        const Frame f = stream.Next();
        // A frame counts as alarmed only when both 0x12 bits are set. Its header must then report
        // one alarm input, and none otherwise.
        const bool alarm = (f.header.bFlags & 0x12) == 0x12;
        EXPECT_EQ(f.header.bAlarmInputs, alarm ? 1 : 0);
        // A red frame round the alarm's pictures, the colour bars otherwise.
        const std::optional<std::vector<uint8_t>> px = DecodeJpeg(f.jpeg, f.width, f.height);
        ASSERT_TRUE(px);
        // Takes the pixel two columns in from the left edge at mid-height. The red border tested
        // below makes it red exactly when the alarm is on: third byte over 150, the other two
        // under 80.
        const uint8_t* p = px->data() + (size_t(f.height / 2) * f.width + 2) * 3;
        EXPECT_EQ(p[2] > 150 && p[1] < 80 && p[0] < 80, alarm) << "frame " << i;
        uint64_t sent = 0;
        ASSERT_TRUE(devsim::ReadSendStamp(f.jpeg.data(), f.jpeg.size(), sent));
        // Each change of alarm state between consecutive frames counts as one edge of the cycle.
        if (!seen.empty() && seen.back().second != alarm) ++changes;
        seen.emplace_back(sent, alarm);
    }
    // 60 frames at 50 fps cross at least three edges of a 500 ms cycle.
    EXPECT_GE(changes, 3);

    // The log names each frame with its flag, by its send stamp. A frame's
    // line is written once its send is done, so the last one may come after
    // the frame arrived here.
    const auto tailOf = [](uint64_t sent, bool alarm) {
        // Produces the tail of a log line, for example " alarm 1 sent 1234", from the flag and the
        // send stamp.
        char tail[64];
        std::snprintf(tail, sizeof tail, " alarm %d sent %llu", alarm ? 1 : 0,
                      static_cast<unsigned long long>(sent));
        return std::string(tail);
    };
    const std::string last = tailOf(seen.back().first, seen.back().second);
    std::string log;
    // Waits, up to the limit of 5000, for the last frame's line, after which all earlier lines are
    // present too.
    hxtest::Eventually([&] { return (log = sim.Log()).find(last) != std::string::npos; }, 5000);
    for (const auto& [sent, alarm] : seen)
        EXPECT_NE(log.find(tailOf(sent, alarm)), std::string::npos) << tailOf(sent, alarm);

    // The control channel sets and ends a cycle.
    EXPECT_EQ(sim.Control("alarm cycle 100 100 7"), "ok");
    // The third field of the control line sets the input count that alarmed frames report, here 7.
    EXPECT_TRUE(stream.Until([](const Frame& f) { return f.header.bAlarmInputs == 7; }));
    // rfind at position 0 tests that the answer starts with "error": a duration of 0 is refused.
    EXPECT_EQ(sim.Control("alarm cycle 0 100").rfind("error", 0), 0u);
    EXPECT_EQ(sim.Control("alarm off"), "ok");
    // After "alarm off", frames built before the answer are skipped, and the next 20 must carry
    // neither alarm bit.
    const uint64_t answered = devsim::SendStampNowUs();
    SkipFramesBuiltBefore(stream, answered);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(stream.Next().header.bFlags & 0x12, 0);
}

TEST(DevsimTest, RefusesCommandLinesItCannotServe)
{
    // Each command line must be refused before the simulator listens: exit code 2, no banner, and
    // a message with the program's prefix.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "192.168.1.10:0"}, // never off loopback
        {"--listen", "0.0.0.0:0"},      {"--listen", "127.0.0.1:70000"},
        {"--resolution", "800x600"},    {"--account", "admin:admin"},
        {"--account", "a;b:pw:0"},      {"--fps", "-1"},
        {"--text", "sixteen chars!!!"}, {"--no-such-option"},
        {"--device", "9CH DVR"}, // no model of the device-type table
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        DevsimProcess sim;
        EXPECT_EQ(sim.RunToExit(args), 2);
        // gtest builds the message only when the expectation fails, that is when the banner is not
        // empty, so element 0 exists.
        EXPECT_TRUE(sim.Banner().empty()) << sim.Banner()[0];
        EXPECT_NE(sim.Errors().find("halvex-devsim: "), std::string::npos);
    }
}

} // namespace

namespace
{

// level runs from 0 to 255. colour is 0 for a purely grey picture and grows with how far a pixel's
// channels spread apart.
struct PictureLook {
    double level = 0;  // mean of every byte
    double colour = 0; // mean spread between a pixel's channels
};

// For example, a pixel (10, 20, 40) adds 70 to the level sum and 30 to the colour sum. level is
// averaged over bytes, colour over pixels.
PictureLook LookOf(const std::vector<uint8_t>& bgr)
{
    PictureLook look;
    const size_t pixels = bgr.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &bgr[i * 3];
        look.level += p[0] + p[1] + p[2];
        look.colour += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    }
    look.level /= double(pixels) * 3;
    look.colour /= double(pixels);
    return look;
}

// The fourth byte is saturation scaled to 90, in integer arithmetic: 127 gives 127*90/127 = 90,
// and 0 gives 0. Brightness is stored as its two's-complement byte, so -90 becomes 0xA6.
DeviceRequest PictureRequest(const uint8_t* key, int8_t brightness, uint8_t contrast, uint8_t saturation)
{
    DeviceRequest r = MakeRequest(CMD_SET_PICTURE_ADJUST, key);
    r.bPayload[0] = static_cast<uint8_t>(brightness);
    r.bPayload[1] = contrast;
    r.bPayload[2] = saturation;
    r.bPayload[3] = static_cast<uint8_t>(saturation * 90 / 127);
    return r;
}

} // namespace

TEST(DevsimTest, PictureValuesReadBackAndShowInTheStreamedPicture)
{
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--fps", "50"})) << sim.Errors();
    const std::vector<uint8_t> key = LoginKey(sim.Port(), "admin", "admin");
    ASSERT_EQ(key.size(), 15u);
    // The values a fresh simulator reads back. The "plain" setting below repeats them.
    const Exchange initial = Send(sim.Port(), MakeRequest(CMD_GET_PICTURE_ADJUST, key.data()));
    EXPECT_EQ(initial.data, (std::vector<uint8_t>{0, 96, 127}));

    StreamReader stream;
    ASSERT_EQ(WordOf([&] { stream.Open(sim.Port(), key); }), "");
    // The picture after each setting, once the frames built before it are past.
    auto pictureAfter = [&](int8_t b, uint8_t c, uint8_t s) {
        // Sets the three values, skips frames built before the answer, and decodes the next frame.
        // A failed decode is reported by the EXPECT and gives a zero look.
        EXPECT_EQ(Send(sim.Port(), PictureRequest(key.data(), b, c, s)).status, 0);
        std::optional<std::vector<uint8_t>> picture;
        EXPECT_EQ(WordOf([&] {
                      SkipFramesBuiltBefore(stream, devsim::SendStampNowUs());
                      const Frame f = stream.Next();
                      picture = DecodeJpeg(f.jpeg, f.width, f.height);
                  }),
                  "");
        return picture ? LookOf(*picture) : PictureLook{};
    };
    // The settings apply in this order, each replacing the one before. "flat" comes last, which is
    // why the final read-back is brightness 0, contrast 0, saturation 127.
    const PictureLook plain = pictureAfter(0, 96, 127);
    const PictureLook bright = pictureAfter(90, 96, 127);
    const PictureLook grey = pictureAfter(0, 96, 0);
    const PictureLook flat = pictureAfter(0, 0, 127);
    // A brightness of 90 must raise the mean byte level by more than 40 over the plain picture.
    // The plain picture must show clear colour.
    EXPECT_GT(bright.level, plain.level + 40);
    EXPECT_GT(plain.colour, 40);
    EXPECT_LT(grey.colour, 6) << "no saturation, no colour";
    EXPECT_LT(flat.colour, 6) << "no contrast, one grey";

    // The read-back reports the last setting's first three values only. The log must name the
    // picture-adjust commands.
    const Exchange now = Send(sim.Port(), MakeRequest(CMD_GET_PICTURE_ADJUST, key.data()));
    EXPECT_EQ(now.data, (std::vector<uint8_t>{0, 0, 127}));
    EXPECT_NE(sim.Log().find("picture adjust"), std::string::npos);
}
