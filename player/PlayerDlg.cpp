// The player window's start-up, layout and window behaviour.
#include "player/PlayerDlg.h"

#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/UiBridge.h"
#include "player/PlayEngine.h"
#include "player/PlayerLayout.h"
#include "player/SpeedTable.h"
#include "widgets/KdrButton.h"
#include "widgets/SkinRect.h"
#include "widgets/WindowRegion.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Set by the app before the window's OnInitDialog opens it.
std::string g_strPlayFile;

namespace
{

// id becomes the button's object name, which Button looks up; style goes to LoadButtonBitmap; the
// three faces are the _over and _down images named in the tables.
struct ButtonDef {
    int id;
    const char* tip;
    uint16_t style;
    const char* faces[3];
};

// Entry i is laid out in the i-th slot of the control row and stored in m_Buttons[i].
constexpr ButtonDef kControlButtons[10] = {
    {CPlayerDlg::IDC_SNAPSHOT,
     "Snapshot",
     0x20,
     {"BMP\\capture.bmp", "BMP\\capture_over.bmp", "BMP\\capture_down.bmp"}},
    {CPlayerDlg::IDC_STOP, "Stop", 0x20, {"BMP\\stop.bmp", "BMP\\stop_over.bmp", "BMP\\stop_down.bmp"}},
    {CPlayerDlg::IDC_PAUSE, "Pause", 0x10, {"BMP\\pause.bmp", "BMP\\pause_over.bmp", "BMP\\pause_down.bmp"}},
    {CPlayerDlg::IDC_SLOW, "Slow", 0x20, {"BMP\\rew.bmp", "BMP\\rew_over.bmp", "BMP\\rew_down.bmp"}},
    {CPlayerDlg::IDC_PLAY, "Play", 0x10, {"BMP\\play.bmp", "BMP\\play_over.bmp", "BMP\\play_down.bmp"}},
    {CPlayerDlg::IDC_FAST, "Fast", 0x20, {"BMP\\fast.bmp", "BMP\\fast_over.bmp", "BMP\\fast_down.bmp"}},
    {CPlayerDlg::IDC_OSD, "OSD", 0x10, {"BMP\\osd.bmp", "BMP\\osd_over.bmp", "BMP\\osd_down.bmp"}},
    {CPlayerDlg::IDC_CONFIG,
     "Config Setting",
     0x20,
     {"BMP\\config.bmp", "BMP\\config_over.bmp", "BMP\\config_down.bmp"}},
    {CPlayerDlg::IDC_LAST,
     "Open Last File",
     0x20,
     {"BMP\\last.bmp", "BMP\\last_over.bmp", "BMP\\last_down.bmp"}},
    {CPlayerDlg::IDC_NEXT,
     "Open Next File",
     0x20,
     {"BMP\\next.bmp", "BMP\\next_over.bmp", "BMP\\next_down.bmp"}},
};

constexpr ButtonDef kTitleButtons[3] = {
    {CPlayerDlg::IDC_MINIMIZE,
     "Minimized",
     0x01,
     {"BMP\\Title_Bar_Hide.bmp", "BMP\\Title_Bar_Hide_a.bmp", "BMP\\Title_Bar_Hide.bmp"}},
    {CPlayerDlg::IDC_FULLSCREEN,
     "Full screen",
     0x01,
     {"BMP\\Title_Bar_Fullscreen.bmp", "BMP\\Title_Bar_Fullscreen_a.bmp", "BMP\\Title_Bar_Fullscreen.bmp"}},
    {CPlayerDlg::IDC_CLOSE,
     "Close",
     0x01,
     {"BMP\\Title_Bar_Close.bmp", "BMP\\Title_Bar_Close_a.bmp", "BMP\\Title_Bar_Close.bmp"}},
};

// Resolves a skin image relative to the program through hx::ProgramFile.
QString SkinPath(const char* name)
{
    return QString::fromStdString(hx::ProgramFile(name));
}

// Shows the text and returns false, so OnInitDialog can fail in one statement.
bool Fail(const char* text)
{
    hx::ShowMessageText(text);
    return false;
}

} // namespace

// Read in order into m_Skin; LoadSkinBitmaps reads m_Skin.size() entries of this array.
const char* const kPlayerSkinFiles[13] = {
    "BMP\\TitleLeft.bmp",     "BMP\\TitleRight.bmp",    "BMP\\TilteBar_ess.bmp",  "BMP\\LeftSide_ess.bmp",
    "BMP\\RightSide_ess.bmp", "BMP\\BottomLeft.bmp",    "BMP\\BottomRight.bmp",   "BMP\\Bottom_ess.bmp",
    "BMP\\Player_Logo.bmp",   "BMP\\ProgressbarRS.bmp", "BMP\\ProgressbarLS.bmp", "BMP\\Progressbar_ess.bmp",
    "BMP\\Bar_Tick.bmp",
};

CPlayerDlg::CPlayerDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_pPlayKernel(std::make_unique<PlayKernel>())
{
    // The window's paint covers its whole area, so Qt does not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    setFont(font);
}

CPlayerDlg::~CPlayerDlg()
{
    // The engine stops before the file closes, because the reader thread reads that file.
    StopEngine(*m_pPlayKernel);
    m_pPlayKernel->h_RecordFile.Close();
}

const uint16_t* CPlayerDlg::Layout() const
{
    // The row chosen by w_PlayLayout; the indices used here are 0-3 for the window, 4-7 for the
    // video edges, 24-33 for the buttons and 38-45 for the progress bar.
    return PlayerLayoutRow(m_pPlayKernel->w_PlayLayout.load());
}

CKdrButton* CPlayerDlg::Button(int id) const
{
    // Linear search by the number held in the object name; nullptr when no button has that id.
    for (CKdrButton* b : m_Buttons)
        if (b && b->objectName().toInt() == id) return b;
    for (CKdrButton* b : m_TitleButtons)
        if (b && b->objectName().toInt() == id) return b;
    return nullptr;
}

bool CPlayerDlg::OnInitDialog()
{
    PlayKernel& k = *m_pPlayKernel;
    const int dpi = hx::LogicalDpiX();
    k.w_DpiX = static_cast<uint16_t>(dpi);
    k.w_DpiY = static_cast<uint16_t>(dpi);
    // 0.010416667 is about 1/96, so 96 dpi gives 1.0 and 144 dpi gives 1.5.
    k.flt_DpiScale = float(k.w_DpiX) * 0.010416667f;

    if (!k.h_RecordFile.Open(g_strPlayFile)) return Fail("Open file is failed");
    if (!LoadSkinBitmaps()) return Fail("Load the bitmap for UI is failed");
    SplitPath(g_strPlayFile);
    const HeaderResult header = ReadRecordHeader(k);
    if (header == HeaderResult::ReadError) return Fail("Read data from file error");
    w_BarWidth = static_cast<uint16_t>(Layout()[44] - Layout()[40]);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 x 768 work area is assumed.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // right and bottom lie one past the last pixel, as PlayRect's Width and Height expect.
    k.rc_WorkArea = {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
    PlaceWindow();
    setWindowIcon(QIcon(SkinPath("BMP\\Player_Logo.bmp")));
    setToolTip(QStringLiteral("Halvex web player"));
    // A held button left by the mouse keeps showing that it is held.
    CKdrButton::SetHeldLeaveShowsSelected(true);
    CreateButtons();
    LoadButtonBitmaps();
    m_strTitle = FormatPlayerTitle(k, b_SpeedIndex, true);
    // A wrong magic is reported only after the window is placed and its buttons made; a read error
    // fails earlier.
    if (header == HeaderResult::WrongMagic) return Fail("File data is wrong");
    if (!k.AllocateBuffers()) return Fail("Allocate the memory is failed");
    setWindowTitle(QString::fromStdString(g_strPlayFile));
    if (!CreateSyncObjects(k)) return Fail("Create resource is failed");
    // The display thread receives this window as its IPlayerDisplay before the window is shown.
    if (!StartPlayThreads(k, *this)) return Fail("Create thread is failed");

    // Snapshots go to the desktop; without one to the home folder.
    if (std::optional<std::string> desktop = hx::DesktopFolder())
        k.sz_DesktopPath = *desktop;
    else if (const char* home = std::getenv("HOME"))
        k.sz_DesktopPath = home;
    m_strSnapshotFolder = k.sz_DesktopPath;

    clr_ChannelText = 0xDDDD10;
    clr_OsdText = 0xFFFFFF;
    clr_PercentText = 0x00F2FF;
    // The OSD button starts pressed when the OSD starts on.
    if (k.f_ShowOsd.load()) Button(IDC_OSD)->SetPressed();
    update();
    return true;
}

int CPlayerDlg::LoadSkinBitmaps()
{
    for (size_t i = 0; i < m_Skin.size(); ++i) {
        QImage image(SkinPath(kPlayerSkinFiles[i]));
        // A single missing skin image fails the whole load.
        if (image.isNull()) return 0;
        m_Skin[i] = image.convertToFormat(QImage::Format_RGB32);
    }
    return 1;
}

void CPlayerDlg::CreateButtons()
{
    auto make = [this](const ButtonDef& def) {
        // Made as children of the window, so they go with it; the click reaches OnCommand with the
        // id.
        auto* b = new CKdrButton(this);
        b->setObjectName(QString::number(def.id));
        b->setToolTip(QString::fromLatin1(def.tip));
        b->setFocusPolicy(Qt::TabFocus);
        const int id = def.id;
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        b->show();
        return b;
    };
    for (size_t i = 0; i < m_Buttons.size(); ++i)
        m_Buttons[i] = make(kControlButtons[i]);
    for (size_t i = 0; i < m_TitleButtons.size(); ++i)
        m_TitleButtons[i] = make(kTitleButtons[i]);
    const uint16_t* t = Layout();
    for (int i = 0; i < 10; ++i)
        m_Buttons[i]->setGeometry(t[24] + i * (t[26] + t[28]), t[25], t[26], t[27]);
    for (int i = 0; i < 3; ++i)
        m_TitleButtons[i]->setGeometry(t[29] + i * (t[31] + t[33]), t[30], t[31], t[32]);
}

int CPlayerDlg::LoadButtonBitmaps()
{
    auto load = [](CKdrButton* b, const ButtonDef& def) {
        if (def.style == CKdrButton::STYLE_CYCLE) {
            // A cycle button is given four paths, the pressed face doubling as the fourth.
            const char* paths[4] = {def.faces[0], def.faces[1], def.faces[2], def.faces[2]};
            b->LoadButtonBitmap(2, paths, def.style);
        } else {
            b->LoadButtonBitmap(def.faces[0], def.faces[1], def.faces[2], def.style);
        }
    };
    for (size_t i = 0; i < m_Buttons.size(); ++i)
        load(m_Buttons[i], kControlButtons[i]);
    for (size_t i = 0; i < m_TitleButtons.size(); ++i)
        load(m_TitleButtons[i], kTitleButtons[i]);
    // Returns 1 whatever LoadButtonBitmap does.
    return 1;
}

void CPlayerDlg::SetRegion(int width, int height, bool rounded)
{
    // Corners rounded with radius 5 in the window; a plain rectangle for full screen.
    setMask(rounded ? hx::RoundedRectRegion(width, height, 5) : QRegion(0, 0, width, height));
}

void CPlayerDlg::PlaceWindow()
{
    const PlayRect& wa = m_pPlayKernel->rc_WorkArea;
    const uint16_t* t = Layout();
    const int width = t[2] - t[0];
    const int height = t[3] - t[1];
    // Centred on the work area's size; its own left and top are not added.
    const int left = (wa.Width() - width) >> 1;
    const int top = (wa.Height() - height) >> 1;
    // While set, moveEvent and resizeEvent skip RelayoutWindow for this window's own geometry
    // change.
    m_bRelayingOut = true;
    setGeometry(left, top, width, height);
    m_bRelayingOut = false;
    SetRegion(width, height, true);
    raise();
}

void CPlayerDlg::RelayoutWindow()
{
    const uint16_t* t = Layout();
    // Recomputed because the new layout row may have a different bar.
    w_BarWidth = static_cast<uint16_t>(t[44] - t[40]);
    PlaceWindow();
    for (int i = 0; i < 10; ++i)
        if (m_Buttons[i]) m_Buttons[i]->setGeometry(t[24] + i * (t[26] + t[28]), t[25], t[26], t[27]);
    for (int i = 0; i < 3; ++i)
        if (m_TitleButtons[i])
            m_TitleButtons[i]->setGeometry(t[29] + i * (t[31] + t[33]), t[30], t[31], t[32]);
    // Paused, nothing comes to draw the picture again: it is drawn here, texts and all.
    if (m_pPlayKernel->f_Paused.load() && !m_pPlayKernel->f_Playing.load()) {
        ShowKeptPicture();
        return;
    }
    // The old picture's area is dropped; the next presented frame fills it again.
    ClearBackBuffer();
    update();
}

void CPlayerDlg::HideButtons()
{
    for (CKdrButton* b : m_Buttons)
        if (b) b->setEnabled(false), b->hide();
    for (CKdrButton* b : m_TitleButtons)
        if (b) b->setEnabled(false), b->hide();
}

void CPlayerDlg::ShowButtons()
{
    for (CKdrButton* b : m_Buttons)
        if (b) b->setEnabled(true), b->show();
    for (CKdrButton* b : m_TitleButtons)
        if (b) b->setEnabled(true), b->show();
}

void CPlayerDlg::SplitPath(const std::string& path)
{
    // A bare file name is in the current folder (empty folder).
    const size_t slash = path.size() > 1 ? path.find_last_of('/') : std::string::npos;
    m_strFolder =
        (slash == std::string::npos || slash == 0) ? (slash == 0 ? "/" : "") : path.substr(0, slash);
    m_strFilePath = path;
}

// ---- what the display thread asks of the window ----

void CPlayerDlg::RequestFullScreen()
{
    // EnterFullScreen runs on the window's thread, as the interface requires.
    hx::CallOnUi([this] { EnterFullScreen(); });
}

void CPlayerDlg::EnterFullScreen()
{
    PlayKernel& k = *m_pPlayKernel;
    // Only a request that still stands is carried out, and only here is it cleared.
    if (!k.f_FullScreenPending.load()) return;
    k.f_FullScreenPending = false;
    const PlayRect& wa = k.rc_WorkArea;
    HideButtons();
    m_bRelayingOut = true;
    // Placed at the work area's own origin, unlike PlaceWindow.
    setGeometry(wa.left, wa.top, wa.Width(), wa.Height());
    m_bRelayingOut = false;
    SetRegion(wa.Width(), wa.Height(), false);
    raise();
    // Set after the geometry change, so the display thread sees the full-screen size only once it
    // applies.
    k.f_FullScreenShown = true;
    ClearBackBuffer();
    update();
}

void CPlayerDlg::RequestRelayout()
{
    hx::CallOnUi([this] { RelayoutWindow(); });
}

void CPlayerDlg::PostUpdate(const QRect& rect)
{
    QPointer<CPlayerDlg> self(this);
    // The QPointer drops an update posted after the window is gone; a null rect repaints the whole
    // window.
    hx::PostToUi([self, rect] {
        if (!self) return;
        if (rect.isNull())
            self->update();
        else
            self->update(rect);
    });
}

void CPlayerDlg::InvalidateWindow()
{
    PostUpdate(QRect());
}

void CPlayerDlg::InvalidateProgressBar()
{
    const uint16_t* t = Layout();
    // The bar with 5 pixels above and below and 3 past its right end; QRect built from two points
    // is inclusive, hence the - 1s.
    PostUpdate(QRect(QPoint(t[38], t[39] - 5), QPoint(t[44] + 3 - 1, t[45] + 5 - 1)));
}

void CPlayerDlg::PresentFrame(const QImage& picture, const PlayRect& target)
{
    const QRect rect(target.left, target.top, target.Width(), target.Height());
    // The picture is copied at once because it is valid only during this call.
    KeepPicture(picture, rect);
    if (m_FrameObserver) m_FrameObserver(picture, target);
    QPointer<CPlayerDlg> self(this);
    hx::PostToUi([self, rect] {
        if (!self) return;
        // Drawn for the whole screen just as the window left it: drawn again
        // for the window.
        if (!self->m_pPlayKernel->f_FullScreenShown.load() && rect != self->VideoRect())
            self->ShowKeptPicture();
        else
            self->update(rect);
    });
}

void CPlayerDlg::KeepPicture(const QImage& picture, const QRect& rect)
{
    std::lock_guard lock(m_csBackBuffer);
    // The buffer is reshaped first, so both images have the same size and format before the byte
    // copy; the lock guards it against a paint on the window thread.
    if (m_BackBuffer.size() != picture.size() || m_BackBuffer.format() != picture.format())
        m_BackBuffer = QImage(picture.size(), picture.format());
    if (!m_BackBuffer.isNull())
        std::memcpy(m_BackBuffer.bits(), picture.constBits(), size_t(picture.sizeInBytes()));
    m_rcBackBuffer = rect;
}

QRect CPlayerDlg::VideoRect() const
{
    const uint16_t* t = Layout();
    // The video area from the layout's four edge values 4-7.
    return hx::EdgeRect(t[4], t[5], t[6], t[7]);
}

void CPlayerDlg::ShowKeptPicture()
{
    PlayKernel& k = *m_pPlayKernel;
    const QRect video = VideoRect();
    QImage canvas;
    bool kept;
    {
        // The frame lock is held only while drawing from the kernel's last picture; the back
        // buffer lock is taken afterwards, so the two are never held together.
        std::lock_guard lock(m_csFrame);
        kept = CJpegDecoder::RenderKept(k, canvas, video.size(), clr_OsdText.load(), clr_PercentText.load(),
                                        clr_ChannelText.load());
    }
    if (kept)
        KeepPicture(canvas, video);
    else
        ClearBackBuffer();
    update();
}

void CPlayerDlg::ClearBackBuffer()
{
    std::lock_guard lock(m_csBackBuffer);
    // Only the rectangle is emptied; the image is kept for reuse.
    m_rcBackBuffer = QRect();
}

void CPlayerDlg::SetFrameObserver(std::function<void(const QImage&, const PlayRect&)> observer)
{
    m_FrameObserver = std::move(observer);
}

void CPlayerDlg::SetSettingRunner(std::function<void(CSettingDialog&)> runner)
{
    m_SettingRunner = std::move(runner);
}

// ---- window behaviour ----

void CPlayerDlg::mousePressEvent(QMouseEvent* event)
{
    // In full screen a click neither drags nor seeks.
    if (event->button() != Qt::LeftButton || m_pPlayKernel->f_FullScreenShown.load()) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    // As if the caption had been grabbed: the platform moves the window where
    // it can, else the window follows the mouse itself.
    QWindow* window = windowHandle();
    // startSystemMove returns false where the platform cannot move the window; the move handler
    // then drags it by hand.
    m_bDragging = !(window && window->startSystemMove());
    m_ptDragStart = event->globalPosition().toPoint();
    m_ptDragWindow = geometry().topLeft();
    // A left press also goes to the progress bar as a possible seek.
    OnProgressClick(point);
    event->accept();
}

void CPlayerDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging) {
        // A release missed outside the window ends the drag here.
        if (event->buttons() & Qt::LeftButton)
            move(m_ptDragWindow + (event->globalPosition().toPoint() - m_ptDragStart));
        else
            m_bDragging = false;
    }
    QWidget::mouseMoveEvent(event);
}

void CPlayerDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CPlayerDlg::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window keeps its layout's size: anything else snaps back.
    if (!m_bRelayingOut && !m_pPlayKernel->f_FullScreenShown.load() && width() != Layout()[2] - Layout()[0])
        RelayoutWindow();
}

void CPlayerDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_bRelayingOut && !m_pPlayKernel->f_FullScreenShown.load() && width() != Layout()[2] - Layout()[0])
        RelayoutWindow();
}

void CPlayerDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Also withdraws a request not carried out yet.
        if (m_pPlayKernel->f_FullScreen.load()) LeaveFullScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CPlayerDlg::LeaveFullScreen()
{
    // All three flags are cleared before PlaceWindow, so the window is no longer treated as full
    // screen.
    m_pPlayKernel->f_FullScreen = false;
    m_pPlayKernel->f_FullScreenPending = false;
    m_pPlayKernel->f_FullScreenShown = false;
    PlaceWindow();
    ShowButtons();
    // The last frame, with its texts, at the window's size until the next one;
    // stopped, there is none to show: the picture area is the body's, as it was.
    if (m_pPlayKernel->f_Playing.load() || m_pPlayKernel->f_Paused.load()) {
        ShowKeptPicture();
        return;
    }
    ClearBackBuffer();
    update();
}

void CPlayerDlg::closeEvent(QCloseEvent* event)
{
    // Playback ends with the window, before anything it draws into goes.
    StopEngine(*m_pPlayKernel);
    QWidget::closeEvent(event);
}
