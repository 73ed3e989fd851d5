/*
 * Tests the message box layer and the bridge that runs work on the GUI thread. Each fixture test
 * starts the Qt application and loads a numbered string table, so ShowMessage can turn an id into
 * text. Worker threads raise boxes or call CallOnUi while the test thread waits with
 * WaitServingUi, which keeps serving their requests. A BoxWatcher polls for the modal box, records
 * what it shows and answers it from inside the box's own event loop. A MessageRecorder, while it
 * lives, takes boxes in place of showing them, which lets tests read ids and texts directly.
 */
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/UiBridge.h"

#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{

// The table that maps message numbers such as 4056 to their texts.
const QString kMessages = QStringLiteral(HX_SOURCE_DIR "/tests/data/strings/messages.txt");
constexpr uint32_t kBound = 10000; // a bound against hanging, never a measured time

// Runs `fn` on a worker and waits for it to end while serving the GUI.
void RunOnWorkerServing(std::function<void()> fn)
{
    hx::Event ended(true, false);
    hx::ThreadHandle w = hx::Worker::Start([&] {
        fn();
        ended.Set();
    });
    ASSERT_TRUE(w);
    // WaitServingUi keeps the GUI thread handling the worker's calls to the UI; a plain wait would
    // leave them queued until the bound ran out.
    EXPECT_EQ(hx::WaitServingUi(ended, kBound), hx::WAIT_SIGNALLED);
    // fn has already returned here, so this only waits for the thread to finish.
    hx::StopThread(w, kBound);
}

TEST(MessageBoxDeathTest, WithoutApplicationTextGoesToStderrAndCallsAreRefused)
{
    // The threadsafe style runs the child as a fresh run of the test binary, so no QApplication
    // exists in it and the box's text falls back to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no application, CallOnUi refuses and does not run its function, the posted call never
    // runs before exit, and ShowMessageText still answers IDOK.
    EXPECT_EXIT(
        {
            bool ran = false;
            bool ok = !hx::IsUiThread() && !hx::CallOnUi([&] { ran = true; }) && !ran &&
                      hx::ShowMessageText("No window to show this") == hx::IDOK;
            hx::PostToUi([&] { ran = true; });
            std::exit(ok && !ran ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Halvex: No window to show this");
}

class MessageBoxes : public ::testing::Test
{
protected:
    // QtApp is called before loading the table, so the application exists before any test raises a
    // box.
    void SetUp() override
    {
        hxtest::QtApp();
        ASSERT_TRUE(hx::LoadStringTableFrom(kMessages));
    }
    // An empty path resets the string table for the tests that follow.
    void TearDown() override { hx::LoadStringTableFrom(QString()); }
};

// Entries keep the id (0 for a plain text), the looked-up text and whether the box came from the
// GUI thread, in the order the boxes were raised.
TEST_F(MessageBoxes, RecorderTakesBoxesOfEveryThread)
{
    hx::MessageRecorder outer;
    EXPECT_EQ(hx::ShowMessage(4056), hx::IDOK);
    RunOnWorkerServing([] {
        EXPECT_EQ(hx::ShowMessage(4081), hx::IDOK);
        EXPECT_EQ(hx::ShowMessageText("Create process is failed"), hx::IDOK);
    });
    const auto entries = outer.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, 4056u);
    EXPECT_EQ(entries[0].text, "Read DeskTop Path Error!!");
    EXPECT_TRUE(entries[0].onUiThread);
    EXPECT_EQ(entries[1].id, 4081u);
    EXPECT_EQ(entries[1].text, "Username or password is not correct");
    EXPECT_FALSE(entries[1].onUiThread);
    EXPECT_EQ(entries[2].id, 0u);
    EXPECT_EQ(entries[2].text, "Create process is failed");
    EXPECT_FALSE(entries[2].onUiThread);

    // While the inner recorder lives it takes the boxes, and once it ends they go to the outer one
    // again.
    outer.Clear();
    {
        hx::MessageRecorder inner;
        hx::ShowMessage(4070);
        EXPECT_EQ(inner.Ids(), std::vector<uint32_t>{4070});
        EXPECT_EQ(inner.Texts(), std::vector<std::string>{"Too many users !!"});
    }
    hx::ShowMessage(4082);
    EXPECT_EQ(outer.Ids(), std::vector<uint32_t>{4082});
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{""}); // a number the table lacks
}

TEST_F(MessageBoxes, CallOnUiRunsOnTheGuiThreadAndPostingIsAlwaysQueued)
{
    bool inline_ = false;
    // On the GUI thread CallOnUi runs its function at once, before returning.
    EXPECT_TRUE(hx::CallOnUi([&] { inline_ = hx::IsUiThread(); }));
    EXPECT_TRUE(inline_);

    int posted = 0;
    // Even from the GUI thread a posted call waits for the event loop, so posted is still 0 right
    // after.
    hx::PostToUi([&] { ++posted; });
    EXPECT_EQ(posted, 0);

    std::atomic<bool> result{false}, ranOnUi{false};
    RunOnWorkerServing([&] { result = hx::CallOnUi([&] { ranOnUi = hx::IsUiThread(); }); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(posted, 1); // served by the same wait
}

TEST_F(MessageBoxes, StopEndsAWorkersCallWhileTheGuiThreadIsBusy)
{
    // The flag is shared so the queued lambda still points at live storage if it is ever run after
    // this test ends.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> result{-1};
    hx::Event calling(true, false);
    hx::ThreadHandle w = hx::Worker::Start([&, ran] {
        calling.Set();
        result = hx::CallOnUi([ran] { *ran = true; }) ? 1 : 0;
    });
    ASSERT_TRUE(w);
    ASSERT_EQ(hx::WaitFor(calling, kBound), hx::WAIT_SIGNALLED);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // lets it reach its wait
    // With a timeout of 0 the worker's pending CallOnUi has to give up on the stop request, since
    // nothing serves it; it returns false, so result becomes 0.
    hx::StopThread(w, 0); // the GUI thread serves nothing while it joins
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*ran); // the call that never began is dropped
}

// Answers the next modal message box from inside its own event loop.
class BoxWatcher
{
public:
    explicit BoxWatcher(std::function<void(QMessageBox*)> onBox) : m_onBox(std::move(onBox))
    {
        // A modal box runs its own event loop, so this 5 ms timer fires inside it; the fields are
        // copied before m_onBox runs because a click closes the box.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Stopping first makes the watcher answer only the first box it sees.
                m_timer.stop();
                title = box->windowTitle();
                geometry = box->geometry();
                text = box->text();
                plain = box->textFormat() == Qt::PlainText;
                buttons = box->buttons().size();
                m_onBox(box);
            }
        });
        m_timer.start(5);
    }
    // Filled in from the box once it appears; they stay empty or zero if no box showed up.
    QString title, text;
    QRect geometry;
    bool plain = false;
    qsizetype buttons = 0;

private:
    QTimer m_timer;
    std::function<void(QMessageBox*)> m_onBox;
};

TEST_F(MessageBoxes, ShowsModalOkBoxTitledHalvex)
{
    // Clicking OK closes the box, so ShowMessage returns and the watcher's fields can be read.
    BoxWatcher watcher([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(hx::ShowMessage(4056), hx::IDOK);
    EXPECT_EQ(watcher.title, QStringLiteral("Halvex"));
    EXPECT_EQ(watcher.text, QStringLiteral("Read DeskTop Path Error!!"));
    EXPECT_EQ(watcher.buttons, 1);
}

TEST_F(MessageBoxes, ABoxIsCentredOnTheWindowThatRaisedItAndHasRoomForItsCaption)
{
    struct Case {
        const char* what;
        bool modalOwner; // a modal dialog as the search; else a window as the main window
        bool fromWorker;
    };
    const Case cases[] = {
        {.what = "modal dialog", .modalOwner = true, .fromWorker = false},
        {.what = "modal dialog, from its worker", .modalOwner = true, .fromWorker = true},
        {.what = "window", .modalOwner = false, .fromWorker = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> owner =
            c.modalOwner ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        owner->setWindowModality(c.modalOwner ? Qt::ApplicationModal : Qt::NonModal);
        // The owner is placed away from the screen's middle so that a box centred on the screen
        // fails the check.
        owner->setGeometry(40, 60, 420, 300); // away from the middle of the screen
        owner->show();
        // A dialog over it has just closed, as the confirmation before an APPLY's answer.
        {
            QDialog over;
            over.setModal(true);
            over.show();
            QCoreApplication::processEvents();
            over.hide();
        }
        BoxWatcher watcher([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
        if (c.fromWorker)
            RunOnWorkerServing([] { hx::ShowMessageText("Login error !!"); });
        else
            hx::ShowMessageText("Login error !!");
        ASSERT_EQ(watcher.text, QStringLiteral("Login error !!"));
        // A distance of 2 pixels allows for rounding when the box's size is halved.
        EXPECT_LE((watcher.geometry.center() - owner->geometry().center()).manhattanLength(), 2)
            << "box " << watcher.geometry.x() << "," << watcher.geometry.y();
        // The caption with the frame's icon and three buttons beside it.
        const QFontMetrics caption(QApplication::font("QMdiSubWindowTitleBar"));
        // The box must be wide enough for the title plus four squares of the caption's height plus
        // 10: one for the icon and one for each of the three buttons.
        EXPECT_GE(watcher.geometry.width(),
                  caption.horizontalAdvance(watcher.title) + 4 * (caption.height() + 10));
    }
}

// A stop requested while the worker's box is up closes the box, and ShowMessageText then returns 0
// rather than IDOK.
TEST_F(MessageBoxes, WorkersBoxClosesWhenItsStopIsRequested)
{
    std::atomic<int> result{-1};
    hx::Event ended(true, false);
    hx::ThreadHandle w = hx::Worker::Start([&] {
        result = hx::ShowMessageText("<b>worker</b> box");
        ended.Set();
    });
    ASSERT_TRUE(w);
    BoxWatcher watcher([&](QMessageBox*) { w->RequestStop(); });
    EXPECT_EQ(hx::WaitServingUi(ended, kBound), hx::WAIT_SIGNALLED);
    EXPECT_EQ(watcher.text, QStringLiteral("<b>worker</b> box"));
    // The text is shown as plain text, so "<b>" appears literally and is not taken as markup.
    EXPECT_TRUE(watcher.plain);
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    hx::StopThread(w, kBound);
}

// A question has two buttons; OK gives IDOK, Cancel gives IDCANCEL, and a question left unanswered
// past its timeout (200 ms here) also ends as IDCANCEL.
TEST_F(MessageBoxes, WorkersQuestionIsAnsweredOrLapsesAsCancel)
{
    struct Case {
        const char* what;
        QMessageBox::StandardButton click; // NoButton: nobody answers
        uint32_t timeoutMs;
        int result;
    };
    const Case cases[] = {
        {.what = "OK", .click = QMessageBox::Ok, .timeoutMs = 60000, .result = hx::IDOK},
        {.what = "Cancel", .click = QMessageBox::Cancel, .timeoutMs = 60000, .result = hx::IDCANCEL},
        {.what = "no answer", .click = QMessageBox::NoButton, .timeoutMs = 200, .result = hx::IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> result{-1};
        hx::Event ended(true, false);
        hx::ThreadHandle w = hx::Worker::Start([&] {
            result = hx::AskMessageText("take the call?", c.timeoutMs);
            ended.Set();
        });
        ASSERT_TRUE(w);
        BoxWatcher watcher([&](QMessageBox* box) {
            // For NoButton the box is left alone so that the timeout closes it.
            if (c.click != QMessageBox::NoButton) box->button(c.click)->click();
        });
        EXPECT_EQ(hx::WaitServingUi(ended, kBound), hx::WAIT_SIGNALLED);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(watcher.text, QStringLiteral("take the call?"));
        EXPECT_EQ(watcher.buttons, 2);
        QCoreApplication::processEvents();
        // After each case the box must be closed, or the next case's watcher would find the old
        // one.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the question is gone";
        hx::StopThread(w, kBound);
    }

    // A recorder answers as it is told.
    hx::MessageRecorder recorder;
    // With a recorder no box is shown, so the 10 ms timeout plays no part; the recorder answers
    // IDOK until SetAnswer changes it.
    EXPECT_EQ(hx::AskMessageText("first", 10), hx::IDOK);
    recorder.SetAnswer(hx::IDCANCEL);
    EXPECT_EQ(hx::AskMessageText("second", 10), hx::IDCANCEL);
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"first", "second"}));
}

} // namespace
