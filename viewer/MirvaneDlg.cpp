// The main window's construction, start, run and end, and the calls that reach
// it from other threads.
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/ImmediateExit.h"
#include "core/Utility.h"
#include "platform/LocalAddress.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/UiBridge.h"
#include "viewer/RecordFileWriter.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace
{

bool RepeatsInTurboMode(int key)
{
    using namespace PanelKeyIndex;
    return key == Left || key == Up || key == Down || key == Right || key == ZoomIn || key == ZoomOut ||
           key == FocusIn || key == FocusOut;
}

} // namespace

std::string CMirvaneDlg::TipWord(const std::string& entry, int n)
{
    return TwoWordTip(entry, n);
}

// ---- the gate of the worker calls ----

bool CMirvaneDlg::CallGate::Enter()
{
    std::lock_guard lock(m_lock);
    if (!m_bOpen) return false;
    if (m_iInside++ == 0) m_drained.Reset();
    return true;
}

void CMirvaneDlg::CallGate::Leave()
{
    std::lock_guard lock(m_lock);
    if (--m_iInside == 0) m_drained.Set();
}

void CMirvaneDlg::CallGate::Close()
{
    std::lock_guard lock(m_lock);
    m_bOpen = false;
}

bool CMirvaneDlg::CallGate::WaitDrained()
{
    return hx::WaitServingUi(m_drained, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED;
}

// ---- construction and destruction ----

CMirvaneDlg::CMirvaneDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_spAlive(std::make_shared<std::atomic<CMirvaneDlg*>>(this))
{
    // Tool tips show also while another window is active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // The paint fills the window's background itself, except under the live frame.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto add = [this](CKdrButton& button, uint32_t id) {
        m_vControls.emplace_back(id, &button);
        button.setParent(this);
        button.setObjectName(QString::number(id));
        button.hide();
        connect(&button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    };
    for (int c = 0; c < 3; ++c)
        add(m_btnTitle[c], kTitleButtonIds[c]);
    for (int c = 0; c < 2; ++c)
        add(m_btnChannel[c], kChannelButtonIds[c]);
    for (int i = 0; i < kPanelKeyCount; ++i)
        add(m_btnPanel[i], PanelKeyControlId(i));
    add(m_btnVq, MainControl::Vq);
    add(m_btnSnapshot, MainControl::Snapshot);
    add(m_btnSysConfig, MainControl::SysConfig);
    add(m_btnRecord, MainControl::Record);
    add(m_btnResolution, MainControl::Resolution);
    add(m_btnQuality, MainControl::Quality);
    add(m_btnConnect, MainControl::Connect);
    add(m_btnPanelOpen, MainControl::PanelOpen);
    add(m_btnPanelClose, MainControl::PanelClose);
    add(m_btnPower, MainControl::Power);
}

CMirvaneDlg::~CMirvaneDlg()
{
    CloseWorkerLink();
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    delete m_pRecordWriter;
    m_pRecordWriter = nullptr;
    SetManualRecordingCloser(nullptr);
}

void CMirvaneDlg::CloseWorkerLink()
{
    if (!m_spAlive->exchange(nullptr)) return;
    // No queued GUI call touches the window from here on, and no new worker call enters.
    CAppKernelObject* k = g_lpAppKernelObject;
    if (k) {
        CMainDialogLink* self = this;
        k->lp_MainDialog.compare_exchange_strong(self, nullptr);
        if (k->h_MainDialogWnd == this) k->h_MainDialogWnd = nullptr;
    }
    m_gate.Close();
    if (k) {
        // A worker may have read lp_MainDialog just before it was cleared; the
        // threads that call into the window end now, those that start others first.
        if (k->h_EndofShowImageEvent) k->h_EndofShowImageEvent->Set();
        // The alarm recording gets its end event before its stop, as in the clean-up.
        if (k->h_StopAlarmRecordEvent) k->h_StopAlarmRecordEvent->Set();
        for (hx::ThreadHandle* slot :
             {&k->h_ProcessControlThread, &k->h_MessageHandleThread, &k->h_ReLoginThread, &k->h_LoginThread,
              &k->h_ConnectionThread, &k->h_UpgradeFirmwareThread, &k->h_ComposeImageDataThread,
              &k->h_ShowImageDataThread, &k->h_AlarmRecordThread})
            hx::StopThread(*slot, 0);
    }
    m_gate.WaitDrained();
}

// ---- start and run ----

int CMirvaneDlg::OnInitDialog()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || m_bInitialised) return 0;
    m_bInitialised = true;

    // 2, 3. This host's address again, and the window in the kernel: workers may call from here on.
    g_strLocalIPAddress = GetLocalIPAddress();
    k->h_MainDialogWnd = this;
    k->lp_MainDialog = this;

    // 4. User level from the login level.
    if (const int level = UserLevelOfLogin(k->w_LoginLevel); level >= 0) k->b_UserLevel = uint8_t(level);

    // 5. Layout from the video standard and the resolution setting.
    auto setLayout = [k](uint16_t layout, uint8_t code) {
        k->w_LayoutIndex = layout;
        k->b_ResolutionCode = code;
        k->b_AppliedResolutionCode = code;
    };
    if (k->b_VideoStandard == 1)
        g_iImageResolution == 2 ? setLayout(1, 3) : setLayout(0, 4);
    else if (k->b_VideoStandard == 2)
        g_iImageResolution == 2 ? setLayout(3, 5) : setLayout(2, 6);

    // 6. The work area is the full-screen rectangle.
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_rcWorkArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    // 7, 8. Field 1 at the screen's top-left corner, with rounded corners.
    const DialogLayoutRow& row = CurrentLayout();
    setGeometry(row.rcWindow.ToQRect());
    SetWindowRegion(row.rcWindow.Width(), row.rcWindow.Height());

    // 9-13. Window bitmaps, icon, title, the window's tool tip.
    LoadBackgroundBitmaps();
    if (!m_hIcon.isNull()) setWindowIcon(m_hIcon);
    setWindowTitle(hx::ToQString("Halvex : " + g_strServerName));
    setToolTip(hx::ToQString("Halvex : " + k->m_strVersion));

    // 14-19. The buttons; the key pad is chosen before step 24 may change the channel.
    const uint8_t record = CurrentRecord();
    CreateControls();

    // 20, 21. Faces, and the quality and resolution states.
    LoadTitleBitmaps(k->w_LayoutIndex, 1);
    const uint8_t quality = k->b_ImageQuality;
    if (quality >= 1 && quality <= 3) m_btnQuality.SetState(uint16_t(quality - 1));
    if (g_iImageResolution == 2) m_btnResolution.NextState();

    // 22. The compose thread's bookkeeping starts from the settings.
    k->b_StreamChannel = k->b_SelectedChannel.load();
    k->b_StreamResolution = uint8_t(g_iImageResolution);
    k->b_StreamQuality = k->b_ImageQuality.load();

    // 23. The selected channel's button enabled, the other not.
    const bool channel1 = k->b_SelectedChannel == 1;
    m_btnChannel[0].SetState(channel1 ? 0 : 1);
    m_btnChannel[1].SetState(channel1 ? 1 : 0);

    // 24. Channel and power buttons by device type.
    if (k->b_DeviceType == DeviceType::VideoServer) {
        m_btnPower.hide();
    } else {
        m_btnChannel[0].hide();
        m_btnChannel[1].hide();
        k->b_SelectedChannel = 1;
        if (!ShowsPowerButton(*k)) m_btnPower.hide();
    }

    // 25. The key-pad buttons only where the record has a key pad.
    m_btnPanelClose.hide();
    m_btnPanelOpen.setVisible(RecordHasKeyPad(record));

    // 26, 27. Full screen off; the rights of the user level.
    m_bFullScreen = 0;
    m_bFullScreenPending = 0;
    ApplyRightsToControls();

    // 28. The remote event-trigger key follows the setting.
    const std::string trigger = hx::LoadString(MainControl::RemoteTrigger);
    CKdrButton& triggerKey = m_btnPanel[61];
    if (k->b_AlarmTriggerRecord) {
        triggerKey.SetState(1);
        k->f_RemoteTriggerOn = 1;
        triggerKey.setToolTip(hx::ToQString(TipWord(trigger, 0)));
    } else {
        triggerKey.SetState(0);
        k->f_RemoteTriggerOn = 0;
        triggerKey.setToolTip(hx::ToQString(TipWord(trigger, 1)));
    }

    // 29-31. The drawing lock is ready since construction; status, then the stream and the life-time count.
    ShowStatusText("Start to get image!!");
    if (k->h_StartToGetJpegImageEvent) k->h_StartToGetJpegImageEvent->Set();
    if (k->h_TimerEvent) k->h_TimerEvent->Set();
    return 1;
}

void CMirvaneDlg::CreateButton(CKdrButton& button, uint32_t, const QRect& rect, const std::string& tip)
{
    button.setGeometry(rect);
    button.setToolTip(hx::ToQString(tip));
    button.setFocusPolicy(Qt::TabFocus);
    button.show();
}

void CMirvaneDlg::CreateControls()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const DialogLayoutRow& row = CurrentLayout();
    const unsigned layout = k ? k->w_LayoutIndex.load() : 0;

    for (int c = 0; c < 3; ++c)
        CreateButton(m_btnTitle[c], kTitleButtonIds[c], TitleButtonRect(row, c),
                     hx::LoadString(kTitleButtonIds[c]));
    for (int c = 0; c < 2; ++c)
        CreateButton(m_btnChannel[c], kChannelButtonIds[c], ChannelButtonRect(row, c),
                     hx::LoadString(kChannelButtonIds[c]));

    const uint8_t record = CurrentRecord();
    for (int i = 0; i < kPanelKeyCount; ++i) {
        const PanelKey key = PanelKeyOf(record, i);
        CreateButton(m_btnPanel[i], PanelKeyControlId(i), key.rcLayout[layout < 4 ? layout : 0],
                     PanelKeyToolTip(key));
        m_btnPanel[i].hide();
    }

    CreateButton(m_btnPower, MainControl::Power, PowerButtonRect(row), hx::LoadString(MainControl::Power));

    for (int j = 0; j < 7; ++j) {
        const uint32_t id = kToolbarButtonIds[j];
        const std::string text = hx::LoadString(id);
        CreateButton(*Control(id), id, ToolbarButtonRect(row, j),
                     id == MainControl::Record ? TipWord(text, 0) : text);
    }

    CreateButton(m_btnPanelOpen, MainControl::PanelOpen, PanelOpenButtonRect(row), {});
    CreateButton(m_btnPanelClose, MainControl::PanelClose, PanelCloseButtonRect(row), {});
}

std::string CMirvaneDlg::PanelKeyToolTip(const PanelKey& key) const
{
    if (key.w_Flags & PanelKey::TipWord1) return TipWord(hx::LoadString(key.w_ControlId), 0);
    if (key.w_Flags & PanelKey::TipWord2) return TipWord(hx::LoadString(key.w_ControlId), 1);
    return hx::LoadString(key.w_TipId);
}

bool CMirvaneDlg::ShowsPowerButton(const CAppKernelObject& k)
{
    return (k.b_DeviceType == DeviceType::Dvr4Basic || k.b_DeviceType == DeviceType::Dvr4) &&
           k.w_LoginLevel == 0;
}

void CMirvaneDlg::ApplyRightsToControls()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const unsigned level = k ? unsigned(k->b_UserLevel) : unsigned(kUserLevelCount);
    for (uint32_t id : UserLevelRights[0].dw_ButtonId) {
        CKdrButton* button = Control(id);
        if (!button) continue;
        const bool allowed = UserLevelAllows(level, id) != 0;
        button->setEnabled(allowed);
        if (!allowed && (id == MainControl::PanelOpen || id == MainControl::PanelClose)) button->hide();
    }
}

bool CMirvaneDlg::Create()
{
    if (m_bInitialised || !OnInitDialog()) return false;
    show();
    return true;
}

int CMirvaneDlg::DoModal()
{
    if (!Create()) return -1;
    QEventLoop loop;
    m_pModalLoop = &loop;
    m_iModalResult = loop.exec();
    m_pModalLoop = nullptr;
    return m_iModalResult;
}

void CMirvaneDlg::EndDialog(int result)
{
    m_iModalResult = result;
    hide();
    if (m_pModalLoop) m_pModalLoop->exit(result);
}

// ---- the GUI thread's share of worker calls ----

void CMirvaneDlg::RunOnUi(std::function<void()> fn)
{
    if (hx::IsUiThread())
        fn();
    else
        PostOnUi(std::move(fn));
}

void CMirvaneDlg::PostOnUi(std::function<void()> fn)
{
    hx::PostToUi([alive = m_spAlive, fn = std::move(fn)] {
        if (alive->load()) fn();
    });
}

void CMirvaneDlg::SetButtonState(uint32_t controlId, int state)
{
    GateGuard in(m_gate);
    if (!in || state < 0) return;
    if (CKdrButton* button = Control(controlId))
        RunOnUi([button, state] { button->SetState(uint16_t(state)); });
}

void CMirvaneDlg::RepaintAll()
{
    GateGuard in(m_gate);
    if (!in) return;
    RunOnUi([this] { update(); });
}

CKdrButton* CMirvaneDlg::Control(uint32_t controlId)
{
    for (auto& [id, button] : m_vControls)
        if (id == controlId) return button;
    return nullptr;
}

void CMirvaneDlg::SetControlToolTip(uint32_t controlId, const std::string& text)
{
    QWidget* target = controlId == 0 ? static_cast<QWidget*>(this) : Control(controlId);
    if (!target) return;
    RunOnUi([target, tip = hx::ToQString(text)] { target->setToolTip(tip); });
}

std::string CMirvaneDlg::StatusText() const
{
    std::lock_guard lock(m_csText);
    return m_strStatus;
}

std::string CMirvaneDlg::StreamText() const
{
    std::lock_guard lock(m_csText);
    return m_strStreamText;
}

void CMirvaneDlg::SetStreamText(const std::string& text)
{
    std::lock_guard lock(m_csText);
    m_strStreamText = text;
}

uint8_t CMirvaneDlg::CurrentRecord() const
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    return k->b_ChannelDevice[k->b_SelectedChannel == 1 ? 0 : 1];
}

const DialogLayoutRow& CMirvaneDlg::CurrentLayout() const
{
    CAppKernelObject* k = g_lpAppKernelObject;
    return DialogLayoutOf(k ? k->w_LayoutIndex.load() : 0);
}

// ---- commands and keys ----

void CMirvaneDlg::OnCommand(uint32_t controlId)
{
    switch (controlId) {
    case MainControl::PanelOpen:
        OnCameraToolButton();
        break;
    case MainControl::PanelClose:
        OnCameraToolButtonDown();
        break;
    case MainControl::Minimize:
        OnMinimize();
        break;
    case MainControl::FullScreen:
        OnFullScreen();
        break;
    case MainControl::Record:
        OnSave();
        break;
    case MainControl::Snapshot:
        OnSnapshoot();
        break;
    case MainControl::Connect:
        OnLogin();
        break;
    case MainControl::Resolution:
        OnResol();
        break;
    case MainControl::Quality:
        OnQuility();
        break;
    case MainControl::Vq:
        OnVq();
        break;
    case MainControl::SysConfig:
        OnSysConfig();
        break;
    case MainControl::Channel1:
        OnChannel1();
        break;
    case MainControl::Channel2:
        OnChannel2();
        break;
    case MainControl::Power:
        OnPower();
        break;
    default:
        OnKeyPadCommand(controlId);
        break;
    }
}

void CMirvaneDlg::OnKeyPadCommand(uint32_t controlId)
{
    const int key = PanelKeyIndexOf(controlId);
    switch (key) {
    case -1:
        break;
    case PanelKeyIndex::Turbo:
        OnTurbo();
        break;
    case PanelKeyIndex::Ptz:
        OnPtzControl();
        break;
    case PanelKeyIndex::Alarm:
        OnRemoteTrigger();
        break;
    case PanelKeyIndex::DigitalZoom:
        OnDigitalZoom();
        break;
    default: {
        // Arrow, zoom and focus keys repeat in turbo mode; every other key is sent once.
        CAppKernelObject* k = g_lpAppKernelObject;
        SendPanelKey(k && RepeatsInTurboMode(key) ? int(k->f_Turbo.load()) : 0, key);
        break;
    }
    }
}

void CMirvaneDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter never presses a button; Esc only brings the window back from full screen.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (m_bFullScreen) LeaveFullScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
