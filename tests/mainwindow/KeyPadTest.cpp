// The key pad: the device-type table it is built from, where a hot-point click
// lands, and every command it sends, read back from halvex-devsim's log.
#include "MainWindowFixture.h"
#include "support/DevsimProcess.h"

#include "core/CtrlFile.h"
#include "core/DeviceTypeTable.h"
#include "core/MessageIds.h"
#include "devlink/LoginExchange.h"
#include "platform/Registry.h"
#include "viewer/KeyPadPayloads.h"

#include <QScreen>

#include <sstream>

using namespace mwtest;

namespace
{

// Converts a stored key rectangle to a QRect. The four values are left, top, right, bottom, and
// width is right minus left, so the stored right and bottom lie one past the last pixel. The tests
// write their expected places with inclusive QRect(QPoint, QPoint) corners. Layouts 0 and 1 are
// the NTSC VGA and QVGA places, 2 and 3 the PAL ones.
QRect RectOf(const PanelButton& b, int layout)
{
    const int32_t* r = b.rc_Layout[layout];
    return QRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
}

// Reads the Present bit straight from the global table with no bounds check, so the record must be
// below kDeviceTypeCount and the key below kPanelButtonCount.
bool Present(int record, int key)
{
    return g_DeviceTypeTable[record].m_Buttons[key].w_Flags & PanelButton::Present;
}

// The faces a loader takes for a present key in `layout`.
std::vector<std::string> FacesOf(const PanelButton& b, int layout)
{
    std::vector<std::string> faces;
    // Style 0x40 keys take four faces from a block that only switches between NTSC and PAL: slots
    // 0 to 3 for layouts 0 and 1, slots 6 to 9 for 2 and 3. Every other key takes three faces per
    // layout, so layout 2 reads slots 6, 7 and 8.
    if (b.w_Style == 0x40) {
        const int from = layout < 2 ? 0 : 6;
        for (int i = 0; i < 4; ++i)
            faces.push_back(b.lp_Bitmaps[from + i]);
    } else {
        for (int i = 0; i < 3; ++i)
            faces.push_back(b.lp_Bitmaps[3 * layout + i]);
    }
    return faces;
}

using KeyPadTableTest = MainWindowTest;

// Checks the static shape of the device-type table, then the pixel geometry and face bitmaps of
// every key pad, then which keys record 15 shows to each user level.
TEST_F(KeyPadTableTest, TheTableKeepsItsRulesAndEveryKeyPadIsATidyPanel)
{
    // Record 0 has no keys and no key pad; every other record has one with TURBO.
    EXPECT_TRUE(g_DeviceTypeTable[0].dw_Flags & DeviceTypeRecord::NoKeyPad);
    // Record 0 must have no key marked present at all, not just the NoKeyPad flag.
    for (int k = 0; k < kPanelButtonCount; ++k)
        EXPECT_FALSE(Present(0, k)) << k;
    for (int r = 1; r < kDeviceTypeCount; ++r) {
        EXPECT_FALSE(g_DeviceTypeTable[r].dw_Flags & DeviceTypeRecord::NoKeyPad) << r;
        EXPECT_TRUE(Present(r, PanelKeyIndex::Turbo)) << r;
        // The PTZ key belongs only to records 11, 15, 16 and 17; every other key-pad record must
        // lack it.
        EXPECT_EQ(Present(r, PanelKeyIndex::Ptz), r == 11 || r == 15 || r == 16 || r == 17) << r;
    }

    for (int r = 0; r < kDeviceTypeCount; ++r) {
        const DeviceTypeRecord& rec = g_DeviceTypeTable[r];
        // dw_Index must equal the record's position, so a record number can index the table
        // directly.
        EXPECT_EQ(rec.dw_Index, uint32_t(r));
        for (int k = 0; k < kPanelButtonCount; ++k) {
            const PanelButton& b = rec.m_Buttons[k];
            const PanelButton& first = g_DeviceTypeTable[0].m_Buttons[k];
            SCOPED_TRACE(std::string(rec.lp_Name) + " key " + std::to_string(k));
            // Ids, tips, styles and faces the same in every record but the preset tips.
            EXPECT_EQ(b.w_ControlId, PanelKeyControlId(k));
            EXPECT_EQ(PanelKeyIndexOf(b.w_ControlId), k);
            EXPECT_EQ(b.dw_KeyIndex, k);
            // Keys 59 to 61 are the only style 0x40 keys; FacesOf depends on this same split.
            EXPECT_EQ(b.w_Style, k >= 59 && k <= 61 ? 0x40 : 0x02);
            // Preset tips apply to keys 0 to 15 of records 8, 11 and 17, and count up from 8333:
            // key 3 of record 8 gets tip 8336. Every other key's tip id equals its control id.
            const bool preset = (r == 8 || r == 11 || r == 17) && k < 16;
            EXPECT_EQ(b.w_TipId, preset ? 8333 + k : b.w_ControlId);
            // All twelve bitmap slots must match record 0's, so the faces depend only on the key,
            // never on the record.
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(b.lp_Bitmaps[i], first.lp_Bitmaps[i]) << "slot " << i;
            // PAL lies 96 and 48 pixels lower, but for key 58 of PAL QVGA.
            EXPECT_EQ(RectOf(b, 2), RectOf(b, 0).translated(0, 96));
            // The Right key in PAL QVGA is checked against its own fixed rectangle instead of the
            // 48-pixel shift.
            if (k == PanelKeyIndex::Right)
                EXPECT_EQ(RectOf(b, 3), QRect(QPoint(321, 427), QPoint(338, 447)));
            else
                EXPECT_EQ(RectOf(b, 3), RectOf(b, 1).translated(0, 48));
            // A key whose faces do not follow the layout names the same faces in every layout.
            if ((b.w_Flags & PanelButton::Present) && !(b.w_Flags & PanelButton::LayoutImages)) {
                for (int l = 1; l < 4; ++l)
                    EXPECT_EQ(FacesOf(b, l), FacesOf(b, 0)) << "layout " << l;
            }
        }
    }

    // The places given for records 2 and 15.
    const struct {
        // One expected placement: record, key, and its rectangle in NTSC VGA and NTSC QVGA.
        int record, key;
        QRect vga, qvga;
    } given[] = {
        {.record = 2,
         .key = 0,
         .vga = QRect(QPoint(8, 568), QPoint(25, 585)),
         .qvga = QRect(QPoint(9, 328), QPoint(26, 345))},
        {.record = 2,
         .key = 34,
         .vga = QRect(QPoint(84, 568), QPoint(117, 585)),
         .qvga = QRect(QPoint(9, 349), QPoint(42, 366))},
        {.record = 2,
         .key = 42,
         .vga = QRect(QPoint(293, 602), QPoint(322, 624)),
         .qvga = QRect(QPoint(9, 371), QPoint(38, 392))},
        {.record = 2,
         .key = 54,
         .vga = QRect(QPoint(580, 600), QPoint(600, 622)),
         .qvga = QRect(QPoint(262, 379), QPoint(282, 401))},
        {.record = 2,
         .key = 56,
         .vga = QRect(QPoint(610, 600), QPoint(630, 622)),
         .qvga = QRect(QPoint(292, 379), QPoint(312, 401))},
        {.record = 2,
         .key = 59,
         .vga = QRect(QPoint(649, 578), QPoint(662, 591)),
         .qvga = QRect(QPoint(331, 357), QPoint(344, 370))},
        {.record = 15,
         .key = 60,
         .vga = QRect(QPoint(578, 629), QPoint(591, 642)),
         .qvga = QRect(QPoint(260, 409), QPoint(273, 422))},
        {.record = 15,
         .key = 61,
         .vga = QRect(QPoint(657, 659), QPoint(691, 672)),
         .qvga = QRect(QPoint(313, 441), QPoint(347, 454))},
    };
    // Only layouts 0 and 1 are given here; the PAL places follow from the shift rule checked
    // above.
    for (const auto& g : given) {
        EXPECT_EQ(RectOf(g_DeviceTypeTable[g.record].m_Buttons[g.key], 0), g.vga) << g.key;
        EXPECT_EQ(RectOf(g_DeviceTypeTable[g.record].m_Buttons[g.key], 1), g.qvga) << g.key;
    }
    // A worked shift: record 2 key 0 at top 568 in VGA lies at 568 + 96 = 664 in PAL VGA.
    EXPECT_EQ(RectOf(g_DeviceTypeTable[2].m_Buttons[0], 2), QRect(QPoint(8, 664), QPoint(25, 681)));

    // Each record's keys: inside the band, clear of each other and of the close
    // button, each face drawn at its key's size.
    for (int r = 1; r < kDeviceTypeCount; ++r) {
        // Record 0 is skipped because it has no key pad.
        for (int l = 0; l < kDialogLayoutCount; ++l) {
            const DialogLayoutRow& row = DialogLayoutOf(l);
            // The key-pad area is shrunk by 2 pixels on every side, so each key must keep at least
            // a 2-pixel margin from the area's edge.
            const QRect band = KeyPadAreaRect(row).adjusted(2, 2, -2, -2);
            const QRect close = PanelCloseButtonRect(row);
            for (int a = 0; a < kPanelButtonCount; ++a) {
                if (!Present(r, a)) continue;
                const PanelButton& b = g_DeviceTypeTable[r].m_Buttons[a];
                const QRect ra = RectOf(b, l);
                SCOPED_TRACE(std::string(g_DeviceTypeTable[r].lp_Name) + " layout " + std::to_string(l) +
                             " key " + std::to_string(a));
                EXPECT_TRUE(band.contains(ra));
                EXPECT_FALSE(ra.intersects(close));
                // Starting at a + 1 checks each pair of present keys once.
                for (int c = a + 1; c < kPanelButtonCount; ++c) {
                    if (!Present(r, c)) continue;
                    EXPECT_FALSE(ra.intersects(RectOf(g_DeviceTypeTable[r].m_Buttons[c], l))) << c;
                }
                for (const std::string& face : FacesOf(b, l)) {
                    // Face paths are stored with backslashes. Turning them into slashes lets
                    // QImage open them from the working folder. A file that fails to load gives a
                    // null image whose size cannot match a real key.
                    std::string file = face;
                    std::replace(file.begin(), file.end(), '\\', '/');
                    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), ra.size()) << face;
                }
            }
        }
    }

    // Who sees the keys of record 15: LOCK from priority 30, ALARM the supervisor only.
    const struct {
        // login is the user's login level and level the user level, both written into the global
        // state before the window opens.
        uint16_t login;
        uint8_t level;
        bool lock, alarm;
    } users[] = {{.login = 0, .level = 0, .lock = true, .alarm = true},
                 {.login = 500, .level = 1, .lock = true, .alarm = false},
                 {.login = 550, .level = 3, .lock = false, .alarm = false}};
    // Each user gets a freshly opened window, and dlg.reset() closes it before the next user, so
    // visibility comes from that user's levels alone.
    for (const auto& u : users) {
        k.w_LoginLevel = u.login;
        k.b_UserLevel = u.level;
        // Channel 0 is set to record 15, the record whose LOCK and ALARM keys are under test.
        k.b_ChannelDevice[0] = 15;
        CMirvaneDlg& d = Open();
        // Shows the key pad so the visibility of its buttons can be read.
        d.OnCameraToolButton();
        EXPECT_EQ(d.m_btnPanel[44].isVisible(), u.lock) << u.login;
        EXPECT_EQ(d.m_btnPanel[61].isVisible(), u.alarm) << u.login;
        // Key 60 stays visible for every user level.
        EXPECT_TRUE(d.m_btnPanel[60].isVisible());
        dlg.reset();
    }
}

// Runs LocateHotPoint on pixel cases, then checks which records BuildHotPointPayload builds a
// payload for.
TEST(HotPointTest, ClicksLandOnTheGridAndTheMarkerFollowsThePicture)
{
    // The NTSC VGA picture: left 8, top 84, 704 by 480 pixels.
    const QRect ntscVga(8, 84, 704, 480);
    const struct {
        const char* what;
        QRect workArea; // empty: not in full screen
        // The click, in the window's coordinates.
        int x, y;
        // Code 1 scales the marker to a 640-wide picture and code 4 keeps 704, as the cases with
        // equal clicks show.
        uint8_t resolutionCode;
        bool inside;
        // Row in the high nibble, column in the low. The grid is 16 by 12, so in VGA a cell is 44
        // by 40 pixels: the click at 100, 130 is 92, 46 into the picture, 92 / 44 = 2 and 46 / 40
        // = 1 give 0x12. A point exactly on a cell line, such as 44, 40, counts to the cell above
        // and to the left.
        uint8_t cell;
        // The picture-relative point. In full screen 1408 by 960 it is halved, so 704, 480 gives
        // 352, 240, and a 640-wide picture gives 352 * 640 / 704 = 320.
        uint16_t markerX, markerY;
    } cases[] = {
        {.what = "a cell inside",
         .workArea = {},
         .x = 100,
         .y = 130,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x12,
         .markerX = 92,
         .markerY = 46},
        {.what = "on both boundaries",
         .workArea = {},
         .x = 52,
         .y = 124,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x00,
         .markerX = 44,
         .markerY = 40},
        {.what = "on the left edge",
         .workArea = {},
         .x = 8,
         .y = 300,
         .resolutionCode = 4,
         .inside = false,
         .cell = 0,
         .markerX = 0,
         .markerY = 0},
        {.what = "the last cell",
         .workArea = {},
         .x = 711,
         .y = 563,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0xBF,
         .markerX = 703,
         .markerY = 479},
        {.what = "a 640 wide picture",
         .workArea = {},
         .x = 8 + 352,
         .y = 94,
         .resolutionCode = 1,
         .inside = true,
         .cell = 0x07,
         .markerX = 320,
         .markerY = 10},
        {.what = "a 704 wide picture",
         .workArea = {},
         .x = 8 + 352,
         .y = 94,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x07,
         .markerX = 352,
         .markerY = 10},
        {.what = "5 pixels inside full screen",
         .workArea = QRect(0, 0, 1408, 960),
         .x = 5,
         .y = 300,
         .resolutionCode = 4,
         .inside = false,
         .cell = 0,
         .markerX = 0,
         .markerY = 0},
        {.what = "full screen",
         .workArea = QRect(0, 0, 1408, 960),
         .x = 704,
         .y = 480,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x57,
         .markerX = 352,
         .markerY = 240},
        {.what = "full screen, a 640 wide picture",
         .workArea = QRect(0, 0, 1408, 960),
         .x = 704,
         .y = 480,
         .resolutionCode = 1,
         .inside = true,
         .cell = 0x57,
         .markerX = 320,
         .markerY = 240},
        // 1290 / 16 and 767 / 12 leave strips past the last cells: they stay on the grid.
        {.what = "odd work area, far corner",
         .workArea = QRect(0, 0, 1290, 767),
         .x = 1281,
         .y = 758,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0xBF,
         .markerX = 699,
         .markerY = 474},
        // Below a panel or beside a dock the full-screen window starts where the
        // work area does, and the click comes in the window's coordinates.
        {.what = "odd work area below a panel",
         .workArea = QRect(0, 24, 1290, 767),
         .x = 1281,
         .y = 758,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0xBF,
         .markerX = 699,
         .markerY = 474},
        {.what = "odd work area, near corner",
         .workArea = QRect(0, 24, 1290, 767),
         .x = 9,
         .y = 9,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x00,
         .markerX = 4,
         .markerY = 5},
        {.what = "work area at 70, 27, near corner",
         .workArea = QRect(70, 27, 954, 741),
         .x = 9,
         .y = 9,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x00,
         .markerX = 6,
         .markerY = 5},
        {.what = "work area at 70, 27, a middle cell",
         .workArea = QRect(70, 27, 954, 741),
         .x = 477,
         .y = 370,
         .resolutionCode = 4,
         .inside = true,
         .cell = 0x68,
         .markerX = 352,
         .markerY = 239},
        {.what = "work area at 70, 27, 4 pixels inside the window's right edge",
         .workArea = QRect(70, 27, 954, 741),
         .x = 950,
         .y = 370,
         .resolutionCode = 4,
         .inside = false,
         .cell = 0,
         .markerX = 0,
         .markerY = 0},
    };
    // For outside cases only the inside flag is checked; cell and marker are not compared.
    for (const auto& c : cases) {
        const HotPointHit hit =
            LocateHotPoint(ntscVga, !c.workArea.isNull(), c.workArea, c.x, c.y, c.resolutionCode);
        EXPECT_EQ(hit.inside, c.inside) << c.what;
        if (!c.inside) continue;
        EXPECT_EQ(hit.cell, c.cell) << c.what;
        EXPECT_EQ(hit.markerX, c.markerX) << c.what;
        EXPECT_EQ(hit.markerY, c.markerY) << c.what;
    }

    // Only records 8 and 11 have a hot-point payload.
    uint8_t payload[kKeyPadPayloadSize];
    // Record 11 yields an 11-byte payload.
    EXPECT_EQ(BuildHotPointPayload(11, 1, 2, 60, 0x12, payload), 11u);
    EXPECT_EQ(payload[8], 0x73);
    // Record 17 yields no payload.
    EXPECT_EQ(BuildHotPointPayload(17, 1, 2, 60, 0x12, payload), 0u);
    // The buffer still held record 11's bytes before this call, so an all-zero buffer shows that a
    // refused build clears the whole buffer.
    EXPECT_EQ(std::count(std::begin(payload), std::end(payload), 0), kKeyPadPayloadSize);
}

// The simulator plays a model by its place in the shipped control file, so the
// file lists the table's models in the table's order.
TEST_F(KeyPadTableTest, TheShippedControlFileListsTheTablesModelsInItsOrder)
{
    // Points the program folder at the build's bin folder so LoadCtrlFile reads the control file
    // shipped with the program.
    hx::SetProgramFolderOverride(HX_BIN_DIR);
    ASSERT_TRUE(LoadCtrlFile());
    // The device count must match exactly, since the simulator picks a model by its position in
    // this file.
    ASSERT_EQ(k.dw_CtrlFileDeviceCount, uint32_t(kDeviceTypeCount));
    for (int r = 0; r < kDeviceTypeCount; ++r)
        EXPECT_STREQ(k.lp_CtrlFileDevices[r].name, g_DeviceTypeTable[r].lp_Name) << r;
    // Frees the loaded list and clears the folder override so later tests start from the default
    // folder.
    FreeCtrlFileDevices();
    hx::SetProgramFolderOverride("");
}

// The fixture's log of skin loads, on the real table.
class RealTableLog : public KeyPadDialog
{
protected:
    // Calls CMirvaneDlg's own version so keys come from the real device-type table, while the
    // skin-load log KeyPadDialog keeps stays in place.
    PanelKey PanelKeyOf(uint8_t record, int keyIndex) const override
    {
        return CMirvaneDlg::PanelKeyOf(record, keyIndex);
    }
};

TEST_F(KeyPadTableTest, TurboKeySwitchesTheRepeatingKeysFacesInTheCurrentLayout)
{
    // Image resolution 2 selects the NTSC QVGA layout, index 1, as the assert confirms.
    g_iImageResolution = 2;
    RealTableLog& d = Open<RealTableLog>();
    ASSERT_EQ(k.w_LayoutIndex, 1);
    const struct {
        uint32_t state;
        const char* tip;
        const char* left[3];
        const char* zoom[3];
    } turns[] = {
        {.state = 1,
         .tip = "TURBO_ON",
         .left = {"BMP\\N_QVGA_LEFT_TURBO.bmp", "BMP\\N_QVGA_LEFT_TURBO_OVER.bmp",
                  "BMP\\N_QVGA_LEFT_TURBO_OVER.bmp"},
         .zoom = {"BMP\\2Col_zoom_turbo_in.bmp", "BMP\\2Col_zoom_turbo_in_a.bmp",
                  "BMP\\2Col_zoom_turbo_in_a.bmp"}},
        {.state = 0,
         .tip = "TURBO_OFF",
         .left = {"BMP\\N_QVGA_LEFT.bmp", "BMP\\N_QVGA_LEFT_OVER.bmp", "BMP\\N_QVGA_LEFT_OVER.bmp"},
         .zoom = {"BMP\\2Col_zoom_in.bmp", "BMP\\2Col_zoom_in_a.bmp", "BMP\\2Col_zoom_in_a.bmp"}},
    };
    // The order matters: the first press turns TURBO on and the second turns it back off, so the
    // test leaves turbo off.
    for (const auto& t : turns) {
        // Clears the load log so each press is judged only by the loads it caused.
        d.ClearLoads();
        d.OnCommand(MainControl::Turbo);
        EXPECT_EQ(k.f_Turbo, t.state);
        EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Turbo].ImageIndex(), t.state);
        EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Turbo].toolTip(), t.tip);
        // The LEFT key, id 8240, must be reloaded exactly once with its three faces for the
        // current layout.
        EXPECT_EQ(d.LoadsOf(8240), (std::vector<SkinLoad>{{8240, {t.left[0], t.left[1], t.left[2]}, 2}}));
        EXPECT_EQ(d.LoadsOf(8291), (std::vector<SkinLoad>{{8291, {t.zoom[0], t.zoom[1], t.zoom[2]}, 2}}));
        // Each of the other ids must be reloaded exactly once per press.
        for (uint32_t id : {8241u, 8243u, 8244u, 8292u, 8289u, 8290u})
            EXPECT_EQ(d.LoadsOf(id).size(), 1u) << id;
        EXPECT_TRUE(d.LoadsOf(8242).empty()); // MENU does not repeat
    }
}

// A window on the real device-type table whose camera-number dialog answers
// from a script.
class ScriptedPtzDialog : public CMirvaneDlg
{
public:
    // Scripted replies to the camera-number dialog, used in order.
    std::vector<std::pair<int, int>> answers; // result, number
    // Closes the worker link in the derived destructor, while this object is still whole.
    ~ScriptedPtzDialog() override { CloseWorkerLink(); }

protected:
    int RunSelectPtzDialog(int& number) override
    {
        // An empty script answers 2, which the tests use as cancel, and leaves number unchanged.
        if (answers.empty()) return 2;
        const auto [result, chosen] = answers.front();
        answers.erase(answers.begin());
        number = chosen;
        return result;
    }
};

class KeyPadDevsimTest : public MainWindowTest
{
protected:
    // Writes a two-model control file into the scratch folder, loads and binds it, then points the
    // program folder at the skin folder for the rest of the test.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // Without the simulator binary these tests are skipped instead of failing.
        if (!fs::exists(hxtest::DevsimProcess::Binary())) GTEST_SKIP() << "halvex-devsim is not built";
        // Recorder keys and the control file's three kinds of key line.
        const std::string recorder = "[JOYSTICK_LEFT]\n0x06 0xFF 0xC0 0x%D 0x%1 0x38 0x7F\n"
                                     "[JOYSTICK_MENU]\n0x06 0xFF 0xC0 0x%D 0x%1 0x3A 0x7F\n"
                                     "[CH1]\n0x06 0xFF 0x%D 0x00 0x%2 0x57 0x%2\n"
                                     "[CH2]\n0x09 0x%A 0x03 0xAA 0xBB 0xCC 0x0A 0x02 0xDD 0xEE\n"
                                     "[CH3]\n0x07 0x%3 0x02 0x11 0x%4 0x00 0x22 0x00\n"
                                     "[ALARM]\n0x06 0xFF 0xC0 0x%D 0x%1 0x41 0x7F\n"
                                     "[POWER]\n0x06 0xFF 0xC0 0x%D 0x%1 0x2A 0x7F\n";
        // Both models share the same key lines, so switching between the two records keeps the
        // same key templates.
        std::ofstream out(m_out / "CtrlFile.ini", std::ios::binary);
        out << "[DEVICE NUMBER]\n2\n[DEVICE NAME]\n9CH NETWORK DMR\n"
            << recorder << "[DEVICE NAME]\n4CH NETWORK MEPG2 DVR\n"
            << recorder << "[EOF]\nEND\n";
        out.close();
        // The override must name the scratch folder while LoadCtrlFile runs, or the shipped
        // control file would be read instead.
        hx::SetProgramFolderOverride(m_out.string());
        ASSERT_TRUE(LoadCtrlFile());
        BindCtrlFileDevices();
        // The control file is read once; the skin stays the scratch program folder's.
        hx::SetProgramFolderOverride(SkinFolder().string());
    }
    void TearDown() override
    {
        // Undoes SetUp: frees the control-file list and clears the folder override before the base
        // fixture tears down.
        FreeCtrlFileDevices();
        hx::SetProgramFolderOverride("");
        MainWindowTest::TearDown();
    }

    // Starts the simulator as the named model, points the login globals at it on the loopback
    // address, logs in, and opens a scripted window only after a successful login.
    ScriptedPtzDialog& LogIn(const std::string& model)
    {
        EXPECT_TRUE(sim.Start({"--device", model})) << sim.Errors();
        g_strServerName = "127.0.0.1";
        g_strServerIP = "127.0.0.1";
        g_wServerPort = sim.Port();
        g_strUserName = "admin";
        g_strPassword = "admin";
        // The login exchange gets a fresh auto-reset event to finish on.
        k.h_FinishLoginEvent = hx::CreateAutoEvent();
        sendLoginControlCommand();
        // A login result of 0 is the success every test here relies on.
        EXPECT_EQ(k.w_LoginResult.load(), 0);
        return Open<ScriptedPtzDialog>();
    }

    // The command-11 payloads the device logged since the last call.
    std::vector<std::string> NewPayloads()
    {
        // Each logged key command becomes "payload bytes | the device's reading", taken between
        // "]=" and " -> " and after " -> ". Lines that lack either marker are skipped.
        std::vector<std::string> seen;
        std::istringstream log(sim.Log());
        const std::string tag = "type=11 (key command) payload[";
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find(tag);
            const size_t bytes = at == std::string::npos ? at : line.find("]=", at);
            const size_t arrow = at == std::string::npos ? at : line.find(" -> ", at);
            if (bytes == std::string::npos || arrow == std::string::npos) continue;
            seen.push_back(line.substr(bytes + 2, arrow - bytes - 2) + " | " + line.substr(arrow + 4));
        }
        // Only entries past the previous count are returned. std::min keeps the start in range if
        // the log now holds fewer entries than before.
        std::vector<std::string> fresh(seen.begin() + std::min(m_seen, seen.size()), seen.end());
        // Remembering the count makes each call return only what arrived since the last one; a
        // bare call discards the backlog.
        m_seen = seen.size();
        return fresh;
    }

    hxtest::DevsimProcess sim;
    size_t m_seen = 0;
};

TEST_F(KeyPadDevsimTest, EveryKeyPadCommandReachesTheDeviceAsItsGoldenPayload)
{
    ScriptedPtzDialog& d = LogIn("9CH NETWORK DMR");
    // Logging in as this model gives device type 118 and record 13 on channel 0.
    ASSERT_EQ(k.b_DeviceType, 118);
    ASSERT_EQ(k.b_ChannelDevice[0], 13);
    // The cursor sits at 100, 130, the click that the hot-point cases map to cell 0x12, which the
    // device logs below confirm.
    k.w_CursorX = 100;
    k.w_CursorY = 130;

    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> logged; // payload | the device's reading of it
        uint32_t message;
    } steps[] = {
        {.what = "enter control, camera 3",
         .act =
             [&] {
                 // Result 1 with number 3 accepts camera 3 and enters control.
                 d.answers = {{1, 3}};
                 d.OnCommand(MainControl::Ptz);
             },
         .logged = {"06 FF C0 01 3C 33 7F 02 32 | ok (select camera 3, id 1, rank 60, repeat 2)"},
         .message = 0},
        {.what = "camera 2 again",
         .act =
             [&] {
                 d.answers = {{1, 2}};
                 d.OnPtzControl();
             },
         .logged = {"06 FF C0 01 3C 32 7F 02 32 | ok (select camera 2, id 1, rank 60, repeat 2)"},
         .message = 0},
        {.what = "camera 257 is no camera",
         .act =
             [&] {
                 // Camera 257 is refused with a message and nothing is sent.
                 d.answers = {{1, 257}};
                 d.OnPtzControl();
             },
         .logged = {},
         .message = Msg::PtzNumberInvalid},
        {.what = "a hot point on record 17",
         .act = [&] { d.OnHotPointClick(0, 0); },
         .logged = {},
         .message = 0},
        {.what = "leave control",
         .act =
             [&] {
                 // Result 20 leaves control, which the device logs as a leave command.
                 d.answers = {{20, 0}};
                 d.OnPtzControl();
             },
         .logged = {"06 FF C0 01 3C 51 7F 02 32 | ok (leave pan-tilt-zoom control, id 1, rank 60, repeat 2)"},
         .message = 0},
        {.what = "function 99",
         .act = [&] { d.OnPtzCommand(0, 0); },
         .logged = {"06 FF C0 01 3C 63 7F 01 32 | ok (pan-tilt-zoom function 99, id 1, rank 60, repeat 1)"},
         .message = 0},
        {.what = "digital zoom",
         .act = [&] { d.OnCommand(8353); },
         .logged = {"06 FF C0 01 3C 5A 7F 01 32 | ok (digital zoom, id 1, rank 60, repeat 1)"},
         .message = 0},
        {.what = "hot point on record 8",
         .act =
             [&] {
                 // Record 8 takes the shorter hot-point command.
                 k.b_ChannelDevice[0] = 8;
                 d.OnHotPointClick(0, 0);
             },
         .logged = {"05 D0 01 52 12 00 01 32 | ok (hot point cell 0x12 (row 1, column 2), id 1)"},
         .message = 0},
        {.what = "hot point on record 11",
         .act =
             [&] {
                 k.b_ChannelDevice[0] = 11;
                 d.OnHotPointClick(0, 0);
                 // Restores record 13 so the later steps run on this model's own record.
                 k.b_ChannelDevice[0] = 13;
             },
         .logged =
             {"08 D0 01 02 3C 52 12 00 73 01 32 | ok (hot point cell 0x12 (row 1, column 2), camera 2, id 1, "
              "rank 60, "
              "sum good)"},
         .message = 0},
        {.what = "turbo: LEFT repeats, MENU does not",
         .act =
             [&] {
                 // The turbo step becomes the repeat count that LEFT carries while turbo is on, 7
                 // here.
                 k.b_TurboStep = 7;
                 d.OnCommand(MainControl::Turbo);
                 d.OnCommand(8240);
                 d.OnCommand(8242);
                 // The second press turns turbo off again so later keys carry a repeat of 1.
                 d.OnCommand(MainControl::Turbo);
             },
         .logged = {"06 FF C0 01 3C 38 7F 07 32 | ok (key code 0x38, id 1, rank 60, repeat 7)",
                    "06 FF C0 01 3C 3A 7F 01 32 | ok (key code 0x3A, id 1, rank 60, repeat 1)"},
         .message = 0},
        {.what = "the control file's three kinds of key line",
         .act =
             [&] {
                 // Ids 8250 to 8252 send the CH1, CH2 and CH3 lines of the scratch control file.
                 d.OnCommand(8250);
                 d.OnCommand(8251);
                 d.OnCommand(8252);
             },
         .logged = {"06 FF 01 00 00 57 57 01 32 | ok (6 command bytes, repeat 1)",
                    "02 DD EE 01 32 | ok (2 command bytes, repeat 1)",
                    "02 11 00 22 | ok (free-length command, 2 in its length byte)"},
         .message = 0},
        {.what = "remote-trigger mode of a type 132 blocks keys, digital zoom and entering control",
         .act =
             [&] {
                 // Type 132 on record 15 with remote trigger on: the two keys and digital zoom are
                 // dropped silently and entering control shows one message, so the step expects
                 // one message and no payloads.
                 k.b_DeviceType = 132;
                 k.b_ChannelDevice[0] = 15;
                 k.f_RemoteTriggerOn = 1;
                 d.OnCommand(8250);
                 d.OnCommand(8240);
                 d.OnCommand(8353);
                 d.answers = {{1, 1}};
                 d.OnPtzControl();
             },
         .logged = {},
         .message = Msg::PtzWhileTriggerOn},
        {.what = "ALARM turns the mode off, then on again, and sends its key both times",
         .act =
             [&] {
                 // Each ALARM press toggles remote trigger and updates the ALARM tooltip; turning
                 // it on also sets b_AlarmTriggerRecord to 1.
                 d.OnCommand(MainControl::RemoteTrigger);
                 EXPECT_EQ(k.f_RemoteTriggerOn, 0u);
                 EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Alarm].toolTip(), "Q.O.L.M.(Disable)");
                 d.OnCommand(MainControl::RemoteTrigger);
                 EXPECT_EQ(k.f_RemoteTriggerOn, 1u);
                 EXPECT_EQ(k.b_AlarmTriggerRecord, 1);
                 EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Alarm].toolTip(), "Q.O.L.M.(Enable)");
             },
         .logged = {"06 FF C0 01 3C 41 7F 01 32 | ok (key code 0x41, id 1, rank 60, repeat 1)",
                    "06 FF C0 01 3C 41 7F 01 32 | ok (key code 0x41, id 1, rank 60, repeat 1)"},
         .message = 0},
        {.what = "ALARM on a record that is no MPEG-2 recorder only switches the mode",
         .act =
             [&] {
                 // On record 13 the press only flips the mode and nothing reaches the device.
                 k.b_ChannelDevice[0] = 13;
                 d.OnCommand(MainControl::RemoteTrigger);
                 EXPECT_EQ(k.f_RemoteTriggerOn, 0u);
             },
         .logged = {},
         .message = 0},
    };
    // Messages are cleared before each step, and the payload log is read after, so each step is
    // judged only by its own effects.
    for (const auto& s : steps) {
        messages.Clear();
        s.act();
        EXPECT_EQ(NewPayloads(), s.logged) << s.what;
        EXPECT_EQ(messages.Ids(), s.message ? std::vector<uint32_t>{s.message} : std::vector<uint32_t>{})
            << s.what;
    }
}

TEST_F(KeyPadDevsimTest, PanTiltZoomControlSwitchesTheKeyPadAndEndsTheHotPointMode)
{
    ScriptedPtzDialog& d = LogIn("9CH NETWORK DMR");
    // Opens the key pad before entering control so the switch of records is seen on visible
    // buttons.
    d.OnCameraToolButton();
    d.answers = {{1, 3}};
    d.OnPtzControl();
    // Entering control moves channel 0 from record 13 to record 17, keeps 13 to go back to, stores
    // camera 3 and sets hot-point mode 2.
    ASSERT_EQ(k.b_ChannelDevice[0], 17);
    EXPECT_EQ(k.b_SavedChannelDevice[0], 13);
    EXPECT_EQ(k.b_PtzNumber[0], 3);
    EXPECT_EQ(k.b_HotPointMode, 2);
    EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Ptz].ImageIndex(), 1);
    EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Ptz].toolTip(), "PTZ_CONTROL_ON");
    // Every key the new record shows has faces, though the start's record had none of them.
    for (int key = 0; key < kPanelKeyCount; ++key) {
        EXPECT_EQ(d.m_btnPanel[key].isVisible(), Present(17, key)) << key;
        if (Present(17, key)) {
            EXPECT_NE(d.m_btnPanel[key].Style(), 0) << key;
        }
    }
    // A hot point on record 17 sends nothing and starts no marker.
    k.w_CursorX = 100;
    k.w_CursorY = 130;
    d.OnHotPointClick(0, 0);
    // The only new payload is the earlier select of camera 3.
    EXPECT_TRUE(NewPayloads().size() == 1); // the select of camera 3 only
    EXPECT_EQ(k.w_MarkerFrames, 0);

    // The device's own end of control ends the hot-point mode too.
    d.OnPtzControlOff(0, 0);
    EXPECT_EQ(k.b_ChannelDevice[0], 13);
    EXPECT_EQ(k.b_HotPointMode, 1);
    EXPECT_EQ(d.m_btnPanel[PanelKeyIndex::Ptz].toolTip(), "PTZ_CONTROL_OFF");

    // As does a rebuild after control ended elsewhere (the configuration sheet's device change).
    d.answers = {{1, 2}};
    d.OnPtzControl();
    ASSERT_EQ(k.b_HotPointMode, 2);
    // Clears the control flag and record by hand, as when control ends outside this window; the
    // rebuild must then drop hot-point mode to 1.
    k.f_PtzControl[0] = 0;
    k.b_ChannelDevice[0] = 13;
    d.RebuildPanel();
    EXPECT_EQ(k.b_HotPointMode, 1);

    // Cancel leaves everything; a number out of range changes nothing.
    d.answers = {{2, 0}, {1, 0}};
    d.OnPtzControl();
    d.OnPtzControl();
    EXPECT_EQ(k.f_PtzControl[0], 0u);
    // Camera 2 from the earlier entry is kept.
    EXPECT_EQ(k.b_PtzNumber[0], 2);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{Msg::PtzNumberInvalid});

    // The pan-tilt-zoom record of every record, and the way back.
    for (uint8_t r = 0; r < kDeviceTypeCount; ++r) {
        // Records 10, 12, 13, 14 and 16 go to record 17 under control, record 15 goes to 11, and
        // every other record, 8, 11 and 17 included, goes to 8.
        const bool slaveBasic = r == 10 || r == 12 || r == 13 || r == 14 || r == 16;
        const uint8_t ptz = slaveBasic ? 17 : r == 15 ? 11 : 8;
        k.b_ChannelDevice[0] = r;
        // Each record is entered with camera 1 and then left with result 20, which must restore
        // the record and hot-point mode 1.
        d.answers = {{1, 1}, {20, 0}};
        d.OnPtzControl();
        EXPECT_EQ(k.b_ChannelDevice[0], ptz) << int(r);
        d.OnPtzControl();
        EXPECT_EQ(k.b_ChannelDevice[0], r);
        EXPECT_EQ(k.b_HotPointMode, 1);
    }
}

TEST_F(KeyPadDevsimTest, ChannelButtonsAndPowerFollowTheDeviceType)
{
    // A video server takes the channel.
    CMirvaneDlg& d = LogIn("PTZ");
    // Logging in as the PTZ model gives type 50, a video server, whose channel buttons send a
    // channel command.
    ASSERT_EQ(k.b_DeviceType, 50);
    d.OnCommand(MainControl::Channel2);
    EXPECT_EQ(k.b_SelectedChannel, 2);
    EXPECT_TRUE(
        ServeUntil([&] { return sim.Log().find("type=2 (channel) text=\"2\" -> ok") != std::string::npos; }));

    // Any other type: the buttons change nothing and send nothing. The device
    // logs what comes after the press, so it would have logged the press too.
    k.b_DeviceType = 132;
    // With type 132 the press must leave the selected channel at 2.
    d.OnCommand(MainControl::Channel1);
    EXPECT_EQ(k.b_SelectedChannel, 2);
    // A second channel 2 press is sent as a marker: once its log line shows up, a channel 1 line
    // would have been logged before it, so the absence check below is meaningful.
    k.b_DeviceType = 50;
    d.OnCommand(MainControl::Channel2);
    EXPECT_TRUE(ServeUntil([&] {
        const std::string log = sim.Log();
        const std::string sent = "type=2 (channel) text=\"2\" -> ok";
        const size_t first = log.find(sent);
        return first != std::string::npos && log.find(sent, first + 1) != std::string::npos;
    }));
    EXPECT_EQ(sim.Log().find("type=2 (channel) text=\"1\""), std::string::npos);
    k.b_DeviceType = 132;

    // Power wants the link, then a control-file entry for channel 1's record.
    k.b_SelectedChannel = 1;
    // With no active link this press only gives CannotConnectDevice.
    d.OnCommand(MainControl::Power);
    k.f_LinkActive = 1;
    // The link is now active, so the press gets as far as the control-file lookup.
    d.OnCommand(MainControl::Power); // record 8 has no entry in this control file
    // A model past the type table is taken as the camera's row, which has none either.
    k.b_ChannelDevice[0] = 200;
    d.OnCommand(MainControl::Power);
    // One message per failed press, in order.
    EXPECT_EQ(messages.Ids(), (std::vector<uint32_t>{Msg::CannotConnectDevice, Msg::NoDeviceProtocol,
                                                     Msg::NoDeviceProtocol}));
    // With an entry: its POWER key, with channel 1's id, though channel 2 is shown.
    k.b_ChannelDevice[0] = 13;
    // The id comes from channel 1's entry and is sent as 05, although channel 2 is selected.
    k.b_ChannelDeviceID[0] = 5;
    k.b_SelectedChannel = 2;
    // Drops earlier payloads so only the POWER command is compared.
    NewPayloads();
    d.OnCommand(MainControl::Power);
    EXPECT_EQ(NewPayloads(), std::vector<std::string>{
                                 "06 FF C0 05 3C 2A 7F 01 32 | ok (key code 0x2A, id 5, rank 60, repeat 1)"});

    // A channel command that does not reach the device: message 4010.
    messages.Clear();
    k.b_DeviceType = 50;
    // Stops the simulator so the channel command cannot reach the device.
    sim.Stop();
    d.OnCommand(MainControl::Channel1);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{Msg::ChangeChannelFailed});
}

} // namespace

namespace
{

// Pictures of every key pad for looking at, in the four layouts, taken from
// the screen (scripts/keypad-shots runs this under a virtual X server). Skipped
// unless HX_KEYPAD_SHOTS names the folder for them.
using KeyPadShots = MainWindowTest;

TEST_F(KeyPadShots, EveryKeyPadInTheFourLayouts)
{
    // An unset or empty variable skips the test.
    const char* folder = std::getenv("HX_KEYPAD_SHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "HX_KEYPAD_SHOTS names no folder";
    fs::create_directories(folder);
    // Standard 1 gives the "n" file prefix and 2 gives "p"; resolution 1 gives "vga" and 2 gives
    // "qvga".
    for (uint8_t standard : {1, 2}) {
        for (int resolution : {1, 2}) {
            // Record 0 is skipped because it has no key pad.
            for (int r = 1; r < kDeviceTypeCount; ++r) {
                k.b_VideoStandard = standard;
                g_iImageResolution = resolution;
                k.b_ChannelDevice[0] = uint8_t(r);
                k.b_StreamResolution = uint8_t(resolution);
                CMirvaneDlg& d = Open();
                d.OnCameraToolButton();
                // Serving events for 300 ms lets the window paint before the screen is grabbed.
                Serve(300);
                QScreen* screen = d.screen();
                ASSERT_NE(screen, nullptr);
                const QImage shot = screen->grabWindow(d.winId()).toImage();
                // The record number is padded to two digits: standard 2, resolution 2, record 7
                // gives "pqvga-07.png".
                const std::string name = std::string(folder) + "/" + (standard == 1 ? "n" : "p") +
                                         (resolution == 1 ? "vga" : "qvga") + "-" + (r < 10 ? "0" : "") +
                                         std::to_string(r) + ".png";
                EXPECT_TRUE(shot.save(QString::fromStdString(name))) << name;
                // Each shot gets a fresh window, closed before the next combination.
                dlg.reset();
            }
        }
    }
}

} // namespace
