#include "core/DeviceTypeTable.h"

#include "core/MainControlIds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace
{

// How a key's twelve bitmap paths follow from its word.
enum class Faces {
    Plain,     // w, w + suffix, w in every layout
    Prefixed,  // "VGA_" + w ... in the VGA layouts, "QVGA_" + w ... in the QVGA ones
    Recorder,  // "VGA_" + w, "VGA_" + w + "_over", n + "_n_vga"; w, w + "_a", n + "_n_qvga"
    RecorderQ, // as Recorder, but "QVGA_" + w and "QVGA_" + w + "_a" in the QVGA layouts
    Joystick,  // layout prefix + "_" + w, + "_OVER", again the first
    TwoState,  // word: four names, state 0 normal and hover, state 1 normal and hover
};

// A rectangle as left, top, width, height.
struct Place {
    int16_t x, y, w, h;
};

// One description per key: control id, faces and its place on the front panel
// in the NTSC layouts (VGA, QVGA); the PAL layouts lie 96 and 48 pixels lower.
// Keys that no record shows together may share a place.
struct KeyDescription {
    uint16_t id;
    Faces faces;
    const char* word;
    const char* extra; // Plain: focus suffix; Recorder: the third image's stem; TwoState: the four names
    Place vga, qvga;
};

constexpr int16_t kChX(int i, int left)
{
    return int16_t(left + 19 * (i % 8));
}

// Rows of the VGA panel (below the picture at 564) and of the QVGA one (at 324).
constexpr int16_t V1 = 568, V2 = 588, V3 = 608, V4 = 628, V5 = 648; // 18-pixel rows
constexpr int16_t VR1 = 570, VR2 = 602;                             // recorder rows, 23 high
constexpr int16_t Q1 = 328, Q2 = 349, Q3 = 371, Q4 = 396, Q5 = 430;

#define CH(i)                                                                                                \
    {                                                                                                        \
        uint16_t(8249 + (i)), Faces::Plain, "ch" #i, "_a",                                                   \
            {kChX((i)-1, 8), int16_t(V1 + 20 * (((i)-1) / 8)), 18, 18},                                      \
        {                                                                                                    \
            kChX((i)-1, 9), int16_t(Q1 + 21 * (((i)-1) / 8)), 18, 18                                         \
        }                                                                                                    \
    }

const KeyDescription kKeys[kPanelButtonCount] = {
    // 0-15: channels, two rows of eight
    CH(1),
    CH(2),
    CH(3),
    CH(4),
    CH(5),
    CH(6),
    CH(7),
    CH(8),
    CH(9),
    CH(10),
    CH(11),
    CH(12),
    CH(13),
    CH(14),
    CH(15),
    CH(16),
    // 16-29: split-screen and picture keys, right of the channels
    {8322, Faces::Plain, "Second_Col_pip", "_over", {165, V3, 34, 18}, {238, Q5, 34, 18}},
    {8321, Faces::Plain, "cut4", "_a", {241, V1, 18, 18}, {242, Q1, 18, 18}},
    {8271, Faces::Plain, "cut4", "_a", {165, V1, 18, 18}, {166, Q1, 18, 18}},
    {8272, Faces::Plain, "cut9", "_a", {184, V1, 18, 18}, {185, Q1, 18, 18}},
    {8273, Faces::Plain, "cut16", "_a", {203, V1, 18, 18}, {204, Q1, 18, 18}},
    {8280, Faces::Plain, "Second_Col_pip", "_over", {165, V2, 34, 18}, {166, Q2, 34, 18}},
    {8281, Faces::Plain, "Second_Col_pop", "_over", {201, V2, 34, 18}, {202, Q2, 34, 18}},
    {8282, Faces::Plain, "Second_Col_71013", "_over", {237, V2, 34, 18}, {238, Q2, 34, 18}},
    {8283, Faces::Plain, "Second_Col_auto", "_over", {165, V3, 34, 18}, {202, Q3, 34, 18}},
    {8284, Faces::Plain, "Second_Col_esc", "_over", {165, V4, 34, 18}, {9, Q5, 34, 18}},
    {8285, Faces::Plain, "Second_Col_vcr", "_over", {201, V4, 34, 18}, {45, Q5, 34, 18}},
    {8286, Faces::Plain, "Second_Col_live", "_over", {237, V4, 34, 18}, {81, Q5, 34, 18}},
    {8287, Faces::Plain, "cut4", "_a", {222, V1, 18, 18}, {223, Q1, 18, 18}},
    {8288, Faces::Plain, "Second_Col_freeze", "_over", {273, V4, 34, 18}, {117, Q5, 34, 18}},
    // 30-35: lens keys of the pan-tilt-zoom units, and the PIP / QUAD keys beside four channels
    {8291, Faces::Plain, "2Col_zoom_in", "_a", {165, V1, 34, 18}, {166, Q1, 34, 18}},
    {8292, Faces::Plain, "2Col_zoom_out", "_a", {165, V2, 34, 18}, {166, Q2, 34, 18}},
    {8289, Faces::Plain, "2Col_focus_in", "_a", {201, V1, 34, 18}, {202, Q1, 34, 18}},
    {8290, Faces::Plain, "2Col_focus_out", "_a", {201, V2, 34, 18}, {202, Q2, 34, 18}},
    {8313, Faces::Plain, "2Col_pluse", "_a", {84, V1, 34, 18}, {9, Q2, 34, 18}},
    {8314, Faces::Plain, "2Col_minus", "_a", {84, V2, 34, 18}, {45, Q2, 34, 18}},
    // 36-41: recorder functions of the MPEG-2 models; 39-41 stand where 46-48 would
    {8323, Faces::Plain, "Second_Col_Power_Reset", "_over", {165, V5, 34, 18}, {204, Q5, 34, 18}},
    {8324, Faces::Plain, "Second_Col_Reboot", "_over", {201, V5, 34, 18}, {240, Q5, 34, 18}},
    {8325, Faces::Plain, "Second_Col_esc", "_over", {237, V5, 34, 18}, {276, Q5, 34, 18}},
    {8326, Faces::Plain, "control_panel_enter", "_down", {389, VR1, 30, 22}, {105, Q4, 30, 22}},
    {8327, Faces::Prefixed, "stop_recording", nullptr, {421, VR1, 30, 23}, {137, Q4, 30, 22}},
    {8328, Faces::Prefixed, "recording", nullptr, {453, VR1, 30, 23}, {169, Q4, 30, 22}},
    // 42-53: recorder keys, two rows of six
    {8220, Faces::Recorder, "room", "zoom", {293, VR2, 30, 23}, {9, Q3, 30, 22}},
    {8222, Faces::Recorder, "select", "select", {293, VR1, 30, 23}, {9, Q4, 30, 22}},
    {8223, Faces::Recorder, "lock", "lock", {325, VR1, 30, 23}, {41, Q4, 30, 22}},
    {8224, Faces::Recorder, "search", "search", {357, VR1, 30, 23}, {73, Q4, 30, 22}},
    {8225, Faces::Plain, "control_panel_enter", "_down", {389, VR1, 30, 22}, {105, Q4, 30, 22}},
    {8226, Faces::RecorderQ, "stop", "stop", {421, VR1, 30, 23}, {137, Q4, 30, 22}},
    {8227, Faces::Prefixed, "recording", nullptr, {453, VR1, 30, 23}, {169, Q4, 30, 22}},
    {8228, Faces::RecorderQ, "rew", "rew", {325, VR2, 30, 23}, {41, Q3, 30, 22}},
    {8229, Faces::RecorderQ, "fast", "fast", {357, VR2, 30, 23}, {73, Q3, 30, 22}},
    {8230, Faces::RecorderQ, "pause", "pause", {389, VR2, 30, 23}, {105, Q3, 30, 22}},
    {8231, Faces::RecorderQ, "slow", "slow", {421, VR2, 30, 23}, {137, Q3, 30, 22}},
    {8232, Faces::RecorderQ, "play", "play", {453, VR2, 30, 23}, {169, Q3, 30, 22}},
    // 54-58: the joystick
    {8240, Faces::Joystick, "LEFT", nullptr, {580, 600, 21, 23}, {262, 379, 21, 23}},
    {8241, Faces::Joystick, "UP", nullptr, {610, 573, 21, 23}, {292, 353, 21, 23}},
    {8242, Faces::Joystick, "MENU", nullptr, {610, 600, 21, 23}, {292, 379, 21, 23}},
    {8243, Faces::Joystick, "DOWN", nullptr, {610, 627, 21, 23}, {292, 405, 21, 23}},
    {8244, Faces::Joystick, "RIGHT", nullptr, {640, 600, 21, 23}, {322, 379, 21, 23}},
    // 59-61: the two-state keys
    {uint16_t(MainControl::Turbo),
     Faces::TwoState,
     "tubro_close tubro_close_over tubro tubro_over",
     nullptr,
     {649, 578, 14, 14},
     {331, 357, 14, 14}},
    {uint16_t(MainControl::Ptz),
     Faces::TwoState,
     "ptz_off ptz_off_over ptz_on ptz_on_over",
     nullptr,
     {578, 629, 14, 14},
     {260, 409, 14, 14}},
    {uint16_t(MainControl::RemoteTrigger),
     Faces::TwoState,
     "alarm_enable_close alarm_enable_close_over alarm_enable alarm_enable_over",
     nullptr,
     {657, 659, 35, 14},
     {313, 441, 35, 14}},
    // 62-65: more lens keys of the pan-tilt-zoom units
    {8350, Faces::Plain, "zoom_in_max", "_a", {237, V1, 34, 18}, {238, Q1, 34, 18}},
    {8351, Faces::Plain, "zoom_out_max", "_a", {237, V2, 34, 18}, {238, Q2, 34, 18}},
    {8353, Faces::Plain, "digital_zoom", "_over", {201, V3, 34, 18}, {166, Q3, 34, 18}},
    {8349, Faces::Plain, "PTZ_light", "_over", {237, V3, 34, 18}, {130, Q3, 34, 18}},
};
#undef CH

// Key 58 of PAL QVGA is not the NTSC place moved down.
constexpr int32_t kRightPalQvga[4] = {321, 427, 339, 448};

// One description per record: the trailer and which keys it has, grouped by
// their flags as "flags: keys; flags: keys".
struct RecordDescription {
    const char* name;
    uint32_t flags;
    const char* keys;
};

const RecordDescription kRecords[kDeviceTypeCount] = {
    {"CAMERA", 3, ""},
    {"1CH DVR", 1, "0x7: 45-58; 0x10b: 59"},
    {"4CH DVR (FULL)", 1, "0x3: 0-3 34-35; 0x7: 42 44-58; 0x10b: 59"},
    {"4CH DVR (BASIC)", 1, "0x3: 0-3 22 34-35; 0x7: 44-58; 0x10b: 59"},
    {"4CH DMR", 1, "0x3: 0-3 18 21; 0x7: 42 44-58; 0x10b: 59"},
    {"9CH DMR", 1, "0x3: 0-8 18-19 21; 0x7: 42-44 46-58; 0x10b: 59"},
    {"16CH DMR", 1, "0x3: 0-15 18-21; 0x7: 42-44 46-58; 0x10b: 59"},
    {"4CH DQR", 1, "0x3: 0-3 24 28; 0x7: 44-58; 0x10b: 59"},
    {"PTZ", 1, "0x3: 0-15 24 30-33 46 62-63; 0x7: 54-58 65; 0x10b: 59"},
    {"4CH MEPG2 DVR", 1, "0x3: 0-3 34-35; 0x7: 39 41-42 44-45 47 49-58; 0x10b: 59"},
    {"4CH NETWORK DVR", 0, "0x3: 0-3 34-35; 0x7: 42 44-58; 0x10b: 59"},
    {"PTZ SLAVE", 0, "0x3: 0-15 24 30-33 62-63; 0x7: 46 54-58 64-65; 0x10b: 59-60"},
    {"4CH NETWORK DVR (BASIC)", 0, "0x3: 0-3 21-22 28; 0x7: 44-58; 0x10b: 59"},
    {"9CH NETWORK DMR", 0, "0x3: 0-8 18-19 21; 0x7: 42-44 46-58; 0x10b: 59"},
    {"16CH NETWORK DMR", 0, "0x3: 0-15 18-21; 0x7: 42-44 46-58; 0x10b: 59"},
    {"4CH NETWORK MEPG2 DVR", 1,
     "0x3: 0-3 34-35; 0x7: 39 41-42 45 47 49-58; 0x47: 44; 0x10b: 59; 0x103: 60; 0x23: 61"},
    {"615Q", 1, "0x3: 0-3 34-35; 0x7: 39 41-42 45 47 49-58; 0x47: 44; 0x10b: 59; 0x103: 60"},
    {"PTZ SLAVE BASIC", 0, "0x3: 0-15 24 30-33 62-63; 0x7: 46 54-58 64-65; 0x10b: 59-60"},
};

// The pan-tilt-zoom records name their channel keys as presets.
bool PresetTips(int record)
{
    return record == 8 || record == 11 || record == 17;
}

const char* const kLayoutPrefix[kPanelLayoutCount] = {"N_VGA", "N_QVGA", "P_VGA", "P_QVGA"};

// The paths live as long as the program; each distinct one is kept once.
const char* Path(const std::string& name)
{
    static std::deque<std::string> pool;
    const std::string full = "BMP\\" + name + ".bmp";
    for (const std::string& p : pool)
        if (p == full) return p.c_str();
    return pool.emplace_back(full).c_str();
}

void FillFaces(const KeyDescription& d, PanelButton& b)
{
    const std::string w = d.word;
    auto set3 = [&b](int layout, const std::string& a, const std::string& f, const std::string& t) {
        b.lp_Bitmaps[3 * layout] = Path(a);
        b.lp_Bitmaps[3 * layout + 1] = Path(f);
        b.lp_Bitmaps[3 * layout + 2] = Path(t);
    };
    for (int layout = 0; layout < kPanelLayoutCount; ++layout) {
        const bool vga = layout % 2 == 0;
        switch (d.faces) {
        case Faces::Plain:
            set3(layout, w, w + d.extra, w);
            break;
        case Faces::Prefixed: {
            const std::string p = (vga ? "VGA_" : "QVGA_") + w;
            set3(layout, p, p + "_over", p);
            break;
        }
        case Faces::Recorder:
        case Faces::RecorderQ: {
            const std::string n = d.extra;
            if (vga)
                set3(layout, "VGA_" + w, "VGA_" + w + "_over", n + "_n_vga");
            else if (d.faces == Faces::Recorder)
                set3(layout, w, w + "_a", n + "_n_qvga");
            else
                set3(layout, "QVGA_" + w, "QVGA_" + w + "_a", n + "_n_qvga");
            break;
        }
        case Faces::Joystick: {
            const std::string p = std::string(kLayoutPrefix[layout]) + "_" + w;
            set3(layout, p, p + "_OVER", p);
            break;
        }
        case Faces::TwoState:
            break;
        }
    }
    if (d.faces == Faces::TwoState) {
        char a[40], f[40], t[40], h[40];
        if (std::sscanf(d.word, "%39s %39s %39s %39s", a, f, t, h) != 4) std::abort();
        const char* names[4] = {a, f, t, h};
        for (int i = 0; i < 4; ++i) {
            b.lp_Bitmaps[i] = Path(names[i]);
            b.lp_Bitmaps[6 + i] = Path(names[i]);
        }
    }
}

void SetRect(int32_t (&rc)[4], const Place& p, int down)
{
    rc[0] = p.x;
    rc[1] = p.y + down;
    rc[2] = p.x + p.w;
    rc[3] = p.y + p.h + down;
}

// Reads "flags: keys; flags: keys" and sets the flags of the keys it names.
// The descriptions are ours; a malformed one is a fault of the build.
void ApplyKeyFlags(const char* text, DeviceTypeRecord& r)
{
    const char* s = text;
    while (*s) {
        char* end = nullptr;
        const unsigned long flags = std::strtoul(s, &end, 16);
        if (end == s || *end != ':') std::abort();
        s = end + 1;
        while (*s && *s != ';') {
            while (*s == ' ')
                ++s;
            const long first = std::strtol(s, &end, 10);
            if (end == s) std::abort();
            long last = first;
            s = end;
            if (*s == '-') {
                last = std::strtol(s + 1, &end, 10);
                s = end;
            }
            if (first < 0 || last >= kPanelButtonCount || first > last) std::abort();
            for (long k = first; k <= last; ++k)
                r.m_Buttons[k].w_Flags = uint16_t(flags);
            while (*s == ' ')
                ++s;
        }
        if (*s == ';') ++s;
        while (*s == ' ')
            ++s;
    }
}

// Every record carries every key's id, tip, style, faces and places, so that a
// key shown after a record switch has faces; only the flags tell which it has.
bool BuildTable(DeviceTypeRecord (&table)[kDeviceTypeCount])
{
    for (int r = 0; r < kDeviceTypeCount; ++r) {
        DeviceTypeRecord& rec = table[r];
        for (int k = 0; k < kPanelButtonCount; ++k) {
            const KeyDescription& d = kKeys[k];
            PanelButton& b = rec.m_Buttons[k];
            b = PanelButton{};
            SetRect(b.rc_Layout[0], d.vga, 0);
            SetRect(b.rc_Layout[1], d.qvga, 0);
            SetRect(b.rc_Layout[2], d.vga, 96);
            SetRect(b.rc_Layout[3], d.qvga, 48);
            b.w_ControlId = d.id;
            b.w_TipId = PresetTips(r) && k < 16 ? uint16_t(8333 + k) : d.id;
            b.w_Style = d.faces == Faces::TwoState ? 0x40 : 0x02;
            b.dw_KeyIndex = k;
            FillFaces(d, b);
        }
        std::memcpy(rec.m_Buttons[PanelKeyIndex::Right].rc_Layout[3], kRightPalQvga, sizeof kRightPalQvga);
        ApplyKeyFlags(kRecords[r].keys, rec);
        rec.lp_Name = kRecords[r].name;
        rec.dw_Flags = kRecords[r].flags;
        rec.dw_Index = uint32_t(r);
        rec.lp_CtrlFileDevice = nullptr;
    }
    return true;
}

} // namespace

DeviceTypeRecord g_DeviceTypeTable[kDeviceTypeCount];

namespace
{
// Built before main; nothing reads the table during static initialisation.
[[maybe_unused]] const bool kTableBuilt = BuildTable(g_DeviceTypeTable);
} // namespace

uint16_t PanelKeyControlId(int keyIndex)
{
    return keyIndex >= 0 && keyIndex < kPanelButtonCount ? kKeys[keyIndex].id : 0;
}

int PanelKeyIndexOf(uint32_t controlId)
{
    for (int k = 0; k < kPanelButtonCount; ++k)
        if (kKeys[k].id == controlId) return k;
    return -1;
}
