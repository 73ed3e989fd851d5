// The player window offscreen: start-up, layout, commands, snapshots, the
// next and last recordings, and the settings dialog.
#include "PlayerFixture.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/UiBridge.h"
#include "player/PlayEngine.h"
#include "player/PlayerApp.h"
#include "player/PlayerDlg.h"
#include "player/RecordNeighbour.h"
#include "player/SettingDialog.h"
#include "support/HoldClock.h"
#include "support/QtApp.h"
#include "widgets/KdrButton.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace playertest;

void PrintTo(NeighbourResult result, std::ostream* os)
{
    switch (result) {
    case NeighbourResult::Found:
        *os << "Found";
        return;
    case NeighbourResult::CurrentMissing:
        *os << "CurrentMissing";
        return;
    case NeighbourResult::NoneFound:
        *os << "NoneFound";
        return;
    }
    *os << "NeighbourResult(" << int(result) << ")";
}

namespace
{

// Runs the GUI thread until `done` or about `ms` of real time.
template <class F> bool SpinUntil(F done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(5);
    }
    return true;
}

class PlayerWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hxtest::QtApp();
        hx::Clock::Reset();
        hx::Clock::SetScale(20);
        previous = fs::current_path();
        // A scratch program folder with the skin, also the current folder.
        fs::create_directory_symlink(fs::path(HX_BIN_DIR) / "BMP", dir.File("BMP"));
        hx::SetProgramFolderOverride(dir.path);
        fs::current_path(dir.path);
        ::setenv("HX_DESKTOP_DIR", desktop.path.c_str(), 1);
    }
    void TearDown() override
    {
        if (window) StopEngine(window->Kernel());
        window.reset();
        fs::current_path(previous);
        hx::SetProgramFolderOverride("");
        ::unsetenv("HX_DESKTOP_DIR");
        hx::Clock::Reset();
    }
    // Starts a window on `path` and records what it draws.
    template <class Window = CPlayerDlg> bool Start(const std::string& path)
    {
        g_strPlayFile = path;
        window = std::make_unique<Window>();
        CPlayerDlg* w = window.get();
        window->SetFrameObserver([this, w](const QImage& picture, const PlayRect& target) {
            std::lock_guard g(lock);
            drawn.push_back({w->Kernel().dw_FrameNumber.load(), hx::Clock::NowMs(), picture.width(),
                             picture.height(), target, w->PlayPercent(), 0, 0});
        });
        return window->OnInitDialog();
    }
    size_t Drawn()
    {
        std::lock_guard g(lock);
        return drawn.size();
    }
    DrawnFrame Last()
    {
        std::lock_guard g(lock);
        return drawn.back();
    }
    // A long recording played for three frames, then paused.
    bool StartAndPause()
    {
        FrameShape shape;
        shape.stampStep = 400;
        if (!Start(WriteRecording(dir.File("a.hxr"), 40, shape))) return false;
        hx::Clock::SetScale(2);
        if (!SpinUntil([&] { return Drawn() >= 3; })) return false;
        Click(CPlayerDlg::IDC_PAUSE);
        return true;
    }
    // Waits until drawing stops (the end of the file). The bound counts from
    // the last frame drawn: a busy machine draws them all, however slowly.
    void WaitHalted(size_t frames)
    {
        for (size_t seen = Drawn(); seen < frames; seen = Drawn())
            ASSERT_TRUE(SpinUntil([&] { return Drawn() > seen; })) << "drawing stopped at " << seen;
        QTest::qWait(100);
    }
    void Click(int id)
    {
        CKdrButton* b = window->Button(id);
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The window as a fresh paint draws it now.
    QImage Painted() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The windowed video area carries the on-screen percent text: pixels of its
    // colour (yellow: no blue, which every test picture has) at its place.
    bool ShowsPercentText(const QImage& painted)
    {
        const uint16_t* t = window->Layout();
        const QRect text(t[6] - 90, t[5] + 10, 50, 14);
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x) {
                const QColor c = painted.pixelColor(x, y);
                if (c.red() > 200 && c.green() > 200 && c.blue() < 60) return true;
            }
        return false;
    }

    // No box may block a test; tests that look at the boxes make their own recorder.
    hx::MessageRecorder quietBoxes;
    ScratchDir dir;
    ScratchDir desktop;
    fs::path previous;
    std::unique_ptr<CPlayerDlg> window;
    std::mutex lock;
    std::vector<DrawnFrame> drawn;
};

TEST_F(PlayerWindowTest, StartsPlayingAndLaysOutForTheFirstFrame)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 10)));
    EXPECT_EQ(window->size(), QSize(654, 560));
    EXPECT_EQ(window->Title(), "Duration : 00days 00:00:00 1 X");
    EXPECT_EQ(window->m_strSnapshotFolder, desktop.path);
    EXPECT_EQ(window->Button(CPlayerDlg::IDC_OSD)->ImageIndex(), 1);
    WaitHalted(10);
    EXPECT_EQ(window->size(), QSize(334, 320));
    EXPECT_EQ(window->Button(CPlayerDlg::IDC_CLOSE)->geometry(), QRect(283 + 30, 7, 13, 13));
    EXPECT_EQ(window->Button(CPlayerDlg::IDC_NEXT)->geometry(), QRect(5 + 9 * 21, 36, 20, 20));
    EXPECT_EQ(Drawn(), 10u);
    EXPECT_EQ(Last().target.left, 6);
    EXPECT_EQ(Last().target.right, 326);
    EXPECT_EQ(window->PlayPercent(), 100);
    EXPECT_TRUE(window->Kernel().f_Playing.load());
}

TEST_F(PlayerWindowTest, CommandsByState)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 8)));
    WaitHalted(8);
    PlayKernel& k = window->Kernel();

    // Halted at 100 %: Pause does nothing and its button keeps its face.
    Click(CPlayerDlg::IDC_PAUSE);
    EXPECT_FALSE(k.f_Paused.load());
    EXPECT_EQ(window->Button(CPlayerDlg::IDC_PAUSE)->ImageIndex(), 0);

    // Speeds stop at both ends.
    for (int i = 0; i < 11; ++i)
        Click(CPlayerDlg::IDC_FAST);
    EXPECT_EQ(window->SpeedIndex(), 10);
    EXPECT_DOUBLE_EQ(k.d_SpeedFactor.load(), 45.0);
    EXPECT_EQ(window->Title(), "Duration : 00days 00:00:00  32 X");
    // Play while playing: back to normal speed.
    Click(CPlayerDlg::IDC_PLAY);
    EXPECT_EQ(window->SpeedIndex(), 5);
    EXPECT_EQ(window->Title(), "Duration : 00days 00:00:00  1 X");
    for (int i = 0; i < 11; ++i)
        Click(CPlayerDlg::IDC_SLOW);
    EXPECT_EQ(window->SpeedIndex(), 0);

    // Stop rewinds; Stop again and Pause while stopped do nothing.
    Click(CPlayerDlg::IDC_STOP);
    EXPECT_FALSE(k.f_Playing.load());
    EXPECT_EQ(window->SpeedIndex(), 5);
    EXPECT_EQ(window->PlayPercent(), 0);
    EXPECT_EQ(k.h_RecordFile.Position(), 80u);
    Click(CPlayerDlg::IDC_STOP);
    Click(CPlayerDlg::IDC_PAUSE);
    EXPECT_FALSE(k.f_Paused.load());
    EXPECT_FALSE(k.f_Playing.load());

    // Play from stopped replays from the first frame.
    const size_t before = Drawn();
    Click(CPlayerDlg::IDC_PLAY);
    EXPECT_TRUE(k.f_Playing.load());
    WaitHalted(before + 8);
    {
        std::lock_guard g(lock);
        EXPECT_EQ(drawn[before].frameNumber, 0u);
    }

    // OSD toggles.
    Click(CPlayerDlg::IDC_OSD);
    EXPECT_FALSE(k.f_ShowOsd.load());
}

TEST_F(PlayerWindowTest, PauseHoldsTheWaitingFrameAndResumeGoesOn)
{
    ASSERT_TRUE(StartAndPause());
    PlayKernel& k = window->Kernel();
    EXPECT_TRUE(k.f_Paused.load());
    EXPECT_FALSE(k.f_Playing.load());
    QTest::qWait(400);
    const size_t held = Drawn();
    QTest::qWait(600);
    EXPECT_EQ(Drawn(), held);
    Click(CPlayerDlg::IDC_PAUSE);
    EXPECT_TRUE(k.f_Playing.load());
    EXPECT_TRUE(SpinUntil([&] { return Drawn() >= held + 2; }));
}

TEST_F(PlayerWindowTest, ProgressBarClicks)
{
    const std::string path = WriteRecording(dir.File("a.hxr"), 100, {640, 240, 1});
    const std::vector<uint64_t> at = RecordOffsets(path);
    ASSERT_TRUE(Start(path));
    WaitHalted(100);
    Click(CPlayerDlg::IDC_STOP);
    PlayKernel& k = window->Kernel();
    ASSERT_EQ(window->size(), QSize(654, 560));

    struct Case {
        int x;
        uint16_t percent;
        uint32_t frame;
    } cases[] = {{.x = 225, .percent = 0, .frame = 0},
                 {.x = 433, .percent = 49, .frame = 49},
                 {.x = 642, .percent = 100, .frame = 99}};
    for (const Case& c : cases) {
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(c.x, 47));
        EXPECT_EQ(window->w_ClickPercent, c.percent) << c.x;
        EXPECT_EQ(window->PlayPercent(), c.percent) << c.x;
        EXPECT_EQ(k.dw_FrameNumber.load(), c.frame) << c.x;
        EXPECT_EQ(k.h_RecordFile.Position(), at[c.frame]) << c.x;
    }
    // Outside the bar nothing changes.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(433, 60));
    EXPECT_EQ(k.dw_FrameNumber.load(), 99u);

    // While playing the click restarts playback from the clicked frame.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(225, 47));
    Click(CPlayerDlg::IDC_PLAY);
    hx::Clock::SetScale(1);
    ASSERT_TRUE(SpinUntil([&] { return Drawn() >= 103; }));
    // The restart's first two frames go at once; with the clock standing still
    // playback cannot run past them to the end before they are seen.
    hxtest::HoldClock();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(433, 47));
    ASSERT_TRUE(SpinUntil([&] {
        std::lock_guard g(lock);
        return drawn.back().frameNumber == 50;
    }));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(drawn[drawn.size() - 2].frameNumber, 49u) << "the restart's first frame";
    }
}

TEST_F(PlayerWindowTest, SnapshotOfAFieldIsFullHeightWithTheDrawnFramesName)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 3, {704, 288, 6})));
    WaitHalted(3);
    EXPECT_EQ(window->size(), QSize(718, 656));
    const std::string first = window->SaveSnapshot();
    const std::string second = window->SaveSnapshot();
    // Frame 2 was drawn last: 10:05:07.203.
    EXPECT_EQ(first, desktop.path + "/041118T10050703.jpg");
    EXPECT_EQ(second, desktop.path + "/041118T10050703_1.jpg");
    QImage shot(QString::fromStdString(first));
    EXPECT_EQ(shot.size(), QSize(704, 576));

    // A folder that cannot be written: the failure is shown.
    hx::MessageRecorder recorder;
    window->m_strSnapshotFolder = dir.File("missing/folder");
    EXPECT_EQ(window->SaveSnapshot(), "");
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Save the snapshot is failed"});
    EXPECT_EQ(window->m_strSnapshotFolder, dir.File("missing/folder/"));
}

TEST_F(PlayerWindowTest, NextAndLastByWriteTime)
{
    const std::string a = WriteRecording(dir.File("a.hxr"), 2);
    const std::string b = WriteRecording(dir.File("b.HXR"), 2);
    const std::string c = WriteRecording(dir.File("c.hxr"), 2);
    const std::string tie = WriteRecording(dir.File("d.hxr"), 2);
    const std::string same = WriteRecording(dir.File("e.hxr"), 2);
    auto stamp = [](const std::string& p, time_t t) {
        utimbuf times{t, t};
        ::utime(p.c_str(), &times);
    };
    stamp(a, 36000);    // 10:00
    stamp(b, 36300);    // 10:05
    stamp(same, 36300); // the same instant: never chosen
    stamp(c, 36420);    // 10:07
    stamp(tie, 36420);  // as near as c

    hx::MessageRecorder recorder;
    ASSERT_TRUE(Start(b));
    WaitHalted(2);
    window->OnOpenLastFile();
    EXPECT_EQ(window->m_strFilePath, a);
    WaitHalted(4);
    window->OnOpenNextFile();
    EXPECT_EQ(window->m_strFilePath, b);
    window->OnOpenNextFile();
    EXPECT_TRUE(window->m_strFilePath == c || window->m_strFilePath == tie);
    window->OnOpenNextFile();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"It couldn't find the next file for play"});
    EXPECT_TRUE(window->Kernel().f_Playing.load());

    // A neighbour with a damaged header: shown, and playback stays stopped.
    recorder.Clear();
    window->OnOpenLastFile();
    window->OnOpenLastFile();
    ASSERT_EQ(window->m_strFilePath, a);
    fs::resize_file(b, 40);
    stamp(b, 36300);
    window->OnOpenNextFile();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Read data from file error"});
    EXPECT_FALSE(window->Kernel().f_Playing.load());

    // The open recording gone.
    recorder.Clear();
    fs::remove(b);
    window->OnOpenNextFile();
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"It couldn't find file format"});
}

// A next recording that cannot be opened (held under a write lease, which a
// non-blocking open is refused): the speed and the progress stay.
TEST_F(PlayerWindowTest, AFailedNextKeepsTheSpeedAndTheProgress)
{
    const std::string a = WriteRecording(dir.File("a.hxr"), 3);
    const std::string b = WriteRecording(dir.File("b.hxr"), 3);
    utimbuf early{1000, 1000};
    ::utime(a.c_str(), &early);
    ASSERT_TRUE(Start(a));
    WaitHalted(3);
    Click(CPlayerDlg::IDC_FAST);
    Click(CPlayerDlg::IDC_FAST);
    ASSERT_EQ(window->SpeedIndex(), 7);

    const int holder = ::open(b.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // The lease is broken by the open: its signal is not wanted here.
    const auto previous = std::signal(SIGIO, SIG_IGN);
    if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
        std::signal(SIGIO, previous);
        ::close(holder);
        GTEST_SKIP() << "no file leases here";
    }
    hx::MessageRecorder recorder;
    window->OnOpenNextFile();
    ::fcntl(holder, F_SETLEASE, F_UNLCK);
    ::close(holder);
    std::signal(SIGIO, previous);

    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Open file is failed"});
    EXPECT_FALSE(window->Kernel().f_Playing.load());
    EXPECT_EQ(window->SpeedIndex(), 7);
    EXPECT_DOUBLE_EQ(window->Kernel().d_SpeedFactor.load(), 4.0);
    EXPECT_EQ(window->PlayPercent(), 100);
    EXPECT_EQ(window->Title(), "Duration : 00days 00:00:00  4 X");
    Click(CPlayerDlg::IDC_FAST);
    EXPECT_EQ(window->Title(), "Duration : 00days 00:00:00  8 X");
}

// A neighbour that opens but whose header then fails stays open, stopped, to
// be played by Play: the title and the window's name are already that file's,
// with the speed it will play at, and Pause is no longer held.
TEST_F(PlayerWindowTest, ANeighbourWhoseHeaderFailsIsTheFileTheWindowNames)
{
    struct Case {
        const char* name;
        bool next;
        bool cut; // else a wrong magic
        const char* message;
        const char* title;
    } cases[] = {
        {.name = "NextCutShort",
         .next = true,
         .cut = true,
         .message = "Read data from file error",
         .title = "Duration : 00days 00:00:00  1 X"},
        {.name = "LastWrongMagic",
         .next = false,
         .cut = false,
         .message = "File data is wrong",
         .title = "Duration : 00days 00:02:05  1 X"},
    };
    auto setHeader = [](const std::string& path, uint32_t start, uint32_t last, uint32_t magic) {
        RecFileHeader h{};
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fread(&h, sizeof h, 1, f), 1u);
        std::fclose(f);
        h.dw_StartSeconds = start;
        h.dw_LastFrameSeconds = last;
        h.dw_Magic = magic;
        Patch(path, 0, &h, sizeof h);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.File(c.name);
        fs::create_directory(folder);
        FrameShape shape;
        shape.stampStep = 400;
        const std::string current = WriteRecording(folder + "/b.hxr", 40, shape);
        setHeader(current, 1000, 91061, kRecFileMagic); // 1 day 01:01:01
        const std::string neighbour = WriteRecording(folder + (c.next ? "/c.hxr" : "/a.hxr"), 3);
        if (c.cut)
            fs::resize_file(neighbour, 40);
        else
            setHeader(neighbour, 1000, 1125, 0);
        utimbuf now{36300, 36300}, other{c.next ? 36420 : 36000, c.next ? 36420 : 36000};
        ::utime(current.c_str(), &now);
        ::utime(neighbour.c_str(), &other);

        ASSERT_TRUE(Start(current));
        hx::Clock::SetScale(2);
        ASSERT_TRUE(SpinUntil([&] { return Drawn() >= 3; }));
        Click(CPlayerDlg::IDC_FAST);
        Click(CPlayerDlg::IDC_PAUSE);
        ASSERT_TRUE(window->Kernel().f_Paused.load());
        ASSERT_EQ(window->Title(), "Duration : 01days 01:01:01  2 X");
        ASSERT_EQ(window->windowTitle().toStdString(), current);

        hx::MessageRecorder recorder;
        if (c.next)
            window->OnOpenNextFile();
        else
            window->OnOpenLastFile();
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(window->m_strFilePath, neighbour);
        EXPECT_TRUE(window->Kernel().h_RecordFile.IsOpen());
        EXPECT_FALSE(window->Kernel().f_Playing.load());
        EXPECT_FALSE(window->Kernel().f_Paused.load());
        EXPECT_EQ(window->SpeedIndex(), 5);
        EXPECT_EQ(window->Title(), c.title);
        EXPECT_EQ(window->windowTitle().toStdString(), neighbour);
        EXPECT_EQ(window->Button(CPlayerDlg::IDC_PAUSE)->ImageIndex(), 0);
        // Play plays the file kept open.
        const size_t before = Drawn();
        Click(CPlayerDlg::IDC_PLAY);
        EXPECT_TRUE(window->Kernel().f_Playing.load());
        if (!c.cut) {
            EXPECT_TRUE(SpinUntil([&] { return Drawn() >= before + 3; }));
        }

        StopEngine(window->Kernel());
        window.reset();
        hx::Clock::SetScale(20);
        std::lock_guard g(lock);
        drawn.clear();
    }
}

// Next and Last offer only regular files: a FIFO, a folder or a link to a
// device of a recording's name is passed over.
TEST(RecordNeighbour, PassesOverWhatIsNotARegularFile)
{
    ScratchDir dir;
    auto stamp = [](const std::string& p, time_t t) {
        utimbuf times{t, t};
        ASSERT_EQ(::utime(p.c_str(), &times), 0) << p;
    };
    const std::string a = WriteRecording(dir.File("a.hxr"), 1);
    const std::string e = WriteRecording(dir.File("e.hxr"), 1);
    ASSERT_EQ(::mkfifo(dir.File("b.hxr").c_str(), 0600), 0);
    fs::create_directory(dir.File("c.hxr"));
    fs::create_symlink("/dev/null", dir.File("d.hxr"));
    stamp(a, 36000);
    stamp(dir.File("b.hxr"), 36100);
    stamp(dir.File("c.hxr"), 36200);
    stamp(e, 36420);
    std::string found;
    EXPECT_EQ(FindNeighbourRecord(dir.path, a, true, found), NeighbourResult::Found);
    EXPECT_EQ(found, e);
    EXPECT_EQ(FindNeighbourRecord(dir.path, e, false, found), NeighbourResult::Found);
    EXPECT_EQ(found, a);
    EXPECT_EQ(FindNeighbourRecord(dir.path, e, true, found), NeighbourResult::NoneFound);
}

// The title's whole area is drawn again: the new text whole, nothing of the old.
TEST_F(PlayerWindowTest, RetitlingRedrawsTheWholeTitle)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 3)));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    WaitHalted(3);
    QScreen* screen = window->screen();
    ASSERT_TRUE(screen);
    const QRect band(0, 0, window->width(), 32);
    auto shown = [&] {
        QCoreApplication::processEvents();
        return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32).copy(band);
    };
    for (int id : {CPlayerDlg::IDC_SLOW, CPlayerDlg::IDC_SLOW, CPlayerDlg::IDC_SLOW, CPlayerDlg::IDC_SLOW,
                   CPlayerDlg::IDC_SLOW, CPlayerDlg::IDC_FAST, CPlayerDlg::IDC_FAST}) {
        Click(id);
        SCOPED_TRACE(window->Title());
        EXPECT_EQ(shown(), Painted().copy(band));
    }
}

// The player's held button left by the mouse keeps its held face.
TEST_F(PlayerWindowTest, AHeldButtonLeftShowsItsHeldFace)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 2)));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    CKdrButton* stop = window->Button(CPlayerDlg::IDC_STOP);
    const QImage held = QImage(dir.File("BMP/stop_down.bmp").c_str()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(held.isNull());
    QTest::mouseMove(stop, QPoint(5, 5));
    QTest::mousePress(stop, Qt::LeftButton, {}, QPoint(5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(stop, &leave);
    EXPECT_EQ(stop->grab().toImage().convertToFormat(QImage::Format_RGB32), held);
    QTest::mouseRelease(stop, Qt::LeftButton, {}, QPoint(60, 60));
}

// The player's boxes carry its own caption.
TEST(PlayerMessageBox, CarriesThePlayersCaption)
{
    hxtest::QtApp();
    QString caption;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            caption = box->windowTitle();
            box->close();
        }
    });
    poll.start(10);
    CPlayerApp app;
    EXPECT_EQ(app.InitInstance({"/tmp/not-a-recording.txt"}), 1);
    EXPECT_EQ(caption, "HalvexPlayer");
}

TEST_F(PlayerWindowTest, ABareFileNameListsTheCurrentFolder)
{
    WriteRecording(dir.File("a.hxr"), 2);
    WriteRecording(dir.File("b.hxr"), 2);
    utimbuf early{1000, 1000};
    ::utime(dir.File("a.hxr").c_str(), &early);
    ASSERT_TRUE(Start("a.hxr"));
    EXPECT_EQ(window->m_strFolder, "");
    window->OnOpenNextFile();
    EXPECT_EQ(window->m_strFilePath, "b.hxr");
}

// Started from another folder: the skin still comes from the program folder,
// and a bare name is still the current folder's.
TEST_F(PlayerWindowTest, StartedFromAnotherFolderItIsSkinnedAndPlaysABareName)
{
    ScratchDir elsewhere;
    WriteRecording(elsewhere.File("a.hxr"), 3);
    fs::current_path(elsewhere.path);
    ASSERT_TRUE(Start("a.hxr"));
    WaitHalted(3);
    EXPECT_EQ(Drawn(), 3u);
    EXPECT_EQ(window->Button(CPlayerDlg::IDC_PLAY)->Style(), CKdrButton::STYLE_CYCLE);
}

TEST_F(PlayerWindowTest, SettingsAreTakenBackHoweverTheDialogEnds)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 2)));
    CSettingDialog::SetColourChooser([](uint32_t& colour) {
        colour = 0x0000FF;
        return true;
    });
    CSettingDialog::SetFolderChooser([](std::string& folder) {
        folder = "/tmp/shots/";
        return true;
    });
    window->SetSettingRunner([](CSettingDialog& dialog) {
        dialog.OnInitDialog();
        dialog.OnTextColor();
        dialog.OnPath();
        EXPECT_EQ(dialog.PathEdit()->text().toStdString(), "/tmp/shots/");
        EXPECT_TRUE(dialog.PathEdit()->isReadOnly());
        dialog.reject(); // ESC
    });
    window->OnConfigSetting();
    CSettingDialog::SetColourChooser(nullptr);
    CSettingDialog::SetFolderChooser(nullptr);
    EXPECT_EQ(window->clr_OsdText.load(), 0x0000FFu);
    EXPECT_EQ(window->clr_ChannelText.load(), 0xDDDD10u);
    EXPECT_EQ(window->m_strSnapshotFolder, "/tmp/shots/");
}

TEST_F(PlayerWindowTest, SettingDialogScalesWithTheDisplay)
{
    struct Case {
        float scale;
        QSize size;
        QRect text, progress;
    } cases[] = {
        {.scale = 1.0f,
         .size = QSize(300, 200),
         .text = QRect(120, 70, 30, 30),
         .progress = QRect(120, 110, 30, 30)},
        {.scale = 1.25f,
         .size = QSize(375, 250),
         .text = QRect(QPoint(150, 87), QPoint(186, 123)),
         .progress = QRect(QPoint(150, 137), QPoint(186, 173))},
    };
    for (const Case& c : cases) {
        CSettingDialog dialog;
        dialog.flt_DpiScale = c.scale;
        EXPECT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(dialog.size(), c.size);
        EXPECT_EQ(dialog.Rect(CSettingDialog::TextSwatch), c.text);
        EXPECT_EQ(dialog.Rect(CSettingDialog::ProgressSwatch), c.progress);
        EXPECT_TRUE(dialog.Control(1000) && dialog.Control(1003) && dialog.Control(1004) &&
                    dialog.Control(1005));
    }
}

// Start-up failures: each message and the exit code.
TEST_F(PlayerWindowTest, StartUpFailures)
{
    const std::string good = WriteRecording(dir.File("good.hxr"), 2);
    const std::string shortHeader = dir.File("short.hxr");
    fs::copy_file(good, shortHeader);
    fs::resize_file(shortHeader, 50);
    const std::string badMagic = dir.File("magic.hxr");
    fs::copy_file(good, badMagic);
    const uint32_t zero = 0;
    Patch(badMagic, 52, &zero, 4);
    // Neither is opened, so neither can hang the start.
    const std::string fifo = dir.File("fifo.hxr");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir.File("device.hxr");
    fs::create_symlink("/dev/null", device);

    struct Case {
        std::vector<std::string> args;
        const char* message;
        int code;
    } cases[] = {
        {.args = {dir.File("a.txt")}, .message = "File Type is not correct.", .code = 1},
        {.args = {"\"" + good + "\""}, .message = "File Type is not correct.", .code = 1},
        {.args = {dir.File("missing.hxr")}, .message = "Open file is failed", .code = 1},
        {.args = {shortHeader}, .message = "Read data from file error", .code = 1},
        {.args = {badMagic}, .message = "File data is wrong", .code = 1},
        {.args = {fifo}, .message = "Open file is failed", .code = 1},
        {.args = {device}, .message = "Open file is failed", .code = 1},
    };
    for (const Case& c : cases) {
        hx::MessageRecorder recorder;
        CPlayerApp app;
        EXPECT_EQ(app.InitInstance(c.args), c.code) << c.args[0];
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{c.message}) << c.args[0];
    }
    {
        // The Open dialog cancelled: a silent end.
        hx::MessageRecorder recorder;
        CPlayerApp::SetOpenDialog([] { return std::string(); });
        CPlayerApp app;
        EXPECT_EQ(app.InitInstance({}), 0);
        CPlayerApp::SetOpenDialog(nullptr);
        EXPECT_TRUE(recorder.Texts().empty());
    }
    {
        // No skin in the program folder.
        hx::MessageRecorder recorder;
        fs::remove(dir.File("BMP"));
        CPlayerApp app;
        EXPECT_EQ(app.InitInstance({good}), 1);
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Load the bitmap for UI is failed"});
    }
}

// Pressed while paused, full screen waits for playback to resume; until then
// the window paints as the window it still is.
TEST_F(PlayerWindowTest, FullScreenWhilePausedChangesNothingUntilResume)
{
    ASSERT_TRUE(StartAndPause());
    ASSERT_TRUE(window->Kernel().f_Paused.load());
    Click(CPlayerDlg::IDC_FULLSCREEN);
    EXPECT_EQ(window->size(), QSize(334, 320));
    EXPECT_FALSE(window->Button(CPlayerDlg::IDC_STOP)->isHidden());
    const QImage painted = Painted();
    // The body and the title band are painted, not black.
    EXPECT_EQ(painted.pixelColor(220, 60), QColor(0xDD, 0xDD, 0xDD));
    EXPECT_NE(painted.pixelColor(150, 20), QColor(Qt::black));
    EXPECT_TRUE(ShowsPercentText(painted));

    Click(CPlayerDlg::IDC_PAUSE);
    const PlayRect& wa = window->Kernel().rc_WorkArea;
    EXPECT_TRUE(SpinUntil([&] { return window->size() == QSize(wa.Width(), wa.Height()); }));
}

// An Esc that comes after the display thread has seen the request and before
// the window carries it out withdraws it: the window stays a window.
class EscBeforeTheSwitch : public CPlayerDlg
{
public:
    void RequestFullScreen() override
    {
        hx::CallOnUi([this] { QTest::keyClick(this, Qt::Key_Escape); });
        CPlayerDlg::RequestFullScreen();
    }
};

TEST_F(PlayerWindowTest, AnEscBeforeTheSwitchKeepsTheWindow)
{
    ASSERT_TRUE(Start<EscBeforeTheSwitch>(WriteRecording(dir.File("a.hxr"), 200)));
    hx::Clock::SetScale(1);
    ASSERT_TRUE(SpinUntil([&] { return Drawn() >= 2; }));
    Click(CPlayerDlg::IDC_FULLSCREEN);
    ASSERT_TRUE(SpinUntil([&] { return !window->Kernel().f_FullScreen.load(); }));
    const size_t seen = Drawn();
    ASSERT_TRUE(SpinUntil([&] { return Drawn() >= seen + 2; }));
    EXPECT_EQ(window->size(), QSize(334, 320));
    EXPECT_FALSE(window->Button(CPlayerDlg::IDC_STOP)->isHidden());
    EXPECT_EQ(Last().target.Width(), 320);
}

// Back from full screen, the last frame is there again with its texts at the
// window's size: after the recording ended in full screen, and after a request
// made while paused is withdrawn. Stopped, there is no frame to come back: a
// request made then and withdrawn leaves the picture area the body's colour.
TEST_F(PlayerWindowTest, LeavingFullScreenShowsTheLastFrameWithItsTexts)
{
    enum class Before { Ended, Paused, Stopped };
    struct Case {
        const char* name;
        Before before;
        bool kept;
    } cases[] = {{.name = "ended", .before = Before::Ended, .kept = true},
                 {.name = "paused", .before = Before::Paused, .kept = true},
                 {.name = "stopped", .before = Before::Stopped, .kept = false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pause = c.before == Before::Paused;
        FrameShape shape;
        shape.stampStep = pause ? 400 : 40;
        // The first two frames go at once; then the clock stands still, so no
        // later frame comes before the pause, and the recording cannot end
        // before the full-screen switch is seen.
        if (c.before != Before::Stopped) hxtest::HoldClock();
        ASSERT_TRUE(Start(WriteRecording(dir.File(std::string(c.name) + ".hxr"), pause ? 40 : 12, shape)));
        ASSERT_TRUE(SpinUntil([&] { return Drawn() >= 2; }));
        switch (c.before) {
        case Before::Paused:
            Click(CPlayerDlg::IDC_PAUSE);
            ASSERT_TRUE(window->Kernel().f_Paused.load());
            Click(CPlayerDlg::IDC_FULLSCREEN);
            break;
        case Before::Ended: {
            Click(CPlayerDlg::IDC_FULLSCREEN);
            // The request is carried out on a frame drawn: one stamp step at a
            // time, each once the frame before is drawn, until a frame fills the
            // work area; then the rest plays out in full screen.
            const PlayRect& wa = window->Kernel().rc_WorkArea;
            size_t released = 0;
            ASSERT_TRUE(SpinUntil([&] {
                if (Last().target.Width() == wa.Width()) return true;
                if (Drawn() > released) {
                    released = Drawn();
                    hx::Clock::Step(shape.stampStep);
                }
                return false;
            })) << Drawn();
            hx::Clock::SetScale(20);
            WaitHalted(12);
            ASSERT_TRUE(window->Kernel().f_FullScreenShown.load());
            EXPECT_EQ(Last().target.Width(), wa.Width()) << "the last frame drawn in full screen";
            break;
        }
        case Before::Stopped:
            WaitHalted(12);
            Click(CPlayerDlg::IDC_STOP);
            ASSERT_FALSE(window->Kernel().f_Playing.load());
            Click(CPlayerDlg::IDC_FULLSCREEN);
            break;
        }
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_EQ(window->size(), QSize(334, 320));
        const QImage painted = Painted();
        EXPECT_EQ(ShowsPercentText(painted), c.kept);
        const uint16_t* t = window->Layout();
        const QColor centre = painted.pixelColor((t[4] + t[6]) / 2, (t[5] + t[7]) / 2);
        if (c.kept) {
            EXPECT_NE(centre, QColor(0xDD, 0xDD, 0xDD));
        } else {
            EXPECT_EQ(centre, QColor(0xDD, 0xDD, 0xDD));
        }
        StopEngine(window->Kernel());
        window.reset();
        hx::Clock::SetScale(20);
        std::lock_guard g(lock);
        drawn.clear();
    }
}

// A resize while paused snaps back to the layout; nothing comes to draw the
// picture again, so the window draws it itself, with its texts.
TEST_F(PlayerWindowTest, ASnappedBackResizeWhilePausedKeepsThePictureAndItsTexts)
{
    ASSERT_TRUE(StartAndPause());
    window->show();
    window->resize(500, 400);
    ASSERT_EQ(window->size(), QSize(334, 320));
    EXPECT_TRUE(ShowsPercentText(Painted()));
}

TEST_F(PlayerWindowTest, FullScreenAndEscBack)
{
    ASSERT_TRUE(Start(WriteRecording(dir.File("a.hxr"), 200)));
    window->show();
    hx::Clock::SetScale(1);
    ASSERT_TRUE(SpinUntil([&] { return Drawn() >= 2; }));
    Click(CPlayerDlg::IDC_FULLSCREEN);
    const PlayRect& wa = window->Kernel().rc_WorkArea;
    ASSERT_TRUE(SpinUntil([&] { return Last().target.Width() == wa.Width(); }));
    EXPECT_EQ(window->size(), QSize(wa.Width(), wa.Height()));
    EXPECT_TRUE(window->Button(CPlayerDlg::IDC_STOP)->isHidden());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->Kernel().f_FullScreen.load());
    EXPECT_EQ(window->size(), QSize(334, 320));
    EXPECT_FALSE(window->Button(CPlayerDlg::IDC_STOP)->isHidden());
    // Esc in a window does nothing: the window stays, and so does playback.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->size(), QSize(334, 320));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Kernel().f_Playing.load());
    const size_t seen = Drawn();
    EXPECT_TRUE(SpinUntil([&] { return Drawn() > seen; }));
}

} // namespace
