// The window's behaviour: dragging the captionless window and the size guard,
// the hot-point click and cursor, a click that stops the alarm sound, Esc, and
// the two ends: the close button and the close message.
#include "MainWindowFixture.h"

#include "core/ImmediateExit.h"
#include "core/MainDialogMessages.h"
#include "viewer/RecordFileWriter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <sstream>

using namespace mwtest;

namespace
{

// Notes the private messages the window posts itself.
class MessageLogDialog : public CMirvaneDlg
{
public:
    // Message ids in arrival order. Only calls with both parameters zero are noted, so repeats
    // stay in and the test can count them.
    std::vector<uint32_t> messages;

    // Notes the message and then forwards every call to the base class, so the window's own
    // handling still runs.
    intptr_t OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (wParam == 0 && lParam == 0) messages.push_back(message);
        return CMirvaneDlg::OnUserMessage(message, wParam, lParam);
    }
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of `key` in the settings section of a profile text; "(none)" when missing.
std::string SettingOf(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    // Any line starting with '[' opens a section. Only the exact header "[KTR409q]" turns matching
    // on, and the next header turns it off, so a key under [Other] is never returned. The first
    // match wins: for "ServerPort", the line "ServerPort=8081" has the prefix "ServerPort=" at
    // position 0 and gives "8081".
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inSection = line == "[KTR409q]";
        else if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "(none)";
}

// Reads the first sizeof(RecFileHeader) bytes raw into a zeroed header. A short or missing file
// leaves the unread fields zero.
RecFileHeader HeaderOnDisk(const fs::path& file)
{
    RecFileHeader header{};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    return header;
}

class BehaviourTest : public MainWindowTest
{
protected:
    // The program path points into the test's output folder, where SettingFile() looks for
    // Setting.ini. The server port is saved here because the close-button test changes that
    // global.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        k.m_strProgramPath = m_out.string() + "/";
        k.f_LoginAnimation = 0;
        k.f_LinkActive = 1;
        m_savedPort = g_wServerPort;
    }
    void TearDown() override
    {
        // Removes any exit hook a test installed and restores the saved port before the base
        // tear-down.
        SetExitProcessHook(nullptr);
        g_wServerPort = m_savedPort;
        MainWindowTest::TearDown();
    }

    fs::path SettingFile() const { return m_out / "Setting.ini"; }

    // A mouse event at a screen point, delivered as the platform would.
    static void Mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        // The local position is mapped from the global point through the window's current
        // geometry. After a drag moves the window, the same screen point therefore gives a
        // different local point, as with a real pointer.
        QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        // sendEvent delivers the event synchronously, so geometry can be checked right after each
        // call.
        QApplication::sendEvent(target, &event);
    }
    void Press(QPoint global)
    {
        Mouse(dlg.get(), QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    }
    void DragOver(QPoint global)
    {
        // A move with no button changing while the left one is held, which is a drag step.
        Mouse(dlg.get(), QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton);
    }
    // The release carries no held buttons.
    void Release(QPoint global) { Mouse(dlg.get(), QEvent::MouseButtonRelease, global, Qt::LeftButton, {}); }

    // Full screen as the show thread enters it with the next frame.
    void EnterFullScreen()
    {
        // OnFullScreen only marks full screen as pending. The frame lets the show thread apply it,
        // after which the pending flag must be clear and the window must cover the work area.
        dlg->OnFullScreen();
        ShowFrame(UniformJpeg(704, 240, Qt::darkCyan));
        ASSERT_EQ(dlg->m_bFullScreenPending.load(), 0);
        ASSERT_EQ(dlg->geometry(), dlg->m_rcWorkArea);
    }

private:
    uint16_t m_savedPort = 0;
};

} // namespace

TEST_F(BehaviourTest, DraggingTheBodyMovesTheWindowByTheMouseDeltaAndNeverResizesIt)
{
    for (bool bandOpen : {false, true}) {
        SCOPED_TRACE(bandOpen ? "key pad open" : "key pad closed");
        Open();
        if (bandOpen) dlg->Control(MainControl::PanelOpen)->click();
        // Opening the band adds 72 pixels of height; the width stays 722.
        const QSize size = bandOpen ? QSize(722, 680) : QSize(722, 608);
        ASSERT_EQ(dlg->geometry(), QRect(QPoint(0, 0), size));

        // The picture area, where no control lies.
        Press(QPoint(300, 300));
        // Each mouse position is paired with the window's expected top-left, which is the mouse's
        // offset from the press at (300,300). For example, (340,325) gives (40,25), and moving
        // back to (300,300) restores (0,0). Offsets are therefore measured from the press point,
        // not added up step by step.
        const struct {
            QPoint mouse;
            QPoint window;
        } steps[] = {{.mouse = {340, 325}, .window = {40, 25}},
                     {.mouse = {250, 290}, .window = {-50, -10}},
                     {.mouse = {300, 300}, .window = {0, 0}},
                     {.mouse = {420, 460}, .window = {120, 160}}};
        for (const auto& step : steps) {
            DragOver(step.mouse);
            EXPECT_EQ(dlg->geometry(), QRect(step.window, size)) << step.mouse.x() << "," << step.mouse.y();
        }
        // After the release, a move with no buttons held must leave the window at (120,160).
        Release(QPoint(420, 460));
        // Without the button the window stays.
        Mouse(dlg.get(), QEvent::MouseMove, QPoint(500, 500), Qt::NoButton, {});
        EXPECT_EQ(dlg->geometry(), QRect(QPoint(120, 160), size));
    }
}

TEST_F(BehaviourTest, AProposedRectangleIsReplacedByTheLayoutsOnlyWhileTheWidthIsNotTheLayouts)
{
    Open();
    // A proposal of width 722 is kept as it is, whatever its height. Any other width is replaced
    // by the current top-left with the layout size: 722x608 with the band closed, 722x680 with it
    // open. For example, a window at (10,20,500,300) proposed to (90,90) ends at (10,20,722,608).
    const struct {
        const char* name;
        bool bandOpen;
        QRect window, proposed, expected;
    } cases[] = {
        {.name = "layout width, as proposed",
         .bandOpen = false,
         .window = {10, 20, 722, 608},
         .proposed = {60, 70, 722, 608},
         .expected = {60, 70, 722, 608}},
        {.name = "layout width, other height, as proposed",
         .bandOpen = true,
         .window = {10, 20, 722, 680},
         .proposed = {0, 5, 722, 680},
         .expected = {0, 5, 722, 680}},
        {.name = "other width, field 1 where the window is",
         .bandOpen = false,
         .window = {10, 20, 500, 300},
         .proposed = {90, 90, 500, 300},
         .expected = {10, 20, 722, 608}},
        {.name = "other width, band open: field 2",
         .bandOpen = true,
         .window = {30, 40, 800, 700},
         .proposed = {90, 90, 800, 700},
         .expected = {30, 40, 722, 680}},
    };
    for (const auto& c : cases) {
        dlg->m_bPanelOpen = c.bandOpen ? 1 : 0;
        // The window must take the odd size first, so the replacement can be seen to keep the
        // current top-left rather than the proposed one.
        dlg->setGeometry(c.window);
        ASSERT_EQ(dlg->geometry(), c.window) << c.name;
        QRect proposed = c.proposed;
        // OnMoving edits the rectangle in place.
        dlg->OnMoving(proposed);
        EXPECT_EQ(proposed, c.expected) << c.name;
    }
}

TEST_F(BehaviourTest, HotPointModeRecordsTheCursorAndAClickPostsTheHotPointMessage)
{
    auto& d = Open<MessageLogDialog>();
    // Serves events so posted messages are dispatched before counting. The count runs over the
    // whole test, hence the expected 0, then 1, then 2.
    auto hotPoints = [&] {
        Serve(20);
        return std::count(d.messages.begin(), d.messages.end(), Hot_Point_Message);
    };

    // Normal mode: neither the cursor nor a message; the click drags.
    k.b_HotPointMode = 1;
    // In mode 1 a move without buttons leaves the recorded cursor at zero.
    Mouse(&d, QEvent::MouseMove, QPoint(120, 130), Qt::NoButton, {});
    EXPECT_EQ(k.w_CursorX.load(), 0);
    Press(QPoint(300, 300));
    Release(QPoint(300, 300));
    EXPECT_EQ(hotPoints(), 0);

    // Hot-point mode: moves without a button record the cursor, a click posts
    // the message and still starts a drag.
    k.b_HotPointMode = 2;
    // The window sits at the origin, so the recorded local point equals the global (120,130).
    Mouse(&d, QEvent::MouseMove, QPoint(120, 130), Qt::NoButton, {});
    EXPECT_EQ(k.w_CursorX.load(), 120);
    EXPECT_EQ(k.w_CursorY.load(), 130);
    Press(QPoint(300, 300));
    DragOver(QPoint(310, 305));
    Release(QPoint(310, 305));
    // The drag from (300,300) to (310,305) moves the window by (10,5) from the origin.
    EXPECT_EQ(d.geometry().topLeft(), QPoint(10, 5));
    EXPECT_EQ(hotPoints(), 1);

    // Full screen: the message only, the window stays over the work area.
    EnterFullScreen();
    // In full screen the click still posts the message, but the 60,40 drag leaves the window over
    // the work area.
    const QRect workArea = d.m_rcWorkArea;
    Press(workArea.topLeft() + QPoint(300, 300));
    DragOver(workArea.topLeft() + QPoint(360, 340));
    Release(workArea.topLeft() + QPoint(360, 340));
    EXPECT_EQ(d.geometry(), workArea);
    EXPECT_EQ(hotPoints(), 2);
}

TEST_F(BehaviourTest, AClickWhileTheAlarmSoundPlaysStopsItAndStillActs)
{
    Open();
    // An auto-reset event: each stopAsked() check consumes the signal, so a later check sees only
    // a new request.
    k.h_StopPlayAudioWavEvent = hx::CreateAutoEvent();
    auto stopAsked = [&] { return hx::WaitFor(k.h_StopPlayAudioWavEvent, 0) == hx::WAIT_SIGNALLED; };

    // On a control: the full-screen button still asks for full screen.
    k.f_AlarmAudioPlaying = 1;
    QTest::mouseClick(dlg->Control(MainControl::FullScreen), Qt::LeftButton);
    EXPECT_TRUE(stopAsked());
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
    EXPECT_EQ(dlg->m_bFullScreen.load(), 1);
    // Esc leaves full screen so the body part starts in normal mode.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);

    // On the body: the drag still starts.
    k.f_AlarmAudioPlaying = 1;
    // (300,300) inside the window lies in the picture area, where no control lies.
    const QPoint at = dlg->geometry().topLeft() + QPoint(300, 300);
    Press(at);
    EXPECT_TRUE(stopAsked());
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 0u);
    const QPoint before = dlg->geometry().topLeft();
    DragOver(at + QPoint(7, 9));
    Release(at + QPoint(7, 9));
    // The drag still moves the window by the mouse delta (7,9).
    EXPECT_EQ(dlg->geometry().topLeft(), before + QPoint(7, 9));

    // Without the sound nothing is asked to stop; a right click never stops it.
    QTest::mouseClick(dlg->Control(MainControl::Snapshot), Qt::LeftButton);
    // The sound flag is already zero here, so this left click asks nothing.
    EXPECT_FALSE(stopAsked());
    k.f_AlarmAudioPlaying = 1;
    // A right click with the flag set neither signals the event nor clears the flag.
    QTest::mouseClick(dlg->Control(MainControl::Snapshot), Qt::RightButton);
    EXPECT_FALSE(stopAsked());
    EXPECT_EQ(k.f_AlarmAudioPlaying.load(), 1u);
}

TEST_F(BehaviourTest, EscInNormalModeChangesNothingAndInFullScreenBringsTheOpenBandBack)
{
    Open();
    // The band is opened so that leaving full screen can be seen to bring back the open layout.
    dlg->Control(MainControl::PanelOpen)->click();
    dlg->move(40, 30);
    const QRect placed = dlg->geometry();
    // Also with the focus on a control.
    dlg->Control(MainControl::Snapshot)->setFocus();
    // Esc goes first to the focused control and then to the window; neither moves nor hides it.
    QTest::keyClick(dlg->Control(MainControl::Snapshot), Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->geometry(), placed);
    EXPECT_FALSE(dlg->isHidden()) << "Esc never closes the window";

    EnterFullScreen();
    const QRect workArea = dlg->m_rcWorkArea;
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->m_bFullScreen.load(), 0);
    // Leaving full screen centres the 722x680 open-band layout on the work area. A 1920x1080 work
    // area, for example, gives a top-left of (599,200).
    EXPECT_EQ(dlg->geometry(), QRect((workArea.width() - 722) / 2, (workArea.height() - 680) / 2, 722, 680));
    // The mask leaves out the top-left corner but includes (361,679), the bottom row's centre.
    EXPECT_FALSE(dlg->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg->mask().contains(QPoint(361, 679)));
    EXPECT_TRUE(dlg->Control(MainControl::PanelOpen)->isHidden());
    EXPECT_FALSE(dlg->Control(MainControl::PanelClose)->isHidden());
    // Each listed control must be visible again after full screen.
    for (uint32_t id : {8200u, 8201u, 8202u, 1001u, 1047u, 1048u, 8210u, 8211u})
        EXPECT_FALSE(dlg->Control(id)->isHidden()) << id;
}

TEST_F(BehaviourTest, CloseButtonWritesTheSettingsBackEndsTheShowThreadAndTheModalRun)
{
    {
        // Old settings: a leading comment line, the section with old values, and another section
        // that must survive the rewrite.
        std::ofstream out(SettingFile());
        out << "; kept\n[KTR409q]\nServerPort=80\nServer Name=Old\nSelected Channel=1\nRecord Path=/old/rec\n"
               "Channel 2 Device=8\n[Other]\nx=1\n";
    }
    // Created directly so DoModal can run the modal loop; dlg takes ownership.
    auto* d = new CMirvaneDlg;
    dlg.reset(d);
    // A bound: a click that ends nothing fails the test instead of hanging it.
    QTimer::singleShot(10000, d, [d] { d->EndDialog(99); });
    // Runs once the modal loop is running: it changes the values and then clicks Close.
    QTimer::singleShot(0, d, [this, d] {
        // Values changed during the run.
        g_wServerPort = 8081;
        g_strServerName = "Lobby 2";
        k.b_SelectedChannel = 2;
        k.m_strRecordPath = (m_out / "rec2").string();
        QTest::mouseClick(d->Control(MainControl::Close), Qt::LeftButton);
    });
    // Close ends the run with -1. The 10-second timer's 99 would fail the test instead of hanging
    // it.
    EXPECT_EQ(d->DoModal(), -1);
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(hx::WaitFor(k.h_EndofShowImageEvent, 0), hx::WAIT_SIGNALLED);

    const std::string text = ReadText(SettingFile());
    // The changed values are written back. "Channel 2 Device", left untouched, keeps 8. ServerIP
    // and Image Resolution are present although the old file lacked them.
    const std::pair<const char*, std::string> keys[] = {
        {"ServerPort", "8081"},    {"Server Name", "Lobby 2"},
        {"Selected Channel", "2"}, {"Record Path", (m_out / "rec2").string()},
        {"Channel 2 Device", "8"}, {"ServerIP", "127.0.0.20"},
        {"Image Resolution", "1"},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(SettingOf(text, key), value) << key;
    // The leading comment stays first, and the other section keeps its key.
    EXPECT_EQ(text.rfind("; kept\n", 0), 0u);
    EXPECT_NE(text.find("[Other]\nx=1"), std::string::npos);

    // Destroyed once: a second call writes nothing.
    fs::remove(SettingFile());
    // A second DestroyWindow returns 0 and creates no file, so the settings are written only once.
    EXPECT_EQ(d->DestroyWindow(), 0);
    EXPECT_FALSE(fs::exists(SettingFile()));
}

TEST_F(BehaviourTest, CloseMessageClosesBothRecordingsThenEndsAtOnceWithoutWritingSettings)
{
    // Compared byte for byte at the end to show that the close message writes nothing.
    const std::string settings = "[KTR409q]\nServerPort=80\n";
    {
        std::ofstream out(SettingFile());
        out << settings;
    }
    Open();
    const Bytes jpeg = UniformJpeg(704, 240, Qt::darkCyan);

    // A manual recording of three frames and an alarm recording of two: fewer
    // than the ten after which the header is rewritten, so both headers on disk
    // still say zero frames.
    dlg->OnSave();
    // OnSave starts the manual recording; each ShowFrame adds one frame to it.
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path manual = k.m_strRecordFile.Get();
    for (int i = 0; i < 3; ++i)
        ShowFrame(jpeg);
    const fs::path alarm = m_out / "rec" / "alarm.hxr";
    {
        auto* writer = new CRecordFileWriter(alarm.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(writer->Open(), 0);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(writer->WriteLiveFrame(jpeg.data(), uint32_t(jpeg.size()), 4, 1), 0);
        // The pointer is handed over under the writers' shared lock, the same lock RecordedFrames
        // and the exit hook take.
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        k.lp_AlarmRecordFile = writer;
    }
    ASSERT_EQ(HeaderOnDisk(manual).dw_FrameCount, 0u);
    ASSERT_EQ(HeaderOnDisk(alarm).dw_FrameCount, 0u);

    struct Exit {
        int code;
        uint32_t manualFrames, alarmFrames;
        bool writersGone;
    };
    std::vector<Exit> exits;
    // The hook stands in for the process exit. At that moment, under the writers' lock, it records
    // the exit code, each header's frame count on disk, and whether both writer pointers are
    // already cleared.
    SetExitProcessHook([&](int code) {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        exits.push_back({code, HeaderOnDisk(manual).dw_FrameCount, HeaderOnDisk(alarm).dw_FrameCount,
                         dlg->m_pRecordWriter == nullptr && k.lp_AlarmRecordFile == nullptr});
    });
    // close() delivers the window's close event.
    dlg->close(); // the window manager's close

    // Exactly one exit is taken, with code 0.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 0);
    // The headers now say 3 and 2: both recordings were closed, and their headers written, before
    // the exit.
    EXPECT_EQ(exits[0].manualFrames, 3u);
    EXPECT_EQ(exits[0].alarmFrames, 2u);
    EXPECT_TRUE(exits[0].writersGone);
    // The settings file is unchanged.
    EXPECT_EQ(ReadText(SettingFile()), settings);
    // The show-thread end event stays unsignalled, because the exit came first.
    EXPECT_EQ(hx::WaitFor(k.h_EndofShowImageEvent, 0), hx::WAIT_TIMED_OUT) << "no clean-up";

    // The file reopens whole for appending.
    CRecordFileWriter reopened(manual.string(), CRecordFileWriter::MODE_APPEND);
    // Reopened for appending, the file counts its 3 frames in both the writer and the header.
    ASSERT_EQ(reopened.Open(), 0);
    EXPECT_EQ(reopened.FramesWritten(), 3u);
    EXPECT_EQ(reopened.HeaderImage().dw_FrameCount, 3u);
}
