#pragma once
// The main window of Halvex: a frameless, skinned window with the live picture,
// the status line, the toolbar, the title and channel buttons, the power button
// and the key-pad band below the picture, in one of the four layouts of
// DialogLayout.
//
// Threads. Widgets are the GUI thread's alone. The worker threads reach the
// window through CMainDialogLink (the kernel's lp_MainDialog); those calls run
// on the caller's thread and post every widget change, skin loads included, to
// the GUI thread in the order they were made, without waiting for it. The show
// thread draws each frame into the window's back buffer under m_csDraw and asks
// for a repaint; the painter copies the back buffer.
// Before the window goes, it cuts the workers off: lp_MainDialog is cleared,
// calls already inside finish, and the kernel threads that call into the
// window are stopped, so no call ever reaches a destroyed window.
#include "core/DeviceTypeTable.h"
#include "core/MainControlIds.h"
#include "core/MainDialogLink.h"
#include "core/UserLevelRights.h"
#include "platform/Sync.h"
#include "viewer/DialogLayout.h"
#include "widgets/KdrButton.h"

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CAppKernelObject;
class CJpegPicture;
class CRecordFileWriter;
class QEventLoop;
class QMenu;

// The frame rate last measured by the frame showing; 15 until the first
// measurement. The alarm recording reads it.
extern std::atomic<float> g_fShownFrameRate;

// The window's view of one key of a device-type record's key pad.
struct PanelKey {
    enum : uint16_t {
        Enabled = PanelButton::Enabled,
        Present = PanelButton::Present,
        LayoutImages = PanelButton::LayoutImages,
        SingleImage = PanelButton::SingleImage,
        SupervisorOnly = PanelButton::SupervisorOnly,
        Priority30 = PanelButton::Priority30,
        TipWord1 = PanelButton::TipWord1,
        TipWord2 = PanelButton::TipWord2,
    };
    QRect rcLayout[kDialogLayoutCount]; // per layout, client coordinates
    uint16_t w_Flags = 0;
    uint16_t w_TipId = 0;
    const char* lp_Bitmaps[12] = {}; // three per layout, or two states of two faces in 0-3 and 6-9
    uint16_t w_Style = 0;            // CKdrButton style of the skin loaders
    uint16_t w_ControlId = 0;
};
inline constexpr int kPanelKeyCount = kPanelButtonCount;

class CMirvaneDlg : public QWidget, public CMainDialogLink
{
    Q_OBJECT

public:
    explicit CMirvaneDlg(QWidget* parent = nullptr);
    ~CMirvaneDlg() override;
    CMirvaneDlg(const CMirvaneDlg&) = delete;
    CMirvaneDlg& operator=(const CMirvaneDlg&) = delete;

    // The window's start, on the GUI thread with a logged-in kernel: registers
    // the window in the kernel, chooses the layout, builds every control, loads
    // the skin and sets h_StartToGetJpegImageEvent and h_TimerEvent. Returns 1.
    int OnInitDialog();
    // OnInitDialog, then shows the window. False when it ran before.
    bool Create();
    // Create, then runs the window until EndDialog; returns EndDialog's result.
    int DoModal();
    void EndDialog(int result);

    // CMainDialogLink: from any thread.
    void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Stores the status text and repaints the status strip; dropped in full screen.
    void ShowStatusText(const std::string& text) override;
    // The show thread's work on one frame (decode, snapshot, draw, record, rates);
    // sets h_FinishShowImageJobEvent on every path.
    void SQShowImage() override;
    void ChangeLayoutNVGA() override;
    void ChangeLayoutNQVGA() override;
    void ChangeLayoutPVGA() override;
    void ChangeLayoutPQVGA() override;
    void RebuildPanel() override;
    void SetButtonState(uint32_t controlId, int state) override;
    void RepaintAll() override;

    // The layout switches, RebuildPanel, SetButtonState and RelayoutControls run
    // at once on the GUI thread; from any other thread they are posted to it.

    // Moves every control and the window to the current layout and key-pad
    // state (in full screen the controls only, which stay hidden). Returns 1.
    int RelayoutControls();

    // Skin. The window's bitmaps: 1 when all fourteen loaded, 0 at the first
    // that did not. The button faces: all of them with `full`, then the key pad
    // of `layout`. The key-pad loaders: the key pad and 8192/8193 of their layout.
    int LoadBackgroundBitmaps();
    int LoadTitleBitmaps(uint16_t layout, int full);
    int LoadSkinNVGA();
    int LoadSkinNQVGA();
    int LoadSkinPVGA();
    int LoadSkinPQVGA();

    // Clicks of the window's buttons, by control id; ids without a handler do nothing.
    virtual void OnCommand(uint32_t controlId);
    // The private window messages (core/MainDialogMessages.h), on the GUI thread
    // in the order they were posted; 0 for every message without a handler.
    virtual intptr_t OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    void OnCameraToolButton();     // 8192: opens the key-pad band
    void OnCameraToolButtonDown(); // 8193: closes it
    void OnMinimize();             // 8200
    void OnFullScreen();           // 8201: the next shown frame asks to enter full screen
    void LeaveFullScreen();        // Esc in full screen: layout, region and controls back
    void OnSave();                 // 1047: starts or stops the manual recording
    void OnSnapshoot();            // 1049: the next shown frame is written as a snapshot
    void OnLogin();                // 1001: connects (the relogin thread) or disconnects
    void OnResol();                // 1122: VGA and QVGA in turn
    void OnQuility();              // 1123: quality 1, 2, 3 in turn
    void OnVq();                   // 1124: the device's picture values, then their dialog
    void OnSysConfig();            // 1048: fetches the configuration and runs the configuration sheet
    void OnChannel1();             // 8210: a video server shows channel 1
    void OnChannel2();             // 8211: and channel 2

    // The key pad. A key's command from "CtrlFile.ini" for the current channel's
    // record, repeated b_TurboStep times when `turbo` is set; not sent while a
    // device of type 132 is in remote-trigger mode, except the ALARM key.
    void SendPanelKey(int turbo, int keyIndex);
    // A key-pad button's click, by its control id: the key's own handler or SendPanelKey.
    void OnKeyPadCommand(uint32_t controlId);
    void OnTurbo();         // key 59: the arrow, zoom and focus keys repeat, or no longer
    void OnPtzControl();    // key 60: enter, change or leave pan-tilt-zoom control
    void OnRemoteTrigger(); // key 61: remote event-trigger mode on or off
    void OnDigitalZoom();   // key 64
    void OnPower();         // 8311: the POWER key of channel 1's device

    // Handlers of the private window messages, on the GUI thread.
    intptr_t OnPlayAlarmAudio(uintptr_t wParam, intptr_t lParam);
    intptr_t OnRecordButtonOn(uintptr_t wParam, intptr_t lParam);
    intptr_t OnReconnectDevice(uintptr_t wParam, intptr_t lParam);
    intptr_t OnApplyVideoSetting(uintptr_t wParam, intptr_t lParam);
    // lParam: the kind; wParam of kind 0: the cause (RecordStopCause).
    intptr_t OnRecordStop(uintptr_t wParam, intptr_t lParam);
    intptr_t OnToggleRemoteTrigger(uintptr_t wParam, intptr_t lParam);
    intptr_t OnReservedMessage(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPtzCommand(uintptr_t wParam, intptr_t lParam);
    intptr_t OnHotPointClick(uintptr_t wParam, intptr_t lParam);
    intptr_t OnPtzControlOff(uintptr_t wParam, intptr_t lParam);
    intptr_t OnStartIntercom(uintptr_t wParam, intptr_t lParam);
    intptr_t OnShowStatus(uintptr_t wParam, intptr_t lParam);
    intptr_t OnResizeMainDialog(uintptr_t wParam, intptr_t lParam);

    // The alarm sound's start, shared by the alarm message and the mailbox:
    // a playing sound ends, the wave file loads (else message 4096), the sound
    // thread starts and `startersFlag` is set. False when it did not start.
    bool StartAlarmSound(std::atomic<uint32_t>& startersFlag);

    // CMainDialogLink for the relogin thread; any thread.
    void CloseManualRecording() override;
    int OpenManualRecordingAppend(const std::string& path) override;
    bool HoldsManualRecording() override;
    void ApplyUserRights() override;
    // Sends Resize_Main_Dialog_Message and waits for its handler (the message
    // thread's code 3); any thread.
    intptr_t SendResizeMessage();

    // Window behaviour. The window has no caption: a left press on its body drags
    // it, and a move never changes its size.
    // A mouse move on the body: the cursor for the hot-point command, unless b_HotPointMode is 1.
    void OnMouseMove(const QPoint& point);
    // A left press on the body: a window drag unless in full screen, then the
    // hot-point message in hot-point mode (2).
    void OnLButtonDown(const QPoint& point);
    // A drag's proposed window rectangle: while the window's width is not the
    // layout's, it becomes the layout's window rectangle where the window is.
    void OnMoving(QRect& proposed);
    // Every event of the window and its controls first comes here: a left press
    // stops a playing alarm sound, Enter is consumed (true), Esc leaves full screen.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);
    // The system menu. A command whose id without its low four bits is 0x10
    // opens the About box modally; other commands do nothing here.
    void OnSysCommand(uint32_t nID, intptr_t lParam);
    // The menu of Alt+Space and of a right click on the title band; its one item
    // sends 0x10. Made at its first use.
    QMenu* SystemMenu();
    // The About box lives with the other dialogs; the program's start hands it
    // in. Without one the command does nothing.
    static void SetAboutDialog(std::function<void(QWidget* owner)> run);
    // The close button (8202): writes "Setting.ini" back, ends the show thread
    // (up to 100 ms) and ends the modal run, after which the clean-up runs. 1;
    // 0 when the window was destroyed before.
    int DestroyWindow();
    // The window's close message: ends the process at once, without the
    // clean-up, after closing both recording writers.
    void OnClose();

    // The button with `controlId`, null for an id the window does not have.
    CKdrButton* Control(uint32_t controlId);
    // Tool tip of a control (0: the window's own). Any thread.
    void SetControlToolTip(uint32_t controlId, const std::string& text) override;

    // Word `n` (0 or 1) of a two-word string-table entry such as "RECORD\nRECORDING".
    static std::string TipWord(const std::string& entry, int n);

    // The status line's texts; any thread.
    std::string StatusText() const;
    std::string StreamText() const;
    void SetStreamText(const std::string& text) override;
    // A copy of the last drawn frame and the number of frames drawn so far.
    QImage FrameImage() const;
    uint32_t FramesDrawn() const { return m_dwFramesDrawn.load(); }
    // Where the painter puts the back buffer: the video rectangle, in full screen the whole window.
    QRect FrameTargetRect() const;

    // Cuts the worker threads off (the destructor does it first): clears
    // lp_MainDialog and h_MainDialogWnd, stops the kernel threads that call into
    // the window and waits for calls still inside. GUI thread. A class derived
    // from the window calls it first in its own destructor, before its members go.
    void CloseWorkerLink();

    // Members. Flags that workers read are atomics. The two full-screen flags
    // are written on the GUI thread only; the show thread reads them.
    std::atomic<int> m_bFullScreen{0};
    std::atomic<int> m_bFullScreenPending{0};
    std::atomic<uint16_t> m_wAlarmInputs{0};
    QRect m_rcWorkArea; // taken at start, before any worker reads it
    // The manual recording's writer; guarded by CRecordFileWriterBase::Lock().
    CRecordFileWriter* m_pRecordWriter = nullptr;
    QImage m_hBackground[kDialogLayoutCount];
    QImage m_hBackgroundPanel[kDialogLayoutCount];
    QImage m_hStatusBar[kDialogLayoutCount];
    QImage m_hOnlineUserIcon;
    QImage m_hAlarmIcon;
    std::atomic<int> m_bPanelOpen{0};
    CKdrButton m_btnTitle[3];   // 8200, 8201, 8202
    CKdrButton m_btnChannel[2]; // 8210, 8211
    CKdrButton m_btnPanel[kPanelKeyCount];
    // Held by the show thread's snapshot and drawing, the record stop and a
    // layout switch's skin loading; the painter takes it to copy the back buffer.
    hx::CriticalSection m_csDraw;
    CKdrButton m_btnVq, m_btnSnapshot, m_btnSysConfig, m_btnRecord, m_btnResolution, m_btnQuality,
        m_btnConnect;
    CKdrButton m_btnPanelOpen, m_btnPanelClose, m_btnPower;
    QIcon m_hIcon;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Key `keyIndex` of device-type record `record`, and whether the record has a
    // key pad at all.
    virtual PanelKey PanelKeyOf(uint8_t record, int keyIndex) const;
    virtual bool RecordHasKeyPad(uint8_t record) const;
    // The camera-number dialog, modal: 1 with `number` chosen, 2 cancelled, 20 leave control.
    virtual int RunSelectPtzDialog(int& number);

public:
    // The dialog lives with the other dialogs; the program's start hands it in.
    // Without one the choice is cancelled.
    static void SetSelectPtzDialog(std::function<int(int& number)> run);

protected:
    // Every skin load of a button goes through these two.
    virtual int LoadButtonImages(CKdrButton& button, const char* flat, const char* focus,
                                 const char* selected, uint16_t style);
    virtual int LoadButtonStates(CKdrButton& button, uint16_t count, const char* const* paths,
                                 uint16_t style);

private:
    // Worker calls pass the gate; once closed it lets nobody in and the closer
    // waits until those inside have left.
    class CallGate
    {
    public:
        bool Enter();
        void Leave();
        void Close();
        bool WaitDrained(); // GUI thread: keeps serving bridge calls meanwhile
    private:
        std::mutex m_lock;
        int m_iInside = 0;
        bool m_bOpen = true;
        hx::Event m_drained{true, true};
    };
    class GateGuard
    {
    public:
        explicit GateGuard(CallGate& gate) : m_gate(gate), m_bIn(gate.Enter()) {}
        ~GateGuard()
        {
            if (m_bIn) m_gate.Leave();
        }
        explicit operator bool() const { return m_bIn; }
        GateGuard(const GateGuard&) = delete;
        GateGuard& operator=(const GateGuard&) = delete;

    private:
        CallGate& m_gate;
        bool m_bIn;
    };

    // Runs `fn` on the GUI thread: at once there (RunOnUi), else posted behind
    // the calls posted before it; a worker never waits for it. Dropped once the
    // window is going.
    void RunOnUi(std::function<void()> fn);
    void PostOnUi(std::function<void()> fn);

    // Command 3 or 4 with `value` as decimal text in a cleared payload, 5 s and
    // 5 s, no reply, no error texts; 1 when the device took it.
    static int SendValueCommand(uint8_t type, uint32_t value);
    // Messages of a kind that wait in the GUI thread's queue (message, lParam).
    std::mutex m_csPending;
    std::set<std::pair<uint32_t, intptr_t>> m_setPending;

    void CreateControls();
    void CreateButton(CKdrButton& button, uint32_t controlId, const QRect& rect, const std::string& tip);
    // A layout switch to the skin of `layout` (0-3).
    int ChangeLayout(int layout);
    void ChangeLayoutOnUi();
    // Runs `work` at once on the GUI thread; from a worker posts it unless a run
    // posted before has not started yet.
    void PostCoalesced(std::atomic<bool>& queued, void (CMirvaneDlg::*work)());
    int LoadSkin(int layout);
    uint8_t CurrentRecord() const;
    const DialogLayoutRow& CurrentLayout() const;
    std::string PanelKeyToolTip(const PanelKey& key) const;

    // GUI-thread halves of the layout work.
    void PlaceControls(const DialogLayoutRow& row);
    void SizeWindowTo(const LayoutRect& field, bool centre);
    void SetWindowRegion(int width, int height);
    void LayoutKeyPad(const DialogLayoutRow& row, unsigned layout, bool setVisibility);
    void HideKeyPad();
    void RelayoutOnUi();
    void RebuildPanelOnUi();
    // The show thread's request to enter full screen, checked against the flags
    // as they are now: Esc may have come first.
    void EnterFullScreenOnUi();
    void ApplyRightsToControls();
    // The power key: on the four-channel recorders, for a supervisor.
    static bool ShowsPowerButton(const CAppKernelObject& k);
    void LoadRightsFaces();
    // A key pad's own command-11 payload, 5 s and 5 s, no error texts; 1 when sent.
    static int SendKeyPadPayload(const uint8_t* payload, size_t length);
    // The push faces of the turbo-dependent keys for the current layout and turbo mode.
    void LoadTurboFaces(bool turbo);

    // Frame showing.
    void TakeSnapshot(CAppKernelObject& k, const uint8_t* jpeg, uint32_t length);
    void DrawFrame(CAppKernelObject& k);
    bool AppendToRecording(CAppKernelObject& k, const uint8_t* jpeg, uint32_t length);
    void UpdateRates(CAppKernelObject& k);
    void RequestFrameRepaint();

    // Painting.
    void PaintSkin(QPainter& painter, const DialogLayoutRow& row);
    void PaintStatusLine(QPainter& painter, const DialogLayoutRow& row);
    void PaintFrame(QPainter& painter, const QRect& target);
    bool PaintFieldInto(QPainter& painter, const QRect& target);
    void ResolveField();
    void PaintSunkenFrame(QPainter& painter, const LayoutRect& video);

    // Alive while the window is; queued GUI calls check it before touching the window.
    std::shared_ptr<std::atomic<CMirvaneDlg*>> m_spAlive;
    CallGate m_gate;
    bool m_bInitialised = false;
    QEventLoop* m_pModalLoop = nullptr;
    int m_iModalResult = 0;
    // Control id to button, fixed at construction.
    std::vector<std::pair<uint32_t, CKdrButton*>> m_vControls;

    mutable std::mutex m_csText; // the two status texts
    std::string m_strStatus;
    std::string m_strStreamText;

    // The back buffer, under m_csDraw.
    QImage m_imgFrame;
    // A doubled frame kept as its field rows, under m_csDraw: the paint doubles it
    // straight into the window, so that the full frame is written once, not twice.
    // While `pending`, m_imgFrame does not hold it yet (ResolveField fills it in).
    struct PendingField {
        std::vector<uint8_t> rows;
        uint32_t width = 0, srcRows = 0, outRows = 0;
        bool simd = false;
        bool pending = false;
    } m_field;
    std::atomic<uint32_t> m_dwFramesDrawn{0};
    std::atomic<bool> m_bFrameRepaintQueued{false};
    std::atomic<bool> m_bFullScreenEntryQueued{false};
    std::atomic<int> m_iSwitchLayout{0}; // the skin of the last layout switch asked for
    std::atomic<bool> m_bLayoutSwitchQueued{false};
    std::atomic<bool> m_bRebuildQueued{false};

    // Window behaviour.
    // Alt+Space, or a right press on the title band outside full screen: opens
    // the system menu and is consumed.
    bool OpenSystemMenuFor(const QEvent* event);
    void DragTo(const QPoint& global);
    bool HookBehaviour();
    bool m_bDestroyed = false;
    bool m_bDragging = false; // moved by mouse deltas where the platform cannot move it
    QPoint m_ptDragStart;     // global press point
    QPoint m_ptDragWindow;    // window position at the press
    // Last: hooked once every control and m_spAlive exist.
    bool m_bBehaviourHooked = HookBehaviour();
};
