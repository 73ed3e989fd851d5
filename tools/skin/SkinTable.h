// The skin: every bitmap the programs load, with its size, the kind of face drawn and
// the state it shows. One table, so the whole look is designed in one place.
#pragma once

#include <cstddef>
#include <span>

namespace hxskin
{

// What a bitmap is and what it sits on (its ground), which decides its shape and the
// colour of its corners.
enum class Face {
    MainBackground,      // main window, key pad closed; the layout follows from the size
    MainBackgroundPanel, // main window, key pad open
    StatusStrip,
    StripIcon, // drawn on the status strip
    TitleButton,
    ToolButton,
    ChannelButton,
    PanelToggle,
    KeyButton,
    LoginBackground,
    DialogButton, // on the light body of the dialogs
    BodyIcon,
    PlayerButton,
    FrameTitleLeft,
    FrameTitleRight,
    FrameTitle,
    FrameLeft,
    FrameRight,
    FrameBottomLeft,
    FrameBottomRight,
    FrameBottom,
    Logo,
    ProgressLeft,
    ProgressRight,
    ProgressMiddle,
    ProgressTick,
};

enum class Glyph {
    None, // the label alone
    Minimize,
    Fullscreen,
    Close,
    Power,
    Link,
    LinkBroken,
    Bars1,
    Bars2,
    Bars3,
    Contrast,
    Sun,
    Droplet,
    Camera,
    Record,
    StopRecord,
    Gear,
    PanelOpen,
    PanelClose,
    Left,
    Up,
    Down,
    Right,
    LeftTurbo,
    UpTurbo,
    DownTurbo,
    RightTurbo,
    Menu,
    Enter,
    ZoomIn,
    ZoomOut,
    FocusIn,
    FocusOut,
    ZoomInTurbo,
    ZoomOutTurbo,
    FocusInTurbo,
    FocusOutTurbo,
    Plus,
    Minus,
    Grid2,
    Grid3,
    Grid4,
    Bulb,
    Lock,
    Search,
    Stop,
    Rewind,
    Forward,
    Pause,
    Play,
    Prev,
    Next,
    Turbo,
    Ptz,
    Copy,
    Person,
    Bell,
    Lens,
};

// Normal, under the mouse, held down, not allowed for the user; Active is the lit state
// of a two-state button (selected channel, live link, recording, turbo on ...).
enum class State { Normal, Hover, Pressed, Disabled, Active, ActiveHover };

struct SkinEntry {
    const char* name; // file name under BMP/, without ".bmp"
    int width;
    int height;
    Face face;
    Glyph glyph;
    const char* label;
    State state;
};

std::span<const SkinEntry> SkinTable();
const SkinEntry* FindSkinEntry(const char* name);

} // namespace hxskin
