// Which skin file each button and window element gets, for the layouts, the
// turbo mode and the user's rights; and what a missing file leaves.
#include "MainWindowFixture.h"

#include <thread>

using namespace mwtest;

namespace
{

using S = CKdrButton;

class SkinTest : public MainWindowTest
{
protected:
    KeyPadDialog& OpenLogged() { return Open<KeyPadDialog>(); }

    // A layout switch as the compose thread makes it.
    void SwitchOnWorker(uint16_t layout, void (CMirvaneDlg::*change)())
    {
        OnWorker([&] {
            k.w_LayoutIndex = layout;
            (dlg.get()->*change)();
        });
    }
};

// With turbo on, layout index 3 is paired with the PAL QVGA change; the arrow keys then take their
// _TURBO faces and the lens keys take the 2Col ..._turbo names.
TEST_F(SkinTest, TurboLayoutSwitchToPalQvgaGivesTurboFacesAndThatLayoutsBandButtons)
{
    k.f_Turbo = 1;
    KeyPadDialog& d = OpenLogged();
    // Drops the loads recorded while opening, so every expectation below counts only what the
    // layout switch loads.
    d.ClearLoads();
    SwitchOnWorker(3, &CMirvaneDlg::ChangeLayoutPQVGA);

    // Each expectation is a vector of exactly one load, so a key loaded twice by the switch, or
    // not at all, fails the comparison.
    const std::vector<SkinLoad> left = {
        {.id = 8240,
         .paths = {"BMP\\P_QVGA_LEFT_TURBO.bmp", "BMP\\P_QVGA_LEFT_TURBO_OVER.bmp",
                   "BMP\\P_QVGA_LEFT_TURBO.bmp"},
         .style = S::STYLE_PUSH}};
    EXPECT_EQ(d.LoadsOf(8240), left);
    // Every turbo key, present or not, takes its turbo faces.
    const std::vector<SkinLoad> up = {
        {.id = 8241,
         .paths = {"BMP\\P_QVGA_UP_TURBO.bmp", "BMP\\P_QVGA_UP_TURBO_OVER.bmp", "BMP\\P_QVGA_UP_TURBO.bmp"},
         .style = S::STYLE_PUSH}};
    EXPECT_EQ(d.LoadsOf(8241), up);
    // Zoom and focus keys: pressed shows the "_a" face.
    const std::pair<int, std::string> lenses[] = {{30, "BMP\\2Col_zoom_turbo_in"},
                                                  {31, "BMP\\2Col_zoom_turbo_out"},
                                                  {32, "BMP\\2Col_focus_turbo_in"},
                                                  {33, "BMP\\2Col_focus_turbo_out"}};
    // The lens keys 30 to 33 are found through PanelKeyControlId rather than fixed ids. Each takes
    // name.bmp first and name_a.bmp in both later slots, so with name "BMP\\2Col_zoom_turbo_in",
    // key 30 expects three paths ending in .bmp, _a.bmp and _a.bmp.
    for (const auto& [key, name] : lenses) {
        const uint32_t id = PanelKeyControlId(key);
        const std::vector<SkinLoad> lens = {
            {.id = id, .paths = {name + ".bmp", name + "_a.bmp", name + "_a.bmp"}, .style = S::STYLE_PUSH}};
        EXPECT_EQ(d.LoadsOf(id), lens) << key;
    }
    EXPECT_TRUE(d.LoadsOf(8242).empty()) << "MENU is no turbo key";
    // The band's up and down buttons take hover style and the P_QVGA faces of the layout being
    // switched to, not turbo faces.
    const std::vector<SkinLoad> bandUp = {
        {.id = 8192,
         .paths = {"BMP\\P_QVGA_PANELUP.bmp", "BMP\\P_QVGA_PANELUP_OVER.bmp", "BMP\\P_QVGA_PANELUP.bmp"},
         .style = S::STYLE_HOVER}};
    EXPECT_EQ(d.LoadsOf(8192), bandUp);
    const std::vector<SkinLoad> bandDown = {
        {.id = 8193,
         .paths = {"BMP\\P_QVGA_PANELDOWN.bmp", "BMP\\P_QVGA_PANELDOWN_OVER.bmp",
                   "BMP\\P_QVGA_PANELDOWN.bmp"},
         .style = S::STYLE_HOVER}};
    EXPECT_EQ(d.LoadsOf(8193), bandDown);
    // A layout switch reloads the key pad only.
    EXPECT_TRUE(d.LoadsOf(1001).empty());
    EXPECT_TRUE(d.LoadsOf(8200).empty());
    // The PAL loaders take the PAL slots of a layout-dependent key.
    const std::vector<SkinLoad> lock = {{.id = 8223,
                                         .paths = {"BMP\\lock.bmp", "BMP\\lock_a.bmp", "BMP\\lock_a.bmp"},
                                         .style = S::STYLE_PUSH}};
    // This key uses the PUSH style with lock_a.bmp in its second and third slots, as the lens keys
    // do.
    EXPECT_EQ(d.LoadsOf(8223), lock);
}

// There is no layout switch here: every load checked below comes from opening the window alone.
TEST_F(SkinTest, WithoutTurboTheZoomKeyOfNtscVgaTakesSlotsZeroAndOne)
{
    KeyPadDialog& d = OpenLogged();
    // 8291 may be loaded more than once while opening, so only the last recorded load is compared.
    const std::vector<SkinLoad> loads = d.LoadsOf(8291);
    ASSERT_FALSE(loads.empty());
    const SkinLoad expected{
        8291, {"BMP\\2Col_zoom_in.bmp", "BMP\\2Col_zoom_in_a.bmp", "BMP\\2Col_zoom_in_a.bmp"}, S::STYLE_PUSH};
    EXPECT_EQ(loads.back(), expected) << "the layout's skin loader comes last";
    // A key whose faces do not depend on the layout is loaded once, by the start's full load.
    EXPECT_EQ(d.LoadsOf(8250).size(), 1u);
    // The two-state key takes its four faces.
    const std::vector<SkinLoad> alarm = d.LoadsOf(8331);
    // Exactly one load is made, with four paths under STYLE_MULTI: the enable_close pair and then
    // the enable pair, each a normal face followed by its _over face.
    ASSERT_EQ(alarm.size(), 1u);
    EXPECT_EQ(alarm[0].style, S::STYLE_MULTI);
    EXPECT_EQ(alarm[0].paths,
              (std::vector<std::string>{"BMP\\alarm_enable_close.bmp", "BMP\\alarm_enable_close_over.bmp",
                                        "BMP\\alarm_enable.bmp", "BMP\\alarm_enable_over.bmp"}));
}

// Each case opens a new window at one login level. Level 0 gets the full faces, while level 600
// gets _n faces repeated across every slot and no load at all for the power key 8311.
TEST_F(SkinTest, ToolbarFacesFollowTheRights)
{
    struct Case {
        uint16_t loginLevel;
        std::vector<SkinLoad> expected;
    };
    const Case cases[] = {
        {.loginLevel = 0,
         .expected =
             {{1001,
               {"BMP\\link.bmp", "BMP\\link_over.bmp", "BMP\\link_off.bmp", "BMP\\link_off_over.bmp"},
               S::STYLE_MULTI},
              {1122,
               {"BMP\\vga.bmp", "BMP\\qvga_over.bmp", "BMP\\qvga.bmp", "BMP\\vga_over.bmp"},
               S::STYLE_MULTI},
              {1123,
               {"BMP\\high.bmp", "BMP\\mid_over.bmp", "BMP\\mid.bmp", "BMP\\low_over.bmp", "BMP\\low.bmp",
                "BMP\\high_over.bmp"},
               S::STYLE_MULTI},
              {1124,
               {"BMP\\Image_Quality.bmp", "BMP\\Image_Quality_over.bmp", "BMP\\Image_Quality_over.bmp"},
               S::STYLE_HOVER},
              {1049,
               {"BMP\\snapshoot.bmp", "BMP\\snapshoot_over.bmp", "BMP\\snapshoot_down.bmp"},
               S::STYLE_PUSH_HOVER},
              {1047,
               {"BMP\\Record_Button.bmp", "BMP\\Record_Button_over.bmp", "BMP\\Recording_Button.bmp",
                "BMP\\Recording_Button_over.bmp"},
               S::STYLE_MULTI},
              {1048,
               {"BMP\\system_setting.bmp", "BMP\\system_setting_over.bmp", "BMP\\system_setting_over.bmp"},
               S::STYLE_HOVER},
              {8311, {"BMP\\power.bmp", "BMP\\power_over.bmp", "BMP\\power_down.bmp"}, S::STYLE_PUSH_HOVER}}},
        {.loginLevel = 600,
         .expected = {{1001,
                       {"BMP\\link.bmp", "BMP\\link_over.bmp", "BMP\\link_off.bmp", "BMP\\link_off_over.bmp"},
                       S::STYLE_MULTI},
                      {1122,
                       {"BMP\\vga_n.bmp", "BMP\\vga_n.bmp", "BMP\\qvga_n.bmp", "BMP\\qvga_n.bmp"},
                       S::STYLE_MULTI},
                      {1123,
                       {"BMP\\high_n.bmp", "BMP\\high_n.bmp", "BMP\\mid_n.bmp", "BMP\\mid_n.bmp",
                        "BMP\\low_n.bmp", "BMP\\low_n.bmp"},
                       S::STYLE_MULTI},
                      {1124,
                       {"BMP\\Image_Quality_n.bmp", "BMP\\Image_Quality_n.bmp", "BMP\\Image_Quality_n.bmp"},
                       S::STYLE_HOVER},
                      {1049,
                       {"BMP\\snapshoot_n.bmp", "BMP\\snapshoot_n.bmp", "BMP\\snapshoot_n.bmp"},
                       S::STYLE_PUSH_HOVER},
                      {1047,
                       {"BMP\\Record_Button_n.bmp", "BMP\\Record_Button_n.bmp", "BMP\\Record_Button_n.bmp",
                        "BMP\\Record_Button_n.bmp"},
                       S::STYLE_MULTI},
                      {1048,
                       {"BMP\\system_setting_n.bmp", "BMP\\system_setting_n.bmp",
                        "BMP\\system_setting_n.bmp"},
                       S::STYLE_HOVER}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.loginLevel);
        // This is set before opening, because the faces are chosen while the window opens.
        k.w_LoginLevel = c.loginLevel;
        KeyPadDialog& d = OpenLogged();
        for (const SkinLoad& e : c.expected)
            EXPECT_EQ(d.LoadsOf(e.id), std::vector<SkinLoad>{e}) << e.id;
        if (c.loginLevel == 600) {
            EXPECT_TRUE(d.LoadsOf(8311).empty()) << "no power faces for a guest";
        }
        // The window is dropped so the next case opens a fresh one with its own recorded loads; d
        // is not used past this point.
        dlg.reset();
    }
}

TEST_F(SkinTest, TitleChannelAndBandButtonsOfTheStart)
{
    KeyPadDialog& d = OpenLogged();
    EXPECT_EQ(d.LoadsOf(8201),
              (std::vector<SkinLoad>{{8201,
                                      {"BMP\\Title_Bar_Fullscreen.bmp", "BMP\\Title_Bar_Fullscreen_a.bmp",
                                       "BMP\\Title_Bar_Fullscreen.bmp"},
                                      S::STYLE_HOVER}}));
    EXPECT_EQ(d.LoadsOf(8211),
              (std::vector<SkinLoad>{{8211,
                                      {"BMP\\Channel_2_Enable.bmp", "BMP\\Channel_2_Enable_over.bmp",
                                       "BMP\\Channel_2_Disable.bmp", "BMP\\Channel_2_Disable_over.bmp"},
                                      S::STYLE_MULTI}}));
    // The band's buttons: once by the full load, once by the layout's loader.
    const SkinLoad up{8192,
                      {"BMP\\N_VGA_PANELUP.bmp", "BMP\\N_VGA_PANELUP_OVER.bmp", "BMP\\N_VGA_PANELUP.bmp"},
                      S::STYLE_HOVER};
    // The two loads are compared as an equal pair, so a third load or a second one with different
    // paths fails.
    EXPECT_EQ(d.LoadsOf(8192), (std::vector<SkinLoad>{up, up}));
}

// This test compares pixels on screen rather than recorded paths.
TEST_F(SkinTest, FacesComeFromTheSkinFiles)
{
    Open();
    // The connect button shows "BMP\link.bmp" as it is in the skin folder.
    const QImage face = dlg->Control(1001)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage file = QImage(QStringLiteral("BMP/link.bmp")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(file.isNull());
    // QImage equality also needs equal sizes, so the grab must be exactly 26 by 26 to match the
    // file's top-left region.
    EXPECT_EQ(face, file.copy(0, 0, 26, 26));
    // The quality button shows quality 1's face: state 0.
    EXPECT_EQ(dlg->Control(1123)->ImageIndex(), 0);
    // Three images, one for each quality level.
    EXPECT_EQ(dlg->Control(1123)->ImageCount(), 3);
}

// Worked example: resolution setting 2 puts the resolution button on face 1, and quality 3 puts
// the quality button on face 2. Beside the earlier test, where quality 1 gave state 0, this gives
// index = quality − 1.
TEST_F(SkinTest, ResolutionSettingQvgaStartsTheResolutionButtonOnItsQvgaFace)
{
    g_iImageResolution = 2;
    k.b_ImageQuality = 3;
    Open();
    EXPECT_EQ(dlg->Control(1122)->ImageIndex(), 1);
    EXPECT_EQ(dlg->Control(1123)->ImageIndex(), 2);
}

TEST_F(SkinTest, WithoutStatusBarBmpOnlyTheNtscQvgaBackgroundsLoad)
{
    // Builds a copy of the skin folder that lacks only StatusBar.bmp.
    const fs::path folder = m_out / "partial";
    fs::create_directories(folder / "BMP");
    for (const auto& entry : fs::directory_iterator(SkinFolder() / "BMP"))
        if (entry.path().filename() != "StatusBar.bmp")
            fs::copy_file(entry.path(), folder / "BMP" / entry.path().filename());
    // The window reads its skin from this override; the override is pointed back at SkinFolder at
    // the end so later tests see the full skin.
    hx::SetProgramFolderOverride(folder.string());
    Open();
    // A return of 0 reports that something is missing. Even so, the layout 1 backgrounds come
    // through at full size, while the other layouts' backgrounds, every status bar and both icons
    // stay null.
    EXPECT_EQ(dlg->LoadBackgroundBitmaps(), 0);
    EXPECT_EQ(dlg->m_hBackground[1].size(), QSize(370, 366));
    EXPECT_EQ(dlg->m_hBackgroundPanel[1].size(), QSize(370, 461));
    for (int layout : {0, 2, 3}) {
        EXPECT_TRUE(dlg->m_hBackground[layout].isNull()) << layout;
        EXPECT_TRUE(dlg->m_hBackgroundPanel[layout].isNull()) << layout;
    }
    for (int layout = 0; layout < 4; ++layout)
        EXPECT_TRUE(dlg->m_hStatusBar[layout].isNull()) << layout;
    EXPECT_TRUE(dlg->m_hOnlineUserIcon.isNull());
    EXPECT_TRUE(dlg->m_hAlarmIcon.isNull());
    // The window comes up all the same and paints what it has.
    EXPECT_FALSE(Look().isNull());
    hx::SetProgramFolderOverride(SkinFolder().string());
}

TEST_F(SkinTest, KeyWithoutAStyleKeepsItsFaces)
{
    KeyPadDialog& d = OpenLogged();
    CKdrButton* key = d.Control(8323); // present, no style
    // Faces are loaded by hand, and a return of 1 is what the test requires before going on. The
    // PUSH style set here is the one the layout switch must leave in place.
    ASSERT_EQ(key->LoadButtonBitmap("BMP\\ch1.bmp", "BMP\\ch1_a.bmp", "BMP\\ch1.bmp", S::STYLE_PUSH), 1);
    d.ClearLoads();
    // Switches to layout 1 through the NTSC QVGA change, as the compose thread would.
    SwitchOnWorker(1, &CMirvaneDlg::ChangeLayoutNQVGA);
    EXPECT_TRUE(d.LoadsOf(8323).empty());
    EXPECT_EQ(key->Style(), S::STYLE_PUSH);
}

// Started from any other folder the window is skinned all the same.
TEST_F(SkinTest, TheSkinComesFromTheProgramFolderWhateverTheCurrentFolder)
{
    // Moves the current folder away from the skin, so that a relative lookup finds nothing. The
    // return of 1 and the nonzero styles then show that the files came through the program folder.
    const fs::path elsewhere = m_out / "elsewhere";
    fs::create_directories(elsewhere);
    fs::current_path(elsewhere);
    Open();
    EXPECT_EQ(dlg->LoadBackgroundBitmaps(), 1);
    EXPECT_FALSE(dlg->m_hBackground[1].isNull());
    for (int id : {8200, 1001, 1047, 1048})
        EXPECT_NE(dlg->Control(id)->Style(), 0) << id;
    // Puts the current folder back for the tests that follow.
    fs::current_path(SkinFolder());
}

TEST_F(SkinTest, AllWindowBitmapsLoadFromTheBuiltSkin)
{
    Open();
    EXPECT_EQ(dlg->LoadBackgroundBitmaps(), 1);
    // Layouts 0 and 2 are 722 wide and layouts 1 and 3 are 370 wide. Each panel bitmap is taller
    // than its background: 72 pixels taller for layout 0 and 95 taller for layout 1.
    const QSize backgrounds[4] = {{722, 608}, {370, 366}, {722, 705}, {370, 414}};
    const QSize panels[4] = {{722, 680}, {370, 461}, {722, 776}, {370, 509}};
    for (int layout = 0; layout < 4; ++layout) {
        EXPECT_EQ(dlg->m_hBackground[layout].size(), backgrounds[layout]) << layout;
        EXPECT_EQ(dlg->m_hBackgroundPanel[layout].size(), panels[layout]) << layout;
        EXPECT_FALSE(dlg->m_hStatusBar[layout].isNull()) << layout;
    }
}

} // namespace
