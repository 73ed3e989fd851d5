// The picture button: command 12's three values into the picture adjustment
// dialog, which the program's start-up installs (here a recorder).
#include "MainWindowFixture.h"
#include "support/LoopbackDevice.h"

#include "core/MessageIds.h"
#include "viewer/PictureAdjustLink.h"

#include <optional>
#include <tuple>

using namespace mwtest;

namespace
{

using PictureButtonTest = MainWindowTest;
using Values = std::tuple<int, int, int>;

} // namespace

// Each canned reply goes to a loopback device, and the test checks both the request the Vq command
// sent and what the window then did: a dialog with the reply's first three bytes, or a message.
TEST_F(PictureButtonTest, TheReplysThreeBytesOpenTheDialogElseAMessage)
{
    std::optional<Values> opened;
    // The runner only records the values it is handed; the first is signed, so the byte 0xC8
    // arrives as -56 (200 - 256), while 0x60 and 0x7F stay 96 and 127.
    SetPictureAdjustRunner([&](int8_t b, uint8_t c, uint8_t s) { opened = Values{b, c, s}; });
    CMirvaneDlg& d = Open();
    g_strServerName = "127.0.0.1";

    struct Case {
        const char* name;
        std::string reply;
        std::optional<Values> opened;
        std::vector<uint32_t> messages;
    };
    // Only the first three data bytes count: five bytes give 5, 255, 0, while two bytes are
    // reported like no data at all.
    const Case cases[] = {
        {.name = "signed brightness",
         .reply = hxtest::Reply(std::string("\xC8\x60\x7F", 3)),
         .opened = Values{-56, 96, 127},
         .messages = {}},
        {.name = "more than three",
         .reply = hxtest::Reply(std::string("\x05\xFF\x00\x01\x02", 5)),
         .opened = Values{5, 255, 0},
         .messages = {}},
        {.name = "two bytes",
         .reply = hxtest::Reply(std::string("\x05\x60", 2)),
         .opened = std::nullopt,
         .messages = {Msg::DataZeroSize}},
        {.name = "no data",
         .reply = hxtest::Reply(""),
         .opened = std::nullopt,
         .messages = {Msg::DataZeroSize}},
        {.name = "refused",
         .reply = hxtest::ReplyHeader(kDeviceStatusRefused, 0xFFFF, 0),
         .opened = std::nullopt,
         .messages = {Msg::GetDeviceSettingFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both records are reset every round, so one case's result cannot pass for the next.
        opened.reset();
        messages.Clear();
        hxtest::LoopbackDevice device;
        g_wServerPort = device.Port();
        device.Serve({hxtest::SendBytes(c.reply)});
        d.OnCommand(MainControl::Vq);
        const hxtest::LoopbackDevice::Seen seen = device.Finish();
        ASSERT_EQ(seen.request.size(), kDeviceRequestSize);
        EXPECT_EQ(uint8_t(seen.request[12]), CMD_GET_PICTURE_ADJUST);
        // The request's bytes from offset 32 on are all zero.
        EXPECT_EQ(seen.request.substr(32), std::string(64, '\0')) << "a cleared payload";
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(messages.Ids(), c.messages);
    }
    // Cleared so later tests never call this lambda, which refers to the local `opened`.
    SetPictureAdjustRunner({});
}
