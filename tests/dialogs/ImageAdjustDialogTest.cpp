// The picture adjustment dialog: percentages from the device's values, the
// sliders and edits in step, and the bytes OK sends.
#include "DialogFixture.h"
#include "support/DevsimProcess.h"
#include "support/LoopbackDevice.h"

#include "core/MessageIds.h"
#include "devlink/LoginExchange.h"
#include "dialogs/ImageAdjustDialog.h"
#include "widgets/KdrButton.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <filesystem>

using hxtest::TypeInto;

namespace
{

// Slider and edit ids per row, in the order brightness, contrast, saturation that Shown() reports.
constexpr int kRows[3][2] = {
    {CImageAdjustDialog::IDC_BRIGHTNESS_SLIDER, CImageAdjustDialog::IDC_BRIGHTNESS_EDIT},
    {CImageAdjustDialog::IDC_CONTRAST_SLIDER, CImageAdjustDialog::IDC_CONTRAST_EDIT},
    {CImageAdjustDialog::IDC_SATURATION_SLIDER, CImageAdjustDialog::IDC_SATURATION_EDIT},
};

class ImageAdjustDialogTest : public hxtest::DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        g_strServerName = "127.0.0.1";
        // Points the connection at the fixture's loopback device; SentPayload repoints it at a
        // device of its own.
        g_wServerPort = device.Port();
    }

    CImageAdjustDialog& Open(int brightness, int contrast, int saturation)
    {
        // Each call replaces the previous dialog, with device values set before OnInitDialog turns
        // them into percentages.
        dialog = std::make_unique<CImageAdjustDialog>();
        dialog->m_iBrightness = brightness;
        dialog->m_iContrast = contrast;
        dialog->m_iSaturation = saturation;
        EXPECT_TRUE(dialog->OnInitDialog());
        dialog->show();
        return *dialog;
    }

    // Percent edit texts and slider positions, row by row.
    std::vector<int> Shown()
    {
        std::vector<int> v;
        for (const auto& row : kRows) {
            v.push_back(dialog->Edit(row[1])->text().toInt());
            EXPECT_EQ(dialog->Slider(row[0])->value(), v.back()) << "slider and edit in step";
        }
        return v;
    }

    // The payload of the command OK sends, to a device of its own.
    std::string SentPayload()
    {
        // A fresh device per call, answering with a status-0 reply header, so each OK is served
        // and checked alone.
        hxtest::LoopbackDevice device;
        g_wServerPort = device.Port();
        device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(0, 0xFFFF, 0))});
        dialog->OnOK();
        const hxtest::LoopbackDevice::Seen seen = device.Finish();
        // A request of another size yields an empty payload, which the callers' size check then
        // fails on.
        if (seen.request.size() != kDeviceRequestSize) return {};
        // Byte 12 of the request holds the command; the payload starts at byte 32.
        EXPECT_EQ(uint8_t(seen.request[12]), CMD_SET_PICTURE_ADJUST);
        return seen.request.substr(32);
    }

    hxtest::LoopbackDevice device;
    std::unique_ptr<CImageAdjustDialog> dialog;
};

} // namespace

TEST_F(ImageAdjustDialogTest, DeviceValuesShowAsPercentages)
{
    struct Case {
        int brightness, contrast, saturation;
        std::vector<int> shown;
    };
    // The cases put 0 and 100 percent at -90 and 90 for brightness, 0 and 192 for contrast, 27 and
    // 227 for saturation; -56 lies 34 of 180 steps up, 18.9 percent, shown as 18.
    const Case cases[] = {
        {.brightness = 0, .contrast = 96, .saturation = 127, .shown = {50, 50, 50}},
        {.brightness = -56, .contrast = 96, .saturation = 127, .shown = {18, 50, 50}},
        {.brightness = 90, .contrast = 192, .saturation = 227, .shown = {100, 100, 100}},
        {.brightness = -90, .contrast = 0, .saturation = 27, .shown = {0, 0, 0}},
        // Below the range shows 0, not the digits of -13; above it 100.
        {.brightness = -128, .contrast = 255, .saturation = 0, .shown = {0, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        Open(c.brightness, c.contrast, c.saturation);
        EXPECT_EQ(Shown(), c.shown);
    }
    // With the skin in HX_BIN_DIR, the dialog is skinned and its size and control rectangles are
    // pinned.
    EXPECT_TRUE(dialog->Skinned());
    EXPECT_EQ(dialog->size(), QSize(304, 196));
    EXPECT_EQ(dialog->Slider(CImageAdjustDialog::IDC_CONTRAST_SLIDER)->geometry(), QRect(60, 87, 150, 20));
    EXPECT_EQ(dialog->Edit(CImageAdjustDialog::IDC_SATURATION_EDIT)->geometry(), QRect(240, 127, 40, 20));
    EXPECT_EQ(dialog->Button(CImageAdjustDialog::ID_OK)->geometry(), QRect(125, 160, 88, 25));
    EXPECT_EQ(dialog->Button(CImageAdjustDialog::IDC_CLOSE)->geometry(), QRect(280, 8, 13, 13));
}

TEST_F(ImageAdjustDialogTest, OkSendsTheDeviceBytesAndStaysOpen)
{
    struct Case {
        int percent;
        std::vector<uint8_t> bytes;
    };
    // The fourth byte follows the percentages, 90 at 50, 160 at 100, 19 at 0; brightness at 0
    // percent is -90, sent as byte 0xA6.
    const Case cases[] = {
        {.percent = 50, .bytes = {0, 96, 127, 90}},
        {.percent = 100, .bytes = {90, 192, 227, 160}},
        {.percent = 0, .bytes = {0xA6, 0, 27, 19}},
    };
    Open(0, 96, 127);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        for (const auto& row : kRows)
            dialog->Edit(row[1])->setText(QString::number(c.percent));
        const std::string payload = SentPayload();
        ASSERT_EQ(payload.size(), 64u);
        EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 4), c.bytes);
        // The other 60 bytes of the 64-byte payload are zero.
        EXPECT_EQ(payload.substr(4), std::string(60, '\0'));
        EXPECT_TRUE(dialog->isVisible());
    }
    // After the last case the dialog's device values hold what 0 percent sent.
    EXPECT_EQ(dialog->m_iBrightness, -90);
    EXPECT_EQ(dialog->m_iSaturation, 27);
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(ImageAdjustDialogTest, ARefusedCommandShowsItsMessageAndTheDialogStays)
{
    Open(0, 96, 127);
    device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(kDeviceStatusRefused, 0xFFFF, 0))});
    dialog->OnOK();
    device.Finish();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::SetVideoQualityFailed});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ImageAdjustDialogTest, EditsAndSlidersFollowEachOther)
{
    Open(0, 96, 127);
    QLineEdit* brightness = dialog->Edit(CImageAdjustDialog::IDC_BRIGHTNESS_EDIT);
    QSlider* slider = dialog->Slider(CImageAdjustDialog::IDC_BRIGHTNESS_SLIDER);
    // The edit never empties: it holds its number until another replaces it.
    TypeInto(brightness, "");
    EXPECT_EQ(brightness->text(), "50");
    // Text above 100 is held at 100 and the slider follows.
    brightness->setText("150");
    EXPECT_EQ(brightness->text(), "100");
    EXPECT_EQ(slider->value(), 100);
    QTest::keyClicks(brightness, "x");
    EXPECT_EQ(brightness->text(), "100") << "a letter goes again";

    struct Key {
        Qt::Key key;
        int expected;
    };
    // Home and End give the slider's own ends.
    const Key keys[] = {{.key = Qt::Key_Home, .expected = 0},      {.key = Qt::Key_Right, .expected = 1},
                        {.key = Qt::Key_PageUp, .expected = 11},   {.key = Qt::Key_End, .expected = 100},
                        {.key = Qt::Key_PageDown, .expected = 90}, {.key = Qt::Key_Left, .expected = 89}};
    slider->setFocus();
    for (const Key& k : keys) {
        QTest::keyClick(slider, k.key);
        EXPECT_EQ(slider->value(), k.expected) << k.key;
        EXPECT_EQ(brightness->text(), QString::number(k.expected)) << k.key;
        EXPECT_EQ(dialog->m_nBrightnessText, k.expected);
    }

    dialog->OnDefault();
    EXPECT_EQ(Shown(), (std::vector<int>{50, 50, 50}));
}

TEST_F(ImageAdjustDialogTest, DefaultThenCancelOrCloseSendsNothing)
{
    Open(-56, 96, 127);
    dialog->OnDefault();
    dialog->Button(CImageAdjustDialog::ID_CANCEL)->click();
    // Cancel gives result ID_CANCEL; the close button and Escape also hide the dialog, and none of
    // the three connects to the device.
    EXPECT_EQ(dialog->result(), CImageAdjustDialog::ID_CANCEL);
    EXPECT_FALSE(dialog->isVisible());
    Open(0, 96, 127);
    dialog->Button(CImageAdjustDialog::IDC_CLOSE)->click();
    EXPECT_FALSE(dialog->isVisible());
    Open(0, 96, 127);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(device.ConnectionPending()) << "nothing was sent";
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(ImageAdjustDialogTest, WithoutItsSkinTheDialogStillShowsTheDeviceValues)
{
    // An empty folder as the program folder leaves no skin to load.
    const std::filesystem::path bare = std::filesystem::temp_directory_path() / "hx-image-adjust-bare";
    std::filesystem::create_directories(bare);
    hx::SetProgramFolderOverride(bare.string());
    Open(-56, 96, 127);
    EXPECT_FALSE(dialog->Skinned());
    EXPECT_EQ(Shown(), (std::vector<int>{18, 50, 50}));
    EXPECT_EQ(dialog->size(), QSize(304, 196));
    // Without the skin there is no close button, yet size and values stay.
    EXPECT_FALSE(dialog->Button(CImageAdjustDialog::IDC_CLOSE));
    dialog->Edit(CImageAdjustDialog::IDC_CONTRAST_EDIT)->setText("100");
    const std::string payload = SentPayload();
    ASSERT_EQ(payload.size(), 64u);
    // -56 shows as 18 percent, and 18 turns back into -58, so OK sends -58, not the value opened
    // with; contrast at 100 sends 192.
    EXPECT_EQ(uint8_t(payload[0]), uint8_t(int8_t(-58)));
    EXPECT_EQ(uint8_t(payload[1]), 192);
    // The dialog goes before the folder override is restored and the bare folder removed.
    dialog.reset();
    hx::SetProgramFolderOverride(HX_BIN_DIR);
    std::filesystem::remove_all(bare);
}

TEST_F(ImageAdjustDialogTest, AgainstTheSimulatorTheSlidersChangeTheDevicesValues)
{
    hxtest::DevsimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.Errors();
    g_wServerPort = sim.Port();
    g_strUserName = "admin";
    g_strPassword = "admin";
    // Logs in with this account; a login result of 0 is required before any command.
    sendLoginControlCommand();
    ASSERT_EQ(Kernel().w_LoginResult.load(), 0);

    // The picture button's read, then the dialog with what it read.
    auto read = [] {
        DeviceRequest request{};
        uint8_t reply[64] = {};
        uint32_t length = 0;
        EXPECT_EQ(SendCommand(CMD_GET_PICTURE_ADJUST, reinterpret_cast<uint8_t*>(&request), sizeof request,
                              reply, &length, 5, 5, 0, sizeof reply),
                  1);
        EXPECT_EQ(length, 3u);
        return std::vector<int>{int8_t(reply[0]), reply[1], reply[2]};
    };
    const std::vector<int> before = read();
    ASSERT_EQ(before, (std::vector<int>{0, 96, 127}));
    Open(before[0], before[1], before[2]);
    EXPECT_EQ(Shown(), (std::vector<int>{50, 50, 50}));

    // End puts brightness at 100, PageUp moves contrast from 50 to 60, Home puts saturation at 0.
    const std::pair<int, Qt::Key> moves[] = {{CImageAdjustDialog::IDC_BRIGHTNESS_SLIDER, Qt::Key_End},
                                             {CImageAdjustDialog::IDC_CONTRAST_SLIDER, Qt::Key_PageUp},
                                             {CImageAdjustDialog::IDC_SATURATION_SLIDER, Qt::Key_Home}};
    for (const auto& [id, key] : moves) {
        dialog->Slider(id)->setFocus();
        QTest::keyClick(dialog->Slider(id), key);
    }
    EXPECT_EQ(Shown(), (std::vector<int>{100, 60, 0}));
    dialog->OnOK();
    // 60 percent of the 0 to 192 range is 115.2, sent as 115; the simulator's log also records the
    // fourth byte, 19.
    EXPECT_EQ(read(), (std::vector<int>{90, 115, 27}));
    EXPECT_NE(sim.Log().find("brightness=90 contrast=115 saturation=27 fourth=19"), std::string::npos)
        << sim.Log();

    dialog->OnDefault();
    dialog->OnCancel();
    // Default then Cancel leaves the device as OK last set it.
    EXPECT_EQ(read(), (std::vector<int>{90, 115, 27})) << "Cancel sends nothing";
    EXPECT_TRUE(MessageIds().empty());
}
