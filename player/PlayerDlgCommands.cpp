// The player's buttons and progress bar.
#include "player/PlayerDlg.h"

#include "platform/MessageBox.h"
#include "platform/UiBridge.h"
#include "player/PlayEngine.h"
#include "player/RecordNeighbour.h"
#include "player/SettingDialog.h"
#include "player/SpeedTable.h"
#include "widgets/KdrButton.h"

#include <QPointer>

// Turns button ids into the player's commands and keeps the kernel's play flags, the speed index,
// the play percent and the title in step with one another. OnCommand routes each id to its
// handler. Playback runs through StartEngine, StopEngine, Pause and Resume on the kernel, and
// StartEngine is given this window as its display. A click on the progress bar during play is
// posted to the UI queue and handled by OnSeek, which stops the engine, seeks and starts it again;
// when not playing, the seek happens at once. Opening a neighbouring recording stops playback,
// swaps the file, resets the counters, reads the header and starts playing.
void CPlayerDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_SNAPSHOT:
        OnSnapshot();
        break;
    case IDC_STOP:
        OnStop();
        break;
    case IDC_PAUSE:
        OnPause();
        break;
    case IDC_SLOW:
        OnSlow();
        break;
    case IDC_PLAY:
        OnPlay();
        break;
    case IDC_FAST:
        OnFast();
        break;
    case IDC_OSD:
        OnOsd();
        break;
    case IDC_CONFIG:
        OnConfigSetting();
        break;
    case IDC_NEXT:
        OnOpenNextFile();
        break;
    case IDC_LAST:
        OnOpenLastFile();
        break;
    case IDC_MINIMIZE:
        showMinimized();
        break;
    case IDC_FULLSCREEN:
        // Full screen is only requested here: both flags are set and the window change is left to
        // whoever reads f_FullScreenPending.
        m_pPlayKernel->f_FullScreen = true;
        m_pPlayKernel->f_FullScreenPending = true;
        break;
    case IDC_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void CPlayerDlg::Retitle()
{
    // Only the string is rebuilt; callers still have to invalidate the title band or the window
    // before the new text shows.
    m_strTitle = FormatPlayerTitle(*m_pPlayKernel, b_SpeedIndex);
}

void CPlayerDlg::InvalidateTitle()
{
    update(TitleArea());
}

void CPlayerDlg::OnSnapshot()
{
    SaveSnapshot();
}

void CPlayerDlg::OnStop()
{
    PlayKernel& k = *m_pPlayKernel;
    // With neither flag set there is nothing to stop, and the engine, the buttons and the picture
    // are left untouched.
    if (!k.f_Playing.load() && !k.f_Paused.load()) return;
    StopEngine(k);
    // The engine is stopped before the file is rewound, so the threads are down while the position
    // moves back.
    Rewind(k);
    w_PlayPercent = 0;
    k.f_Paused = false;
    k.f_Playing = false;
    k.d_SpeedFactor = 1.0;
    // The factor and the index are reset together, so the kernel and the title agree on normal
    // speed.
    b_SpeedIndex = kNormalSpeedIndex;
    Button(IDC_PAUSE)->SetReleased();
    Retitle();
    // The back buffer is cleared before the repaint; otherwise paintEvent would draw the last
    // frame again.
    ClearBackBuffer();
    update();
}

void CPlayerDlg::OnPause()
{
    PlayKernel& k = *m_pPlayKernel;
    // A percent of 0 or 100 means the file is at its start or its end.
    const uint16_t percent = w_PlayPercent.load();
    // Stopped there is nothing to pause: no thread would ever resume.
    if (percent == 0 || percent == 100 || (!k.f_Playing.load() && !k.f_Paused.load())) {
        // The press has advanced the button; put it back.
        Button(IDC_PAUSE)->NextState();
        return;
    }
    // One button toggles: a second press while paused resumes.
    if (!k.f_Paused.load())
        Pause(k);
    else
        Resume(k);
}

void CPlayerDlg::OnSlow()
{
    // Index 0 is the slowest and further presses stay there; from the default index 5 one press
    // gives index 4 and SpeedTable[4].factor.
    if (b_SpeedIndex == 0) return;
    --b_SpeedIndex;
    m_pPlayKernel->d_SpeedFactor = SpeedTable[b_SpeedIndex].factor;
    Retitle();
    InvalidateTitle();
}

void CPlayerDlg::OnFast()
{
    // kSpeedCount - 1 is the fastest entry, so the index never leaves the table.
    if (b_SpeedIndex >= kSpeedCount - 1) return;
    ++b_SpeedIndex;
    m_pPlayKernel->d_SpeedFactor = SpeedTable[b_SpeedIndex].factor;
    Retitle();
    InvalidateTitle();
}

void CPlayerDlg::OnPlay()
{
    PlayKernel& k = *m_pPlayKernel;
    // While playing, Play only puts a changed speed back to normal.
    if (k.f_Playing.load()) {
        if (b_SpeedIndex != kNormalSpeedIndex) {
            b_SpeedIndex = kNormalSpeedIndex;
            k.d_SpeedFactor = 1.0;
            Retitle();
            InvalidateTitle();
        }
        Button(IDC_PLAY)->SetReleased();
    } else if (k.f_Paused.load()) {
        Resume(k);
        Button(IDC_PLAY)->SetReleased();
        Button(IDC_PAUSE)->SetReleased();
    } else {
        Button(IDC_PLAY)->SetReleased();
        // From stopped, play starts at the file's current position, with this window as the
        // display.
        StartEngine(k, *this);
    }
}

void CPlayerDlg::OnOsd()
{
    // The flag is read and then written as two separate steps.
    m_pPlayKernel->f_ShowOsd = !m_pPlayKernel->f_ShowOsd.load();
}

void CPlayerDlg::OnConfigSetting()
{
    // The current settings go into the dialog and are copied back once it ends.
    CSettingDialog dialog(this);
    dialog.m_strSnapshotFolder = m_strSnapshotFolder;
    dialog.clr_ChannelText = clr_ChannelText.load();
    dialog.clr_OsdText = clr_OsdText.load();
    dialog.clr_PercentText = clr_PercentText.load();
    dialog.flt_DpiScale = m_pPlayKernel->flt_DpiScale;
    if (m_SettingRunner)
        m_SettingRunner(dialog);
    else
        dialog.DoModal();
    // However the dialog ended, what was chosen in it stays chosen.
    m_strSnapshotFolder = dialog.m_strSnapshotFolder;
    clr_ChannelText = dialog.clr_ChannelText;
    clr_OsdText = dialog.clr_OsdText;
    clr_PercentText = dialog.clr_PercentText;
}

void CPlayerDlg::OnProgressClick(const QPoint& point)
{
    PlayKernel& k = *m_pPlayKernel;
    // In full screen the bar is not drawn, so clicks on it are ignored.
    if (k.f_FullScreenShown.load()) return;
    const uint16_t* t = Layout();
    const int right = t[44];
    // The bar's clickable band runs from x 225 to t[44] and from y 42 to 52, edges included.
    if (point.x() < 225 || point.x() > right || point.y() < 42 || point.y() > 52) return;
    // Example: with t[44] at 625, a click at x 425 gives 200 * 100 / 400 = 50.
    const uint16_t p = static_cast<uint16_t>((point.x() - 225) * 100 / (right - 225));
    w_ClickPercent = p;
    if (k.f_Playing.load()) {
        // Guarded so that the posted call does nothing if the window is gone before it runs.
        QPointer<CPlayerDlg> self(this);
        hx::PostToUi([self] {
            if (self) self->OnSeek();
        });
        return;
    }
    // A failed seek leaves the speed and the title as they were.
    if (!SeekToPercent(p)) return;
    k.d_SpeedFactor = 1.0;
    b_SpeedIndex = kNormalSpeedIndex;
    Retitle();
    InvalidateTitle();
    // Repaints the bar band from t[38] to t[44] + 2, reaching five pixels above t[39] and four
    // below t[45].
    update(QRect(QPoint(t[38], t[39] - 5), QPoint(t[44] + 3 - 1, t[45] + 5 - 1)));
}

bool CPlayerDlg::SeekToPercent(uint16_t percent)
{
    PlayKernel& k = *m_pPlayKernel;
    const uint32_t frame = FrameAtPercent(percent, k.dw_FrameCount.load());
    // On failure the percent and the frame number here are not changed.
    if (!SeekToFrame(k, frame)) return false;
    w_PlayPercent = percent;
    k.dw_FrameNumber = frame;
    k.dw_PrevTimeStamp = 0;
    k.dw_CurTimeStamp = 0;
    return true;
}

void CPlayerDlg::OnSeek()
{
    PlayKernel& k = *m_pPlayKernel;
    // Uses the percent stored by the last bar click; if that seek fails, the engine stays stopped.
    StopEngine(k);
    Rewind(k);
    if (!SeekToPercent(w_ClickPercent)) return;
    update();
    StartEngine(k, *this);
}

void CPlayerDlg::OnOpenNextFile()
{
    OpenNeighbour(true);
}

void CPlayerDlg::OnOpenLastFile()
{
    OpenNeighbour(false);
}

void CPlayerDlg::OpenNeighbour(bool next)
{
    PlayKernel& k = *m_pPlayKernel;
    const char* none =
        next ? "It couldn't find the next file for play" : "It couldn't find the last file for play";
    std::string candidate;
    // `candidate` is used only after Found.
    switch (FindNeighbourRecord(m_strFolder, m_strFilePath, next, candidate)) {
    case NeighbourResult::CurrentMissing:
        hx::ShowMessageText("It couldn't find file format");
        return;
    case NeighbourResult::NoneFound:
        hx::ShowMessageText(none);
        return;
    case NeighbourResult::Found:
        break;
    }
    // The engine is stopped only when it is running or paused.
    if (k.f_Playing.load() || k.f_Paused.load()) StopEngine(k);
    // The old file is closed before the candidate is opened, so after a failed open no recording
    // is open.
    k.h_RecordFile.Close();
    k.f_Paused = false;
    k.f_Playing = false;
    ClearBackBuffer();
    update();
    if (!k.h_RecordFile.Open(candidate)) {
        // Stopped without a file; the speed and the progress stay as they were.
        hx::ShowMessageText("Open file is failed");
        return;
    }
    // The counters are reset only once the new file has opened.
    w_PlayPercent = 0;
    k.dw_FrameNumber = 0;
    k.dw_PrevTimeStamp = 0;
    k.dw_CurTimeStamp = 0;
    k.d_SpeedFactor = 1.0;
    b_SpeedIndex = kNormalSpeedIndex;
    // This updates m_strFolder and m_strFilePath, so the next neighbour search starts from the new
    // file.
    SplitPath(candidate);
    const HeaderResult header = ReadRecordHeader(k);
    // Even when its header fails, this file stays open and Play plays it: the
    // window names it, with the speed it will play at, before any box shows.
    Button(IDC_PAUSE)->SetReleased();
    Retitle();
    InvalidateTitle();
    setWindowTitle(QString::fromStdString(candidate));
    // On a header error the function returns before StartEngine, so the file stays open but
    // stopped.
    switch (header) {
    case HeaderResult::ReadError:
        hx::ShowMessageText("Read data from file error");
        return;
    case HeaderResult::WrongMagic:
        hx::ShowMessageText("File data is wrong");
        return;
    case HeaderResult::Ok:
        break;
    }
    // paintEvent places the tick at t[46] + w_BarWidth * percent / 100; with a width of 400, 50%
    // puts it 200 pixels in.
    w_BarWidth = static_cast<uint16_t>(Layout()[44] - Layout()[40]);
    StartEngine(k, *this);
}
