// The four layouts with the key-pad band closed and open, and what the
// window's start sets up: registration, layout choice, controls by device type
// and rights, tool tips, the stream's start.
#include "MainWindowFixture.h"

#include "core/MainDialogMessages.h"

#include <QRegion>

#include <thread>

using namespace mwtest;

namespace
{

// One row per layout: the video standard and resolution put into the kernel before Open, the
// layout index the start must pick, and the geometry expected afterwards. For example, NTSC VGA
// grows from 722x608 to 722x680 when the band opens, which is 72 pixels. The QVGA rows grow by 95
// pixels.
struct LayoutCase {
    const char* name;
    uint8_t standard;
    int resolution;
    uint16_t layout;
    QSize closed, open;
    QRect video;
    int toolX, toolY; // first toolbar button, 26 x 26 each
    int titleX;       // first title button at y 8, 13 x 13, 17 apart
    // The two band buttons lie apart by exactly the height the window gains. For NTSC VGA, 643 -
    // 571 = 72 = 680 - 608. So the close button sits where the open button was, pushed down by the
    // band.
    QRect panelOpen, panelClose;
};

// The layouts' numbers, written out rather than read from the table under test.
const LayoutCase kLayouts[] = {
    {.name = "NTSC VGA",
     .standard = 1,
     .resolution = 1,
     .layout = 0,
     .closed = {722, 608},
     .open = {722, 680},
     .video = {8, 84, 704, 480},
     .toolX = 532,
     .toolY = 34,
     .titleX = 663,
     .panelOpen = {345, 571, 32, 32},
     .panelClose = {345, 643, 32, 32}},
    {.name = "NTSC QVGA",
     .standard = 1,
     .resolution = 2,
     .layout = 1,
     .closed = {370, 366},
     .open = {370, 461},
     .video = {8, 84, 352, 240},
     .toolX = 180,
     .toolY = 35,
     .titleX = 311,
     .panelOpen = {166, 329, 32, 32},
     .panelClose = {166, 424, 32, 32}},
    {.name = "PAL VGA",
     .standard = 2,
     .resolution = 1,
     .layout = 2,
     .closed = {722, 705},
     .open = {722, 776},
     .video = {8, 84, 704, 576},
     .toolX = 532,
     .toolY = 34,
     .titleX = 663,
     .panelOpen = {345, 668, 32, 32},
     .panelClose = {345, 740, 32, 32}},
    {.name = "PAL QVGA",
     .standard = 2,
     .resolution = 2,
     .layout = 3,
     .closed = {370, 414},
     .open = {370, 509},
     .video = {8, 84, 352, 288},
     .toolX = 180,
     .toolY = 35,
     .titleX = 311,
     .panelOpen = {166, 377, 32, 32},
     .panelClose = {166, 472, 32, 32}},
};

// Holds the geometry and mask checks that every layout test shares. `dlg` must hold an opened
// window before any of these helpers is called.
class LayoutTest : public MainWindowTest
{
protected:
    // Takes the control's geometry relative to the window. This assumes Control finds the id.
    QRect At(uint32_t id) { return dlg->Control(id)->geometry(); }
    bool Shown(uint32_t id) { return !dlg->Control(id)->isHidden(); }

    // Checks that the window's mask covers the whole window except its corners. The bounding rect
    // must be the full size, while the four corner pixels and (1,1) are cut away. (7,7), the
    // middle of each edge and (w-8,h-8) must stay inside. For 722x608 the inside points are (7,7),
    // (361,0), (0,304), (714,600) and (361,607).
    void ExpectRegion(QSize size)
    {
        const QRegion mask = dlg->mask();
        const int w = size.width(), h = size.height();
        EXPECT_EQ(mask.boundingRect(), QRect(0, 0, w, h));
        for (QPoint corner :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(1, 1)})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        for (QPoint inner :
             {QPoint(7, 7), QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 8, h - 8), QPoint(w / 2, h - 1)})
            EXPECT_TRUE(mask.contains(inner)) << inner.x() << "," << inner.y();
    }

    // Checks the controls whose place depends only on the layout row. For NTSC VGA the seven
    // toolbar buttons run from x 532 to 688 and end at 714. The power button 8311 takes the slot
    // to their left, at 506. The title buttons sit at 663, 680 and 697. The channel buttons 8210
    // and 8211 are at the same place in every layout.
    void ExpectControls(const LayoutCase& c)
    {
        const uint32_t toolbar[] = {1001, 1122, 1123, 1124, 1049, 1047, 1048};
        for (int j = 0; j < 7; ++j)
            EXPECT_EQ(At(toolbar[j]), QRect(c.toolX + 26 * j, c.toolY, 26, 26)) << toolbar[j];
        EXPECT_EQ(At(8311), QRect(c.toolX - 26, c.toolY, 26, 26));
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(At(8200 + t), QRect(c.titleX + 17 * t, 8, 13, 13)) << 8200 + t;
        EXPECT_EQ(At(8210), QRect(8, 32, 35, 28));
        EXPECT_EQ(At(8211), QRect(43, 32, 35, 28));
        EXPECT_EQ(At(8192), c.panelOpen);
        EXPECT_EQ(At(8193), c.panelClose);
    }
};

// Each layout is checked three times: as opened, after the open button is clicked and after the
// close button is clicked. The video rect and the controls must not move when the band opens.
TEST_F(LayoutTest, FourLayoutsWithTheKeyPadClosedAndOpen)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        k.b_VideoStandard = c.standard;
        g_iImageResolution = c.resolution;
        Open();
        // ASSERT, because every number below belongs to the row of this layout index.
        ASSERT_EQ(k.w_LayoutIndex.load(), c.layout);

        // Closed: the window at the screen's top-left corner.
        EXPECT_EQ(dlg->geometry(), QRect(QPoint(0, 0), c.closed));
        // Before the click, only the open button of the band is visible.
        ExpectRegion(c.closed);
        EXPECT_EQ(dlg->FrameTargetRect(), c.video);
        ExpectControls(c);
        EXPECT_TRUE(Shown(8192));
        EXPECT_FALSE(Shown(8193));

        // Open, through the band's button: taller, same top-left, same controls.
        dlg->Control(8192)->click();
        EXPECT_EQ(dlg->geometry(), QRect(QPoint(0, 0), c.open));
        ExpectRegion(c.open);
        EXPECT_EQ(dlg->FrameTargetRect(), c.video);
        ExpectControls(c);
        EXPECT_FALSE(Shown(8192));
        EXPECT_TRUE(Shown(8193));
        // The click must also record the open state on the window, not only resize it.
        EXPECT_EQ(dlg->m_bPanelOpen.load(), 1);

        // And closed again.
        dlg->Control(8193)->click();
        // Only the size is compared here; the top-left was already checked twice above.
        EXPECT_EQ(dlg->geometry().size(), c.closed);
        ExpectRegion(c.closed);
        EXPECT_TRUE(Shown(8192));
        EXPECT_FALSE(Shown(8193));
        // Destroys this window before the next row's Open builds another.
        dlg.reset();
    }
}

// The kernel values are preset to 2 and 9, so a start that leaves them alone shows up. Standard 1
// with resolution 2 gives layout 1 and code 3. Resolution 1, and also 0, give layout 0 and code 4.
// Standard 2 gives layout 3 with code 5, or layout 2 with code 6. The unknown standard 7 keeps 2
// and 9.
TEST_F(LayoutTest, StartChoosesTheLayoutAndResolutionCodeAndLeavesOthersAlone)
{
    struct Case {
        uint8_t standard;
        int resolution;
        uint16_t layout;
        uint8_t code;
    };
    const Case cases[] = {{.standard = 1, .resolution = 2, .layout = 1, .code = 3},
                          {.standard = 1, .resolution = 1, .layout = 0, .code = 4},
                          {.standard = 1, .resolution = 0, .layout = 0, .code = 4},
                          {.standard = 2, .resolution = 2, .layout = 3, .code = 5},
                          {.standard = 2, .resolution = 1, .layout = 2, .code = 6},
                          {.standard = 7, .resolution = 2, .layout = 2, .code = 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "standard " << int(c.standard) << " resolution " << c.resolution);
        k.b_VideoStandard = c.standard;
        g_iImageResolution = c.resolution;
        k.w_LayoutIndex = 2; // what an unknown standard keeps
        k.b_ResolutionCode = 9;
        k.b_AppliedResolutionCode = 9;
        Open();
        EXPECT_EQ(k.w_LayoutIndex.load(), c.layout);
        EXPECT_EQ(k.b_ResolutionCode.load(), c.code);
        // The applied code must match the chosen code, and neither may be left at the preset 9.
        EXPECT_EQ(k.b_AppliedResolutionCode.load(), c.code);
        dlg.reset();
    }
}

TEST_F(LayoutTest, StartRegistersTheWindowAndStartsTheStream)
{
    // The version string appears later in the window's tool tip.
    k.m_strVersion = "1.1.5.5";
    // The start event is not yet signalled here, so a signal after Open can only come from the
    // window's start.
    EXPECT_EQ(hx::WaitFor(k.h_StartToGetJpegImageEvent, 0), hx::WAIT_TIMED_OUT);
    Open();
    // Registration puts the window both in the kernel's pointer and in its window handle.
    EXPECT_EQ(k.lp_MainDialog.load(), static_cast<CMainDialogLink*>(dlg.get()));
    EXPECT_EQ(k.h_MainDialogWnd, dlg.get());
    EXPECT_EQ(hx::WaitFor(k.h_StartToGetJpegImageEvent, 0), hx::WAIT_SIGNALLED);
    EXPECT_EQ(hx::WaitFor(k.h_TimerEvent, 0), hx::WAIT_SIGNALLED);
    EXPECT_EQ(dlg->StatusText(), "Start to get image!!");
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Halvex : Lobby");
    EXPECT_EQ(dlg->toolTip().toStdString(), "Halvex : 1.1.5.5");
    // The window has no system frame; the mask checked in the layout tests gives its shape
    // instead.
    EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg->m_bFullScreen.load(), 0);

    // Every control has its own tool tip, except the two band buttons, whose tip is empty.
    const std::pair<uint32_t, const char*> tips[] = {{8200, "Minimized"},
                                                     {8201, "Full screen"},
                                                     {8202, "Close"},
                                                     {8210, "Channel 1"},
                                                     {8211, "Channel 2"},
                                                     {8311, "Power"},
                                                     {1047, "RECORD"},
                                                     {1001, "CONNECT/DISCONNECT"},
                                                     {1122, "RESOLUTION"},
                                                     {1049, "SNAPSHOOT"},
                                                     {1048, "SYSTEM CONFIG"},
                                                     {1123, "IMAGE QUALITY"},
                                                     {8192, ""},
                                                     {8193, ""},
                                                     {1124, "BRIGHTNESS/CONTRAST/SATURATION"}};
    for (const auto& [id, tip] : tips)
        EXPECT_EQ(dlg->Control(id)->toolTip().toStdString(), tip) << id;
    // The stream's bookkeeping starts from the settings.
    EXPECT_EQ(k.b_StreamChannel.load(), 1);
    // Channel, resolution and quality all start at 1. This is taken from the fixture's settings.
    EXPECT_EQ(k.b_StreamResolution.load(), 1);
    EXPECT_EQ(k.b_StreamQuality.load(), 1);

    // Destroying the window must unregister it again.
    dlg.reset();
    EXPECT_EQ(k.lp_MainDialog.load(), nullptr);
    EXPECT_EQ(k.h_MainDialogWnd, nullptr);
}

// Device type 50 shows the two channel buttons and keeps the preset channel 2. Types 113 and 115
// show the power button at login level 0 instead, but not at level 500. Type 132 shows neither.
// Every type other than 50 resets the selected channel to 1.
TEST_F(LayoutTest, ChannelAndPowerButtonsFollowTheDeviceTypeAndLevel)
{
    struct Case {
        uint8_t type;
        uint16_t level;
        bool channels, power;
    };
    const Case cases[] = {{.type = 50, .level = 0, .channels = true, .power = false},
                          {.type = 113, .level = 0, .channels = false, .power = true},
                          {.type = 115, .level = 0, .channels = false, .power = true},
                          {.type = 113, .level = 500, .channels = false, .power = false},
                          {.type = 132, .level = 0, .channels = false, .power = false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " level " << c.level);
        k.b_DeviceType = c.type;
        k.w_LoginLevel = c.level;
        k.b_SelectedChannel = 2;
        Open();
        EXPECT_EQ(Shown(8210), c.channels);
        EXPECT_EQ(Shown(8211), c.channels);
        EXPECT_EQ(Shown(8311), c.power);
        EXPECT_EQ(k.b_SelectedChannel.load(), c.type == 50 ? 2 : 1);
        // The selected channel's button shows "enable", the other "disable".
        EXPECT_EQ(dlg->Control(8210)->ImageIndex(), 1);
        EXPECT_EQ(dlg->Control(8211)->ImageIndex(), 0);
        dlg.reset();
    }
}

// Each login level maps to a user level. 0 gives user level 0 with all ten buttons enabled. 500
// gives 1 and 550 gives 3, both with the same seven buttons. 600 gives 2 with only 1001 enabled.
TEST_F(LayoutTest, RightsOfEachLevelEnableTheirButtons)
{
    struct Case {
        uint16_t loginLevel;
        uint8_t userLevel;
        std::vector<uint32_t> enabled;
    };
    const Case cases[] = {
        {.loginLevel = 0,
         .userLevel = 0,
         .enabled = {1001, 1122, 1123, 1124, 1049, 1047, 1048, 8192, 8193, 8311}},
        {.loginLevel = 500, .userLevel = 1, .enabled = {1001, 1122, 1123, 1049, 1047, 8192, 8193}},
        {.loginLevel = 600, .userLevel = 2, .enabled = {1001}},
        {.loginLevel = 550, .userLevel = 3, .enabled = {1001, 1122, 1123, 1049, 1047, 8192, 8193}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.loginLevel);
        k.w_LoginLevel = c.loginLevel;
        Open();
        EXPECT_EQ(k.b_UserLevel, c.userLevel);
        // All ten ids are checked both ways: those in the row's list must be enabled, all others
        // disabled.
        for (uint32_t id : {1001u, 1122u, 1123u, 1124u, 1049u, 1047u, 1048u, 8192u, 8193u, 8311u}) {
            const bool on = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
            EXPECT_EQ(dlg->Control(id)->isEnabled(), on) << id;
        }
        // A guest cannot open the key pad at all.
        EXPECT_EQ(Shown(8192), c.userLevel != 2);
        // Right after the start the close button of the band is hidden for every level.
        EXPECT_FALSE(Shown(8193));
        dlg.reset();
    }
}

TEST_F(LayoutTest, RecordWithoutKeyPadHidesBothBandButtons)
{
    // Channel 1's device record is set to 0 here, where the fixture sets it to 2.
    k.b_ChannelDevice[0] = 0; // the plain camera
    Open();
    EXPECT_FALSE(Shown(8192));
    EXPECT_FALSE(Shown(8193));
}

TEST_F(LayoutTest, RemoteTriggerKeyFollowsTheSetting)
{
    // f_RemoteTriggerOn starts as the opposite of the setting. The check against the setting after
    // Open therefore proves that the start copied it.
    for (const uint8_t setting : {1, 0}) {
        k.b_AlarmTriggerRecord = setting;
        k.f_RemoteTriggerOn = !setting;
        Open<KeyPadDialog>();
        CKdrButton* key = dlg->Control(8331);
        // Control 8331 is key 61 of the panel array, which KeyPadDialog builds as the two-state
        // ALARM key.
        EXPECT_EQ(key, &dlg->m_btnPanel[61]);
        EXPECT_EQ(key->ImageIndex(), setting ? 1 : 0);
        EXPECT_EQ(key->toolTip().toStdString(), setting ? "Q.O.L.M.(Enable)" : "Q.O.L.M.(Disable)");
        EXPECT_EQ(k.f_RemoteTriggerOn.load(), setting);
        EXPECT_TRUE(key->isHidden()) << "the key pad's keys wait for the band";
        dlg.reset();
    }
}

// The window starts in NTSC VGA, is moved off the corner and has its band opened, then is switched
// to NTSC QVGA from another thread. The new geometry must be the open NTSC QVGA row of kLayouts at
// the old top-left.
TEST_F(LayoutTest, LayoutSwitchFromAWorkerKeepsTheTopLeftAndTheKeyPadState)
{
    Open();
    dlg->move(40, 30);
    dlg->Control(8192)->click();
    ASSERT_EQ(dlg->geometry(), QRect(40, 30, 722, 680));

    // As the compose thread does it: the layout index first, then the switch.
    OnWorker([&] {
        k.w_LayoutIndex = 1;
        dlg->ChangeLayoutNQVGA();
    });
    // The window gets the open QVGA height 461, not the closed 366, because the band stays open
    // across the switch.
    EXPECT_EQ(dlg->geometry(), QRect(40, 30, 370, 461));
    ExpectRegion({370, 461});
    EXPECT_EQ(At(1001), QRect(180, 35, 26, 26));
    EXPECT_EQ(At(8193), QRect(166, 424, 32, 32));
    EXPECT_EQ(dlg->FrameTargetRect(), QRect(8, 84, 352, 240));

    // Closing the band there gives the closed QVGA size.
    dlg->Control(8193)->click();
    // This is the closed NTSC QVGA row, 370x366, still at (40,30).
    EXPECT_EQ(dlg->geometry(), QRect(40, 30, 370, 366));
}

TEST_F(LayoutTest, PostedMessagesArriveOnTheGuiThreadInOrder)
{
    // Records every user message together with whether it arrived on the GUI thread.
    struct Recorder : CMirvaneDlg {
        std::vector<std::pair<uint32_t, intptr_t>> got;
        std::vector<bool> onUi;
        // Cuts workers off before `got` and `onUi`, which the override writes, are destroyed.
        ~Recorder() override { CloseWorkerLink(); }
        intptr_t OnUserMessage(uint32_t m, uintptr_t, intptr_t l) override
        {
            got.emplace_back(m, l);
            onUi.push_back(hx::IsUiThread());
            return 0;
        }
    };
    Recorder& r = Open<Recorder>();
    std::thread worker([&] {
        // Posted from a plain thread. The lParam 2 must reach the handler unchanged.
        r.PostMessage(Record_Stop_Message, 0, 2);
        r.PostMessage(Play_Alarm_Audio_Message, 0, 0);
        r.PostMessage(Record_Button_On_Message, 0, 0);
    });
    worker.join();
    // The messages only arrive while the GUI thread serves events, so ServeUntil is what delivers
    // them.
    EXPECT_TRUE(ServeUntil([&] { return r.got.size() == 3; }));
    const std::vector<std::pair<uint32_t, intptr_t>> expected = {
        {Record_Stop_Message, 2}, {Play_Alarm_Audio_Message, 0}, {Record_Button_On_Message, 0}};
    EXPECT_EQ(r.got, expected);
    EXPECT_EQ(r.onUi, std::vector<bool>(3, true));
}

// The compose thread's button states: posted, never applied on the worker, and
// applied in the order given, however many come.
TEST_F(LayoutTest, ButtonStatesFromWorkersReachTheButtonsOnTheGuiThreadInOrder)
{
    Open();
    CKdrButton* quality = dlg->Control(MainControl::Quality);
    // Quality has three image states and starts at 0. Because of this, 2 is a valid state and 7 is
    // not.
    ASSERT_EQ(quality->ImageCount(), 3);
    ASSERT_EQ(quality->ImageIndex(), 0);
    std::thread worker([&] { dlg->SetButtonState(MainControl::Quality, 2); });
    worker.join();
    // After join the worker has finished, yet the index is still 0: the state was only posted.
    // DrainUi then runs it on the GUI thread.
    EXPECT_EQ(quality->ImageIndex(), 0) << "a worker changed a widget";
    DrainUi();
    EXPECT_EQ(quality->ImageIndex(), 2);

    // 2000 valid states cycling 0, 1, 2 are posted, then 1, then three that must change nothing.
    // If the order holds, the last applied state is 1.
    OnWorker([&] {
        for (int i = 0; i < 2000; ++i)
            dlg->SetButtonState(MainControl::Quality, i % 3);
        dlg->SetButtonState(MainControl::Quality, 1);
        dlg->SetButtonState(MainControl::Quality, 7);  // out of range: the state stays
        dlg->SetButtonState(MainControl::Quality, -1); // ignored
        dlg->SetButtonState(4711, 0);                  // no such control
    });
    EXPECT_EQ(quality->ImageIndex(), 1);
    // The face on the window is state 1's.
    QImage mid(QStringLiteral("BMP/mid.bmp"));
    ASSERT_FALSE(mid.isNull());
    const QImage face = quality->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(face, mid.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), face.size())));
}

TEST_F(LayoutTest, OpenKeyPadPlacesShowsAndEnablesPresentKeysByTheirFlags)
{
    struct Case {
        uint16_t loginLevel;
        bool lock, alarm; // shown: LOCK needs priority 30, ALARM the supervisor
    };
    // Level 0 shows both LOCK and ALARM. Level 500 shows LOCK only, and level 550 shows neither.
    const Case cases[] = {{.loginLevel = 0, .lock = true, .alarm = true},
                          {.loginLevel = 500, .lock = true, .alarm = false},
                          {.loginLevel = 550, .lock = false, .alarm = false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.loginLevel);
        k.w_LoginLevel = c.loginLevel;
        Open<KeyPadDialog>();
        // No key is visible before the band opens, whatever its flags.
        for (int i = 0; i < kPanelKeyCount; ++i)
            ASSERT_TRUE(dlg->m_btnPanel[i].isHidden()) << "key " << i << " before the band opens";
        dlg->Control(8192)->click();
        // This matches key 0's first rect in KeyPadDialog. rects(8,568,26,586) becomes (8,568) to
        // (25,585), which is 18x18.
        EXPECT_EQ(At(8250), QRect(8, 568, 18, 18));
        EXPECT_TRUE(Shown(8250));
        EXPECT_TRUE(dlg->Control(8250)->isEnabled());
        // Key 54's rects(580,600,601,623) give (580,600) to (600,622), which is 21x23.
        EXPECT_EQ(At(8240), QRect(580, 600, 21, 23));
        EXPECT_EQ(Shown(8223), c.lock);
        EXPECT_EQ(Shown(8331), c.alarm);
        EXPECT_TRUE(Shown(8323));
        EXPECT_FALSE(dlg->Control(8323)->isEnabled()) << "present without the enabled flag";
        EXPECT_FALSE(Shown(8251)) << "a key the record does not have";

        // Closing the band hides every key again, including the enabled ones.
        dlg->Control(8193)->click();
        for (int i = 0; i < kPanelKeyCount; ++i)
            EXPECT_TRUE(dlg->m_btnPanel[i].isHidden()) << "key " << i << " after the band closed";
        dlg.reset();
    }
}

// Layout 2's key rects are layout 0's rects moved 96 down. Key 0's (8,568)-(25,585) therefore
// becomes (8,664)-(25,681).
TEST_F(LayoutTest, KeyPadInThePalVgaLayoutLiesLower)
{
    k.b_VideoStandard = 2;
    Open<KeyPadDialog>();
    dlg->Control(8192)->click();
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 776));
    EXPECT_EQ(At(8250), QRect(QPoint(8, 664), QPoint(25, 681)));
}

TEST_F(LayoutTest, RebuildPanelFromAWorkerFollowsTheChannelsRecord)
{
    Open<KeyPadDialog>();
    dlg->move(100, 50);
    dlg->Control(8192)->click();
    ASSERT_TRUE(Shown(8250));
    // Sets the work area that the centring below uses.
    dlg->m_rcWorkArea = QRect(0, 0, 1000, 800);

    // Channel 2 holds the plain camera: the band closes and the window is centred.
    auto rebuildOnWorker = [&] { OnWorker([&] { dlg->RebuildPanel(); }); };
    k.b_ChannelDevice[1] = 0;
    k.b_SelectedChannel = 2;
    rebuildOnWorker();
    EXPECT_EQ(dlg->m_bPanelOpen.load(), 0);
    // Centred in 1000x800 with the closed NTSC VGA size, the window goes to x (1000-722)/2 = 139
    // and y (800-608)/2 = 96.
    EXPECT_EQ(dlg->geometry(), QRect((1000 - 722) / 2, (800 - 608) / 2, 722, 608));
    ExpectRegion({722, 608});
    EXPECT_FALSE(Shown(8192));
    EXPECT_FALSE(Shown(8193));
    for (int i = 0; i < kPanelKeyCount; ++i)
        EXPECT_TRUE(dlg->m_btnPanel[i].isHidden()) << i;

    // Back on channel 1: the band can be opened again; the two-word tips follow the modes.
    k.b_SelectedChannel = 1;
    k.f_Turbo = 1;
    rebuildOnWorker();
    EXPECT_TRUE(Shown(8192));
    EXPECT_FALSE(Shown(8193));
    EXPECT_EQ(dlg->Control(8310)->toolTip().toStdString(), "TURBO_ON");
    EXPECT_EQ(dlg->Control(8312)->toolTip().toStdString(), "PTZ_CONTROL_OFF");
    EXPECT_EQ(dlg->Control(8331)->toolTip().toStdString(), "Q.O.L.M.(Disable)");
    EXPECT_EQ(dlg->Control(8250)->toolTip().toStdString(), "CH 1");
}

} // namespace
