#pragma once
// The player's one window: a skinned, captionless window that plays one
// recording, with its ten control buttons, three title buttons and progress bar.
#include "platform/Sync.h"
#include "player/JpegDecoder.h"
#include "player/PlayKernel.h"
#include "player/PlayerDisplay.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class CKdrButton;

// The recording chosen at start.
extern std::string g_strPlayFile;

class CPlayerDlg : public QWidget, public IPlayerDisplay
{
    Q_OBJECT

public:
    // Ids of the buttons.
    enum : int {
        IDC_SNAPSHOT = 301,
        IDC_STOP = 302,
        IDC_PAUSE = 303,
        IDC_SLOW = 304,
        IDC_PLAY = 305,
        IDC_FAST = 306,
        IDC_OSD = 307,
        IDC_CONFIG = 308,
        IDC_NEXT = 309,
        IDC_LAST = 310,
        IDC_MINIMIZE = 311,
        IDC_FULLSCREEN = 312,
        IDC_CLOSE = 313,
    };

    explicit CPlayerDlg(QWidget* parent = nullptr);
    ~CPlayerDlg() override;

    // The window's start-up; false after the failure's message box, when the
    // program is to end.
    bool OnInitDialog();

    int LoadSkinBitmaps();
    int LoadButtonBitmaps();
    void RelayoutWindow();
    void HideButtons();
    void ShowButtons();

    // Commands.
    void OnCommand(int id);
    void OnSnapshot();
    void OnStop();
    void OnPause();
    void OnSlow();
    void OnFast();
    void OnPlay();
    void OnOsd();
    void OnConfigSetting();
    void OnOpenNextFile();
    void OnOpenLastFile();
    void OnSeek();
    // The progress-bar part of a left-button press at `point`.
    void OnProgressClick(const QPoint& point);
    // Writes the drawn picture; the path written, or empty.
    std::string SaveSnapshot();

    // Tests: every finished frame is handed here too, on the display thread.
    void SetFrameObserver(std::function<void(const QImage&, const PlayRect&)> observer);
    // Tests: the settings dialog runs through this instead of modally.
    void SetSettingRunner(std::function<void(class CSettingDialog&)> runner);

    PlayKernel& Kernel() { return *m_pPlayKernel; }
    CKdrButton* Button(int id) const;
    const std::string& Title() const { return m_strTitle; }
    uint16_t PlayPercent() const { return w_PlayPercent.load(); }
    uint8_t SpeedIndex() const { return b_SpeedIndex; }
    const uint16_t* Layout() const;

    // IPlayerDisplay
    CJpegDecoder& Decoder() override { return m_Decoder; }
    hx::CriticalSection& FrameLock() override { return m_csFrame; }
    uint32_t OsdTextColour() const override { return clr_OsdText.load(); }
    uint32_t PercentTextColour() const override { return clr_PercentText.load(); }
    uint32_t ChannelTextColour() const override { return clr_ChannelText.load(); }
    void SetPlayPercent(uint16_t percent) override { w_PlayPercent = percent; }
    void RequestFullScreen() override;
    void RequestRelayout() override;
    void InvalidateWindow() override;
    void InvalidateProgressBar() override;
    void PresentFrame(const QImage& picture, const PlayRect& target) override;

    std::string m_strTitle;
    uint8_t b_SpeedIndex = 5;
    uint16_t w_BarWidth = 0;
    std::atomic<uint16_t> w_PlayPercent{0};
    uint16_t w_ClickPercent = 0;
    std::string m_strSnapshotFolder;
    // The open recording's folder (no trailing '/', empty for the current
    // folder) and path, both as given.
    std::string m_strFolder;
    std::string m_strFilePath;
    std::atomic<uint32_t> clr_ChannelText{0xDDDD10};
    std::atomic<uint32_t> clr_OsdText{0xFFFFFF};
    std::atomic<uint32_t> clr_PercentText{0x00F2FF};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateButtons();
    void PlaceWindow();
    void SetRegion(int width, int height, bool rounded);
    void Retitle();
    void InvalidateTitle();
    void EnterFullScreen();
    void LeaveFullScreen();
    QRect VideoRect() const;
    // The back buffer: `picture` for `rect`.
    void KeepPicture(const QImage& picture, const QRect& rect);
    // The last drawn picture again, with its texts, for the window's video area.
    void ShowKeptPicture();
    // The band the title is drawn in.
    QRect TitleArea() const;
    void OpenNeighbour(bool next);
    // Seeks to the frame of `percent` and takes it as the current frame; false, with
    // the file at the first frame, when the seek fails.
    bool SeekToPercent(uint16_t percent);
    void SplitPath(const std::string& path);
    void ClearBackBuffer();
    void PostUpdate(const QRect& rect);

    std::unique_ptr<PlayKernel> m_pPlayKernel;
    CJpegDecoder m_Decoder;
    hx::CriticalSection m_csFrame;
    std::array<CKdrButton*, 10> m_Buttons{};
    std::array<CKdrButton*, 3> m_TitleButtons{};
    std::array<QImage, 13> m_Skin;

    // The last finished frame and where it goes, for painting.
    std::mutex m_csBackBuffer;
    QImage m_BackBuffer;
    QRect m_rcBackBuffer;

    bool m_bDragging = false;
    QPoint m_ptDragStart;
    QPoint m_ptDragWindow;
    bool m_bRelayingOut = false;
    std::function<void(const QImage&, const PlayRect&)> m_FrameObserver;
    std::function<void(CSettingDialog&)> m_SettingRunner;
};
