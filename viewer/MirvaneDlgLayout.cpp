// Placing the window and its controls: the relayout, the four layout switches,
// the key-pad band and its rebuild, and entering and leaving full screen.
#include "core/DeviceTypeCodes.h"
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/Strings.h"
#include "platform/UiBridge.h"
#include "widgets/WindowRegion.h"

#include <QRegion>

#include <algorithm>
#include <cmath>

namespace
{

} // namespace

// ---- window and controls ----

void CMirvaneDlg::SetWindowRegion(int width, int height)
{
    // Replaces the window's mask with the region hx::RoundedRectRegion builds for this width and
    // height; every size change needs a new mask, which is why SizeWindowTo calls this right after
    // setGeometry.
    setMask(hx::RoundedRectRegion(width, height, 15));
}

// Gives the window the field's width and height. Without centring, the field's left and top shift
// the current top-left, so a field at (0, 0) keeps the window where it is. With centring, a 1920
// by 1080 work area and a 640 by 480 field put the window at (640, 300).
void CMirvaneDlg::SizeWindowTo(const LayoutRect& field, bool centre)
{
    const QSize size(field.Width(), field.Height());
    QPoint topLeft = geometry().topLeft() + QPoint(field.left, field.top);
    if (centre) {
        // Centred on the work area's size; its own left and top are not added.
        topLeft =
            QPoint((m_rcWorkArea.width() - size.width()) / 2, (m_rcWorkArea.height() - size.height()) / 2);
        // Only the centred case brings the window to the front.
        raise();
    }
    setGeometry(QRect(topLeft, size));
    SetWindowRegion(size.width(), size.height());
    update();
}

// Sets the geometry of every fixed control from the layout row: three title buttons, seven toolbar
// buttons, power, the two panel buttons and two channel buttons. Visibility is left alone, so this
// also moves controls that full screen has hidden.
void CMirvaneDlg::PlaceControls(const DialogLayoutRow& row)
{
    for (int c = 0; c < 3; ++c)
        m_btnTitle[c].setGeometry(TitleButtonRect(row, c));
    for (int j = 0; j < 7; ++j)
        Control(kToolbarButtonIds[j])->setGeometry(ToolbarButtonRect(row, j));
    m_btnPower.setGeometry(PowerButtonRect(row));
    m_btnPanelOpen.setGeometry(PanelOpenButtonRect(row));
    m_btnPanelClose.setGeometry(PanelCloseButtonRect(row));
    for (int c = 0; c < 2; ++c)
        m_btnChannel[c].setGeometry(ChannelButtonRect(row, c));
}

// Places each key-pad button at the rectangle its key gives for this layout. With setVisibility it
// also decides whether the key is shown and enabled; without it only the geometry changes, so
// hidden keys can be moved in full screen without being shown. Returns at once without the kernel
// object.
void CMirvaneDlg::LayoutKeyPad(const DialogLayoutRow&, unsigned layout, bool setVisibility)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const uint8_t record = CurrentRecord();
    const unsigned level = k->b_UserLevel;
    // A user level outside the rights table counts as priority 0, which hides every Priority30
    // key.
    const unsigned priority = level < unsigned(kUserLevelCount) ? UserLevelRights[level].b_Priority : 0;
    // An out-of-range layout index falls back to layout 0 instead of indexing past rcLayout.
    if (layout >= unsigned(kDialogLayoutCount)) layout = 0;
    for (int i = 0; i < kPanelKeyCount; ++i) {
        const PanelKey key = PanelKeyOf(record, i);
        CKdrButton& button = m_btnPanel[i];
        // A key slot the record does not define is never given a geometry, and is hidden only when
        // visibility is being set.
        if (!(key.w_Flags & PanelKey::Present)) {
            if (setVisibility) button.hide();
            continue;
        }
        button.setGeometry(key.rcLayout[layout]);
        if (!setVisibility) continue;
        bool shown = true;
        // Supervisor-only keys show only at login level 0, and that flag wins over Priority30. For
        // example, a user of priority 20 sees no Priority30 key, while one of 30 or more does.
        if (key.w_Flags & PanelKey::SupervisorOnly)
            shown = k->w_LoginLevel == 0;
        else if (key.w_Flags & PanelKey::Priority30)
            shown = priority >= 30;
        button.setVisible(shown);
        // Enabled comes from the key's own flag alone, whether or not the key is shown.
        button.setEnabled((key.w_Flags & PanelKey::Enabled) != 0);
    }
}

void CMirvaneDlg::HideKeyPad()
{
    for (CKdrButton& button : m_btnPanel)
        button.hide();
}

// ---- relayout and the layout switches ----

int CMirvaneDlg::RelayoutControls()
{
    // Calls made while the gate is closed are dropped, but the return is 1 either way, as in
    // ChangeLayout.
    GateGuard in(m_gate);
    if (!in) return 1;
    RunOnUi([this] { RelayoutOnUi(); });
    return 1;
}

// Reapplies the current layout row. It moves all fixed controls, then sizes the window to the
// plain or panel rectangle according to m_bPanelOpen and hides or lays out the key pad to match.
// Without the kernel object, layout index 0 is used.
void CMirvaneDlg::RelayoutOnUi()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const DialogLayoutRow& row = CurrentLayout();
    const unsigned layout = k ? k->w_LayoutIndex.load() : 0;
    PlaceControls(row);
    // Full screen keeps its size and hides every control; leaving it applies the layout.
    if (m_bFullScreen) {
        LayoutKeyPad(row, layout, false);
        return;
    }
    if (!m_bPanelOpen) {
        SizeWindowTo(row.rcWindow, false);
        HideKeyPad();
    } else {
        SizeWindowTo(row.rcWindowPanel, false);
        LayoutKeyPad(row, layout, true);
    }
}

// Runs the work at once on the UI thread; from any other thread it posts at most one pending run
// per flag. For example, three ChangeLayout calls from another thread before the UI thread runs
// post once, and that single run loads the last m_iSwitchLayout.
void CMirvaneDlg::PostCoalesced(std::atomic<bool>& queued, void (CMirvaneDlg::*work)())
{
    if (hx::IsUiThread()) {
        (this->*work)();
        return;
    }
    // The work reads the state as it is when it runs, so one queued run serves
    // every request made before it starts; the flag is cleared before that read.
    if (queued.exchange(true)) return;
    PostOnUi([this, &queued, work] {
        queued = false;
        (this->*work)();
    });
}

int CMirvaneDlg::ChangeLayout(int layout)
{
    GateGuard in(m_gate);
    if (!in) return 1;
    // The compose thread goes on with its frame: the switch needs nothing back.
    m_iSwitchLayout = layout;
    PostCoalesced(m_bLayoutSwitchQueued, &CMirvaneDlg::ChangeLayoutOnUi);
    return 1;
}

// The skin is loaded under m_csDraw, the lock that frame painting and FrameImage take. The lock is
// released before the relayout, which resizes and repaints the window.
void CMirvaneDlg::ChangeLayoutOnUi()
{
    {
        std::lock_guard lock(m_csDraw);
        LoadSkin(m_iSwitchLayout.load());
    }
    RelayoutOnUi();
}

void CMirvaneDlg::ChangeLayoutNVGA()
{
    // The four switches pass layout indices 0 to 3 to ChangeLayout and ignore its result.
    ChangeLayout(0);
}

void CMirvaneDlg::ChangeLayoutNQVGA()
{
    ChangeLayout(1);
}

void CMirvaneDlg::ChangeLayoutPVGA()
{
    ChangeLayout(2);
}

void CMirvaneDlg::ChangeLayoutPQVGA()
{
    ChangeLayout(3);
}

// ---- the key-pad band ----

void CMirvaneDlg::OnCameraToolButton()
{
    // Opens the band: the window grows to the panel rectangle, the close button replaces the open
    // one, and the keys get their layout and visibility. The flag is toggled rather than set, so
    // this and OnCameraToolButtonDown must alternate for m_bPanelOpen to match the band shown.
    CAppKernelObject* k = g_lpAppKernelObject;
    const DialogLayoutRow& row = CurrentLayout();
    m_bPanelOpen = !m_bPanelOpen;
    SizeWindowTo(row.rcWindowPanel, false);
    m_btnPanelClose.show();
    m_btnPanelOpen.hide();
    LayoutKeyPad(row, k ? k->w_LayoutIndex.load() : 0, true);
    update(KeyPadAreaRect(row));
}

// The reverse of OnCameraToolButton: back to the plain window rectangle, with the key pad hidden
// and the open button shown.
void CMirvaneDlg::OnCameraToolButtonDown()
{
    const DialogLayoutRow& row = CurrentLayout();
    m_bPanelOpen = !m_bPanelOpen;
    SizeWindowTo(row.rcWindow, false);
    m_btnPanelClose.hide();
    m_btnPanelOpen.show();
    HideKeyPad();
    update(KeyPadAreaRect(row));
}

// Callable from any thread. It is dropped while the gate is closed; otherwise it is coalesced, so
// any number of calls made before the UI thread runs cost one rebuild.
void CMirvaneDlg::RebuildPanel()
{
    GateGuard in(m_gate);
    if (!in) return;
    PostCoalesced(m_bRebuildQueued, &CMirvaneDlg::RebuildPanelOnUi);
}

// Rebuilds the band from the kernel state. It reloads the key faces for the stream's resolution
// and video standard, resets the key and toggle tooltips, then shows or hides the keys and panel
// buttons for the current record and user level.
void CMirvaneDlg::RebuildPanelOnUi()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // Hot-point mode lasts only while a channel is under pan-tilt-zoom control,
    // however the control ended.
    if (k->b_HotPointMode == 2 && !k->f_PtzControl[0] && !k->f_PtzControl[1]) k->b_HotPointMode = 1;
    // The key-pad faces of the skin the stream's picture asks for.
    const bool ntsc = k->b_VideoStandard == 1;
    // Resolution 1 picks LoadSkinNVGA or LoadSkinPVGA, and resolution 2 picks LoadSkinNQVGA or
    // LoadSkinPQVGA, the N one when b_VideoStandard is 1. For example, resolution 2 with standard
    // 0 loads LoadSkinPQVGA. Any other resolution keeps the skin already loaded.
    if (g_iImageResolution == 1)
        ntsc ? LoadSkinNVGA() : LoadSkinPVGA();
    else if (g_iImageResolution == 2)
        ntsc ? LoadSkinNQVGA() : LoadSkinPQVGA();

    const uint8_t record = CurrentRecord();
    const DialogLayoutRow& row = CurrentLayout();
    const unsigned layout = k->w_LayoutIndex;

    for (int i = 0; i < kPanelKeyCount; ++i)
        m_btnPanel[i].setToolTip(QString::fromStdString(hx::LoadString(PanelKeyOf(record, i).w_TipId)));
    // Two-word tips: word 1 while the mode is on.
    auto twoWord = [](uint32_t id, bool on) {
        return QString::fromStdString(TipWord(hx::LoadString(id), on ? 0 : 1));
    };
    // Selected channel 1 maps to index 0 and any other value to index 1, the same mapping
    // OnPtzControlOff uses.
    const int channelIndex = k->b_SelectedChannel == 1 ? 0 : 1;
    Control(MainControl::Ptz)->setToolTip(twoWord(MainControl::Ptz, k->f_PtzControl[channelIndex] != 0));
    Control(MainControl::Turbo)->setToolTip(twoWord(MainControl::Turbo, k->f_Turbo != 0));
    Control(MainControl::RemoteTrigger)
        ->setToolTip(twoWord(MainControl::RemoteTrigger, k->f_RemoteTriggerOn != 0));

    // Full screen: hidden controls move; the key pad's state follows when it is left.
    if (m_bFullScreen) {
        LayoutKeyPad(row, layout, false);
        return;
    }
    const unsigned level = k->b_UserLevel;
    // A record without a key pad closes an open band, recentring the window at its plain size, and
    // hides both panel buttons.
    if (!RecordHasKeyPad(record)) {
        if (m_bPanelOpen) {
            m_bPanelOpen = 0;
            SizeWindowTo(row.rcWindow, true);
        }
        HideKeyPad();
        m_btnPanelOpen.hide();
        m_btnPanelClose.hide();
    } else if (m_bPanelOpen) {
        LayoutKeyPad(row, layout, true);
        m_btnPanelOpen.hide();
        m_btnPanelClose.setVisible(UserLevelAllows(level, MainControl::PanelClose) == 1);
    } else {
        HideKeyPad();
        m_btnPanelOpen.setVisible(UserLevelAllows(level, MainControl::PanelOpen) == 1);
        m_btnPanelClose.hide();
    }
    update(KeyPadAreaRect(row));
}

// ---- full screen ----

void CMirvaneDlg::OnMinimize()
{
    showMinimized();
}

// Only marks the request; the window changes later in EnterFullScreenOnUi. Until then,
// m_bFullScreenPending keeps the painting on the normal face and FrameTargetRect on the video
// rectangle.
void CMirvaneDlg::OnFullScreen()
{
    m_bFullScreen = 1;
    m_bFullScreenPending = 1;
}

void CMirvaneDlg::EnterFullScreenOnUi()
{
    // The queued flag is cleared first, so a later request can queue again even when this one is
    // dropped below.
    m_bFullScreenEntryQueued = false;
    // Only a request that still stands is carried out, and only here is it cleared.
    if (!m_bFullScreen || !m_bFullScreenPending) return;
    m_bFullScreenPending = 0;
    CAppKernelObject* k = g_lpAppKernelObject;
    // The mask becomes the whole work area, replacing the outline; LeaveFullScreen restores the
    // outline through SizeWindowTo.
    setMask(QRegion(QRect(QPoint(0, 0), m_rcWorkArea.size())));
    setGeometry(m_rcWorkArea);
    raise();
    for (CKdrButton& b : m_btnTitle)
        b.hide();
    for (uint16_t id : kToolbarButtonIds)
        Control(id)->hide();
    m_btnPower.hide();
    m_btnPanelOpen.hide();
    m_btnPanelClose.hide();
    HideKeyPad();
    // Channel buttons are hidden only for a video server, the same device type for which
    // LeaveFullScreen shows them again.
    if (k && k->b_DeviceType == DeviceType::VideoServer) {
        m_btnChannel[0].hide();
        m_btnChannel[1].hide();
    }
    update();
}

// Without the kernel object nothing changes, and full screen stays on. Otherwise it shows the
// fixed controls again, sizes and centres the window for the band's state, and lays out the keys
// last.
void CMirvaneDlg::LeaveFullScreen()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    m_bFullScreen = 0;

    for (CKdrButton& b : m_btnTitle)
        b.show();
    if (k->b_DeviceType == DeviceType::VideoServer) {
        m_btnChannel[0].show();
        m_btnChannel[1].show();
    }
    if (ShowsPowerButton(*k)) m_btnPower.show();
    for (uint16_t id : kToolbarButtonIds)
        Control(id)->show();

    const DialogLayoutRow& row = CurrentLayout();
    const uint8_t record = CurrentRecord();
    const unsigned level = k->b_UserLevel;
    const bool hasKeyPad = RecordHasKeyPad(record);
    if (!m_bPanelOpen) {
        SizeWindowTo(row.rcWindow, true);
        m_btnPanelOpen.setVisible(UserLevelAllows(level, MainControl::PanelOpen) == 1 && hasKeyPad);
        m_btnPanelClose.hide();
    } else {
        // With the band open, each control listed in the level-0 rights entry is enabled or
        // disabled by the current level's rights; ids with no control are skipped.
        for (uint32_t id : UserLevelRights[0].dw_ButtonId)
            if (CKdrButton* b = Control(id)) b->setEnabled(UserLevelAllows(level, id) == 1);
        if (hasKeyPad) {
            SizeWindowTo(row.rcWindowPanel, true);
            m_btnPanelOpen.hide();
            m_btnPanelClose.setVisible(UserLevelAllows(level, MainControl::PanelClose) == 1);
        } else {
            // An open band whose record has no key pad is closed, so the final LayoutKeyPad is
            // skipped.
            m_bPanelOpen = 0;
            SizeWindowTo(row.rcWindow, true);
            m_btnPanelOpen.hide();
            m_btnPanelClose.hide();
        }
    }
    if (m_bPanelOpen) LayoutKeyPad(row, k->w_LayoutIndex, true);
    update();
}
