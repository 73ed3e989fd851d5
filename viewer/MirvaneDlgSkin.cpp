// Loading the skin: the window's bitmaps once at start, every button's faces at
// start, and the key pad's faces again at every layout switch and rebuild.
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "platform/Registry.h"

#include <cstdio>
#include <string>

namespace
{

using S = CKdrButton;

// The one key-pad loader's parameters for each layout.
struct SkinLoader {
    // Each slot number indexes a key's lp_Bitmaps array, so all four layouts read their faces from
    // one shared array per key.
    int flat, focus, single; // slots of a push key's three images
    int multi;               // first of the four slots of a two-state key
    // The file-name start that the key-pad band buttons' "_PANELUP" and "_PANELDOWN" names and the
    // turbo arrows' names are built on.
    const char* prefix;
};
// Indexed by layout 0 to 3 in the order of LoadSkinNVGA, NQVGA, PVGA and PQVGA; for example,
// layout 2 takes a push key's faces from bm[6], bm[7] and bm[8] and a two-state key's from bm[6]
// to bm[9], so layouts 0 and 1 share one two-state group and layouts 2 and 3 share the other.
constexpr SkinLoader kSkinLoaders[kDialogLayoutCount] = {
    {0, 1, 2, 0, "BMP\\N_VGA"},
    {3, 4, 5, 0, "BMP\\N_QVGA"},
    {6, 7, 8, 6, "BMP\\P_VGA"},
    {9, 10, 11, 6, "BMP\\P_QVGA"},
};

// Keys whose faces change with the turbo mode: the four joystick arrows and the
// zoom and focus keys.
const char* TurboArrow(int key)
{
    // Only indexes 54, 55, 57 and 58 get a name; 56 and every other index fall to the default, so
    // the arrows are not one contiguous range.
    switch (key) {
    case 54:
        return "LEFT";
    case 55:
        return "UP";
    case 57:
        return "DOWN";
    case 58:
        return "RIGHT";
    default:
        return nullptr;
    }
}

// The zoom and focus keys' faces, the same in every layout: "BMP\2Col_zoom_in"
// and with turbo "BMP\2Col_zoom_turbo_in", and so on; empty for other keys.
std::string LensFace(int key, bool turbo)
{
    // `what` is a printf format whose %s takes "turbo_" or nothing; key 31 with turbo gives
    // "zoom_turbo_out", then "BMP\2Col_zoom_turbo_out", with no extension, which the callers add.
    const char* what = nullptr;
    switch (key) {
    case 30:
        what = "zoom_%sin";
        break;
    case 31:
        what = "zoom_%sout";
        break;
    case 32:
        what = "focus_%sin";
        break;
    case 33:
        what = "focus_%sout";
        break;
    default:
        return {};
    }
    // The longest result, "focus_turbo_out", is 15 characters, well inside the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, what, turbo ? "turbo_" : "");
    return std::string("BMP\\2Col_") + name;
}

} // namespace

// Forwards to the button and returns its result; the callers in this file ignore it.
int CMirvaneDlg::LoadButtonImages(CKdrButton& button, const char* flat, const char* focus,
                                  const char* selected, uint16_t style)
{
    return button.LoadButtonBitmap(flat, focus, selected, style);
}

// `count` is the number of states and `paths` holds two files per state, a face and its hover
// face, as the arrays below show: 2 states take 4 paths, the quality button's 3 states take 6.
int CMirvaneDlg::LoadButtonStates(CKdrButton& button, uint16_t count, const char* const* paths,
                                  uint16_t style)
{
    return button.LoadButtonBitmap(count, paths, style);
}

// Index 0 to 3 of each bitmap array follows the same layout order as kSkinLoaders; both QVGA
// layouts share StatusBar.bmp and both VGA layouts VGA_Status_Bar.bmp.
int CMirvaneDlg::LoadBackgroundBitmaps()
{
    struct Entry {
        const char* path;
        QImage* member;
    };
    const Entry entries[] = {
        {"BMP\\N_QVGA_BG.bmp", &m_hBackground[1]},         {"BMP\\N_QVGA_BG_EX.bmp", &m_hBackgroundPanel[1]},
        {"BMP\\StatusBar.bmp", &m_hStatusBar[1]},          {"BMP\\N_VGA_BG.bmp", &m_hBackground[0]},
        {"BMP\\N_VGA_BG_EX.bmp", &m_hBackgroundPanel[0]},  {"BMP\\VGA_Status_Bar.bmp", &m_hStatusBar[0]},
        {"BMP\\P_QVGA_BG.bmp", &m_hBackground[3]},         {"BMP\\P_QVGA_BG_EX.bmp", &m_hBackgroundPanel[3]},
        {"BMP\\StatusBar.bmp", &m_hStatusBar[3]},          {"BMP\\P_VGA_BG.bmp", &m_hBackground[2]},
        {"BMP\\P_VGA_BG_EX.bmp", &m_hBackgroundPanel[2]},  {"BMP\\VGA_Status_Bar.bmp", &m_hStatusBar[2]},
        {"BMP\\Online_User_ICON.bmp", &m_hOnlineUserIcon}, {"BMP\\alarm.bmp", &m_hAlarmIcon},
    };
    // Returns 0 at the first file that loads as a null image, leaving the earlier members loaded
    // and the later ones as they were; 1 only when all fourteen load.
    for (const Entry& e : entries) {
        *e.member = hx::LoadProgramBitmap(e.path);
        if (e.member->isNull()) return 0;
    }
    return 1;
}

// With `full` non-zero and a kernel, every button's faces are loaded first; in every case the
// key-pad loader of `layout` then runs, and a layout outside 0 to 3 loads nothing more; the result
// is always 1.
int CMirvaneDlg::LoadTitleBitmaps(uint16_t layout, int full)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (full && k) {
        // 1. Title buttons.
        LoadButtonImages(m_btnTitle[0], "BMP\\Title_Bar_Hide.bmp", "BMP\\Title_Bar_Hide_a.bmp",
                         "BMP\\Title_Bar_Hide.bmp", S::STYLE_HOVER);
        LoadButtonImages(m_btnTitle[1], "BMP\\Title_Bar_Fullscreen.bmp", "BMP\\Title_Bar_Fullscreen_a.bmp",
                         "BMP\\Title_Bar_Fullscreen.bmp", S::STYLE_HOVER);
        LoadButtonImages(m_btnTitle[2], "BMP\\Title_Bar_Close.bmp", "BMP\\Title_Bar_Close_a.bmp",
                         "BMP\\Title_Bar_Close.bmp", S::STYLE_HOVER);

        // 2. Channel buttons.
        const char* channel1[] = {"BMP\\Channel_1_Enable.bmp", "BMP\\Channel_1_Enable_over.bmp",
                                  "BMP\\Channel_1_Disable.bmp", "BMP\\Channel_1_Disable_over.bmp"};
        const char* channel2[] = {"BMP\\Channel_2_Enable.bmp", "BMP\\Channel_2_Enable_over.bmp",
                                  "BMP\\Channel_2_Disable.bmp", "BMP\\Channel_2_Disable_over.bmp"};
        LoadButtonStates(m_btnChannel[0], 2, channel1, S::STYLE_MULTI);
        LoadButtonStates(m_btnChannel[1], 2, channel2, S::STYLE_MULTI);

        // 3. The key pad of the selected channel's record.
        const uint8_t record = CurrentRecord();
        // Resolution code 1 takes a push key's faces from slots 0 and 1, any other value from
        // slots 3 and 4, the N_VGA and N_QVGA slots of kSkinLoaders; the focus file also serves as
        // the pressed face.
        const bool vga = k->b_StreamResolution == 1;
        for (int i = 0; i < kPanelKeyCount; ++i) {
            const PanelKey key = PanelKeyOf(record, i);
            const char* const* bm = key.lp_Bitmaps;
            // PUSH is tested before CYCLE and CYCLE before MULTI, so a key with several style bits
            // takes the first; a key with none keeps its faces. Two-state keys read from slot 0
            // whatever the resolution.
            if (key.w_Style & S::STYLE_PUSH)
                LoadButtonImages(m_btnPanel[i], bm[vga ? 0 : 3], bm[vga ? 1 : 4], bm[vga ? 1 : 4],
                                 S::STYLE_PUSH);
            else if (key.w_Style & S::STYLE_CYCLE)
                LoadButtonStates(m_btnPanel[i], 2, bm, S::STYLE_CYCLE);
            else if (key.w_Style & S::STYLE_MULTI)
                LoadButtonStates(m_btnPanel[i], 2, bm, S::STYLE_MULTI);
        }

        // 4, 5. Power and toolbar, by the user level's rights.
        LoadRightsFaces();

        // 6. The key-pad band's buttons of the current layout.
        const unsigned current = k->w_LayoutIndex;
        // A layout index out of range falls back to layout 0's prefix instead of reading past the
        // table.
        const std::string prefix = kSkinLoaders[current < unsigned(kDialogLayoutCount) ? current : 0].prefix;
        // Layout 3 gives "BMP\P_QVGA_PANELUP.bmp"; LoadSkin builds the same names, so the switch
        // below loads them again.
        const std::string up = prefix + "_PANELUP.bmp", upOver = prefix + "_PANELUP_OVER.bmp";
        const std::string down = prefix + "_PANELDOWN.bmp", downOver = prefix + "_PANELDOWN_OVER.bmp";
        LoadButtonImages(m_btnPanelOpen, up.c_str(), upOver.c_str(), up.c_str(), S::STYLE_HOVER);
        LoadButtonImages(m_btnPanelClose, down.c_str(), downOver.c_str(), down.c_str(), S::STYLE_HOVER);
    }
    switch (layout) {
    case 0:
        LoadSkinNVGA();
        break;
    case 1:
        LoadSkinNQVGA();
        break;
    case 2:
        LoadSkinPVGA();
        break;
    case 3:
        LoadSkinPQVGA();
        break;
    default:
        break;
    }
    return 1;
}

// The power and toolbar faces of the current user level: grey ones for the
// buttons that it may not use. The start loads them, and a relogin at another
// level loads them again.
void CMirvaneDlg::LoadRightsFaces()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // Only a return of exactly 1 counts as allowed.
    const unsigned level = k->b_UserLevel;
    auto allowed = [level](uint32_t id) { return UserLevelAllows(level, id) == 1; };
    // Power has no grey face: a level without the right keeps whatever faces m_btnPower already
    // had.
    if (allowed(MainControl::Power))
        LoadButtonImages(m_btnPower, "BMP\\power.bmp", "BMP\\power_over.bmp", "BMP\\power_down.bmp",
                         S::STYLE_PUSH_HOVER);

    if (allowed(MainControl::Connect)) {
        const char* p[] = {"BMP\\link.bmp", "BMP\\link_over.bmp", "BMP\\link_off.bmp",
                           "BMP\\link_off_over.bmp"};
        LoadButtonStates(m_btnConnect, 2, p, S::STYLE_MULTI);
    } else {
        const char* p[] = {"BMP\\link_n.bmp", "BMP\\link_n.bmp", "BMP\\link_off_n.bmp",
                           "BMP\\link_off_n.bmp"};
        LoadButtonStates(m_btnConnect, 2, p, S::STYLE_MULTI);
    }
    // The hover face of a resolution or quality state is the face a click leads to.
    if (allowed(MainControl::Resolution)) {
        const char* p[] = {"BMP\\vga.bmp", "BMP\\qvga_over.bmp", "BMP\\qvga.bmp", "BMP\\vga_over.bmp"};
        LoadButtonStates(m_btnResolution, 2, p, S::STYLE_MULTI);
    } else {
        const char* p[] = {"BMP\\vga_n.bmp", "BMP\\vga_n.bmp", "BMP\\qvga_n.bmp", "BMP\\qvga_n.bmp"};
        LoadButtonStates(m_btnResolution, 2, p, S::STYLE_MULTI);
    }
    if (allowed(MainControl::Quality)) {
        // Each state's hover face is the next state's, so clicks step high, mid, low and back to
        // high.
        const char* p[] = {"BMP\\high.bmp",     "BMP\\mid_over.bmp", "BMP\\mid.bmp",
                           "BMP\\low_over.bmp", "BMP\\low.bmp",      "BMP\\high_over.bmp"};
        LoadButtonStates(m_btnQuality, 3, p, S::STYLE_MULTI);
    } else {
        const char* p[] = {"BMP\\high_n.bmp", "BMP\\high_n.bmp", "BMP\\mid_n.bmp",
                           "BMP\\mid_n.bmp",  "BMP\\low_n.bmp",  "BMP\\low_n.bmp"};
        LoadButtonStates(m_btnQuality, 3, p, S::STYLE_MULTI);
    }
    // The focus and pressed faces are both the "_over" file, so a press looks the same as a hover.
    if (allowed(MainControl::Vq))
        LoadButtonImages(m_btnVq, "BMP\\Image_Quality.bmp", "BMP\\Image_Quality_over.bmp",
                         "BMP\\Image_Quality_over.bmp", S::STYLE_HOVER);
    else
        LoadButtonImages(m_btnVq, "BMP\\Image_Quality_n.bmp", "BMP\\Image_Quality_n.bmp",
                         "BMP\\Image_Quality_n.bmp", S::STYLE_HOVER);
    if (allowed(MainControl::Snapshot))
        LoadButtonImages(m_btnSnapshot, "BMP\\snapshoot.bmp", "BMP\\snapshoot_over.bmp",
                         "BMP\\snapshoot_down.bmp", S::STYLE_PUSH_HOVER);
    else
        LoadButtonImages(m_btnSnapshot, "BMP\\snapshoot_n.bmp", "BMP\\snapshoot_n.bmp",
                         "BMP\\snapshoot_n.bmp", S::STYLE_PUSH_HOVER);
    if (allowed(MainControl::Record)) {
        const char* p[] = {"BMP\\Record_Button.bmp", "BMP\\Record_Button_over.bmp",
                           "BMP\\Recording_Button.bmp", "BMP\\Recording_Button_over.bmp"};
        LoadButtonStates(m_btnRecord, 2, p, S::STYLE_MULTI);
    } else {
        // All four paths are one file, so without the right the button looks the same in both
        // states.
        const char* p[] = {"BMP\\Record_Button_n.bmp", "BMP\\Record_Button_n.bmp", "BMP\\Record_Button_n.bmp",
                           "BMP\\Record_Button_n.bmp"};
        LoadButtonStates(m_btnRecord, 2, p, S::STYLE_MULTI);
    }
    if (allowed(MainControl::SysConfig))
        LoadButtonImages(m_btnSysConfig, "BMP\\system_setting.bmp", "BMP\\system_setting_over.bmp",
                         "BMP\\system_setting_over.bmp", S::STYLE_HOVER);
    else
        LoadButtonImages(m_btnSysConfig, "BMP\\system_setting_n.bmp", "BMP\\system_setting_n.bmp",
                         "BMP\\system_setting_n.bmp", S::STYLE_HOVER);
}

int CMirvaneDlg::LoadSkinNVGA()
{
    return LoadSkin(0);
}

int CMirvaneDlg::LoadSkinNQVGA()
{
    return LoadSkin(1);
}

int CMirvaneDlg::LoadSkinPVGA()
{
    return LoadSkin(2);
}

int CMirvaneDlg::LoadSkinPQVGA()
{
    return LoadSkin(3);
}

// The four key-pad loaders are this one with the parameters of their layout.
// GUI thread, as every button call.
int CMirvaneDlg::LoadSkin(int layout)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 1;
    // `layout` must be 0 to 3; it is not checked here, and the four wrappers pass only those
    // constants.
    const SkinLoader& p = kSkinLoaders[layout];
    const std::string prefix = p.prefix;
    const uint8_t record = CurrentRecord();
    const bool turbo = k->f_Turbo != 0;
    for (int i = 0; i < kPanelKeyCount; ++i) {
        CKdrButton& button = m_btnPanel[i];
        // LensFace is asked with turbo true only to learn whether the key is a zoom or focus key.
        const char* arrow = TurboArrow(i);
        const std::string lens = LensFace(i, true);
        // With turbo on, layout 1 and key 54 load "BMP\N_QVGA_LEFT_TURBO.bmp" and its
        // "_TURBO_OVER" file, while key 30 loads "BMP\2Col_zoom_turbo_in.bmp" and
        // "BMP\2Col_zoom_turbo_in_a.bmp"; the key table is then skipped for that key.
        if (turbo && (arrow || !lens.empty())) {
            const std::string flat = arrow ? prefix + "_" + arrow + "_TURBO.bmp" : lens + ".bmp";
            const std::string focus = arrow ? prefix + "_" + arrow + "_TURBO_OVER.bmp" : lens + "_a.bmp";
            // An arrow's pressed face is its flat file, a zoom or focus key's its "_a" file.
            const std::string& selected = arrow ? flat : focus;
            LoadButtonImages(button, flat.c_str(), focus.c_str(), selected.c_str(), S::STYLE_PUSH);
            continue;
        }
        const PanelKey key = PanelKeyOf(record, i);
        // Keys without LayoutImages keep the faces the start loaded, as their faces are the same
        // in every layout.
        if (!(key.w_Flags & PanelKey::LayoutImages)) continue;
        const char* const* bm = key.lp_Bitmaps;
        if (key.w_Style & S::STYLE_PUSH) {
            // A single-image key shows one file as its flat, focus and pressed face.
            if (key.w_Flags & PanelKey::SingleImage)
                LoadButtonImages(button, bm[p.single], bm[p.single], bm[p.single], S::STYLE_PUSH);
            else
                LoadButtonImages(button, bm[p.flat], bm[p.focus], bm[p.focus], S::STYLE_PUSH);
        } else if (key.w_Style & S::STYLE_CYCLE) {
            // Passes the four paths that start at the layout's multi slot.
            LoadButtonStates(button, 2, bm + p.multi, S::STYLE_CYCLE);
        } else if (key.w_Style & S::STYLE_MULTI) {
            LoadButtonStates(button, 2, bm + p.multi, S::STYLE_MULTI);
        }
    }
    // The band buttons' pressed face is their flat file, as at start.
    const std::string up = prefix + "_PANELUP.bmp", upOver = prefix + "_PANELUP_OVER.bmp";
    const std::string down = prefix + "_PANELDOWN.bmp", downOver = prefix + "_PANELDOWN_OVER.bmp";
    LoadButtonImages(m_btnPanelOpen, up.c_str(), upOver.c_str(), up.c_str(), S::STYLE_HOVER);
    LoadButtonImages(m_btnPanelClose, down.c_str(), downOver.c_str(), down.c_str(), S::STYLE_HOVER);
    return 1;
}

// The turbo key's own reload of the keys whose faces follow the turbo mode:
// focus and pressed faces both from the "_OVER" or "_a" file.
void CMirvaneDlg::LoadTurboFaces(bool turbo)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const unsigned layout = k->w_LayoutIndex;
    // Unlike LoadTitleBitmaps, an out-of-range layout loads nothing here rather than falling back
    // to layout 0.
    if (layout >= unsigned(kDialogLayoutCount)) return;
    const std::string prefix = kSkinLoaders[layout].prefix;
    for (int i = 0; i < kPanelKeyCount; ++i) {
        std::string flat, focus;
        if (const char* arrow = TurboArrow(i)) {
            // With turbo off, layout 0 and key 57 give "BMP\N_VGA_DOWN"; with turbo on they give
            // "BMP\N_VGA_DOWN_TURBO".
            flat = prefix + "_" + arrow + (turbo ? "_TURBO" : "");
            focus = flat + "_OVER.bmp";
        } else if (std::string lens = LensFace(i, turbo); !lens.empty()) {
            flat = lens;
            focus = flat + "_a.bmp";
        } else {
            continue;
        }
        flat += ".bmp";
        // Every key that gets here is loaded as a push key, whatever style the key table gives it.
        LoadButtonImages(m_btnPanel[i], flat.c_str(), focus.c_str(), focus.c_str(), S::STYLE_PUSH);
    }
}
