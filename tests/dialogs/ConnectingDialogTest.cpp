/*
 * Tests the connecting dialog by driving its animation and timeout timers, the login-finished
 * event and its Cancel button against the fixture's kernel object. SetUp swaps the process exit
 * for a hook that records each exit code and whether the alarm recording was already closed at
 * that moment. It also swaps the manual-recording closer for a flag, and TearDown removes both
 * hooks. Program time runs through hx::Clock, either scaled or stepped by hand, so the
 * twenty-second timeout passes in a fraction of real time.
 */
#include "DialogFixture.h"

#include "core/ImmediateExit.h"
#include "core/RecordWriterBase.h"
#include "dialogs/ConnectingDialog.h"
#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <vector>

namespace
{

// Notes how it ended: deleting it is closing the file.
class FakeWriter : public CRecordFileWriterBase
{
public:
    // The flag belongs to the test and must outlive the writer, since the destructor writes
    // through it.
    explicit FakeWriter(bool* closed) : m_closed(closed) {}
    ~FakeWriter() override { *m_closed = true; }

private:
    bool* m_closed;
};

class ConnectingDialogTest : public hxtest::DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // The hook runs in place of ending the process, so the test goes on after the dialog
        // exits; it notes whether, at that moment, the alarm writer pointer was already null and
        // the fake writer destroyed.
        SetExitProcessHook([this](int code) {
            exits.push_back(code);
            alarmWriterGoneAtExit = Kernel().lp_AlarmRecordFile == nullptr && alarmClosed;
        });
        SetManualRecordingCloser([this] { manualClosed = true; });
    }
    void TearDown() override
    {
        // Cleared here because both lambdas capture this, and a hook left set would call into a
        // destroyed fixture.
        SetExitProcessHook(nullptr);
        SetManualRecordingCloser(nullptr);
        DialogFixture::TearDown();
    }

    static QString Label(const CConnectingDialog& d)
    {
        return hx::DialogControl<QLabel>(&d, CConnectingDialog::IDC_LABEL)->text();
    }

    std::vector<int> exits;
    bool alarmClosed = false;
    bool manualClosed = false;
    bool alarmWriterGoneAtExit = false;
};

} // namespace

TEST_F(ConnectingDialogTest, LabelCountsElevenDotsThenOneAndTheCountGoesOnInTheNextDialog)
{
    // The count is read from the class, not assumed, because it carries over from dialogs shown
    // earlier.
    int expected = CConnectingDialog::DotCounter();
    auto next = [&expected] {
        const int shown = expected;
        // After 10 comes 11 and after 11 comes 1: from a start of 1 the first dialog's fourteen
        // ticks show 1 to 11 dots then 1, 2, 3, and the second dialog must go on with 4.
        expected = expected > 10 ? 1 : expected + 1;
        return QStringLiteral("Connecting") + QString(shown, QLatin1Char('.'));
    };
    {
        CConnectingDialog first;
        ASSERT_TRUE(first.OnInitDialog());
        for (int tick = 0; tick < 14; ++tick)
            EXPECT_EQ((first.OnTimer(CConnectingDialog::TIMER_ANIMATE), Label(first)), next());
    }
    CConnectingDialog second;
    ASSERT_TRUE(second.OnInitDialog());
    for (int tick = 0; tick < 12; ++tick)
        EXPECT_EQ((second.OnTimer(CConnectingDialog::TIMER_ANIMATE), Label(second)), next());
}

TEST_F(ConnectingDialogTest, LoginEventAlreadySetClosesTheDialogOnTheFirstTick)
{
    // Set before the dialog exists, so the first tick already finds the login done; scale 20 makes
    // program time run twenty times faster.
    Kernel().h_FinishLoginEvent->Set();
    hx::Clock::SetScale(20);
    CConnectingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.m_bLoginFinished, 1);
    // Both timers must be stopped when the dialog ends, not only the one that fired.
    EXPECT_FALSE(dialog.TimerActive(CConnectingDialog::TIMER_ANIMATE));
    EXPECT_FALSE(dialog.TimerActive(CConnectingDialog::TIMER_TIMEOUT));
    EXPECT_FALSE(Label(dialog).isEmpty()); // one tick, one label
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(ConnectingDialogTest, LoginEndingLaterClosesTheDialog)
{
    // Real time, with a step of program time after each tick seen: the login
    // ends after the second tick, and the 20 s timeout stays as far away as
    // a hang, however late the ticks come on a busy machine.
    CConnectingDialog dialog;
    QString last;
    int ticks = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = Label(dialog);
        // ticks starts at -1, so the first poll only records the label.
        if (ticks >= 0 && now == last) return; // the stepped tick has not come yet
        last = now;
        if (++ticks == 2) Kernel().h_FinishLoginEvent->Set();
        // Each step lets exactly one more animation tick fall due, so program time never runs
        // ahead to the timeout.
        hx::Clock::Step(CConnectingDialog::kAnimateMs);
    });
    watch.start(1);
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.m_bLoginFinished, 1);
    EXPECT_TRUE(exits.empty());
}

TEST_F(ConnectingDialogTest, TwentySecondsWithoutLoginShowMessageWithBothTimersStoppedThenEnd)
{
    // A real box, so that its own event loop would run any timer left going.
    ShowRealBoxes();
    // Stands in for the open alarm recording; its destruction sets alarmClosed.
    Kernel().lp_AlarmRecordFile = new FakeWriter(&alarmClosed);
    hx::Clock::SetScale(1000);

    CConnectingDialog dialog;
    int boxes = 0;
    bool timersStopped = false;
    QString labelAtBox, labelAtClose;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The property marks the box so it is counted and handled once, though the watch keeps
        // polling while it is up.
        if (!box || box->property("hxtest_seen").toBool()) return;
        box->setProperty("hxtest_seen", true);
        ++boxes;
        EXPECT_EQ(box->text(), "Cann't detect server!!");
        timersStopped = !dialog.TimerActive(CConnectingDialog::TIMER_ANIMATE) &&
                        !dialog.TimerActive(CConnectingDialog::TIMER_TIMEOUT);
        labelAtBox = Label(dialog);
        // Many seconds of program time pass while the box is up.
        QTimer::singleShot(100, box, [&, box] {
            labelAtClose = Label(dialog);
            box->accept();
        });
    });
    watch.start(2);
    dialog.DoModal();

    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(timersStopped);
    EXPECT_EQ(labelAtClose, labelAtBox);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(alarmWriterGoneAtExit);
    EXPECT_TRUE(manualClosed);
}

TEST_F(ConnectingDialogTest, CancelClosesBothRecordingsAndEndsAtOnceWithoutMessage)
{
    Kernel().lp_AlarmRecordFile = new FakeWriter(&alarmClosed);
    CConnectingDialog dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    // The click is delivered at once, so exit, both closings and the absence of a message are
    // checked straight after it.
    QTest::mouseClick(hx::DialogControl<QAbstractButton>(&dialog, CConnectingDialog::IDC_CANCEL),
                      Qt::LeftButton);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(alarmWriterGoneAtExit);
    EXPECT_TRUE(manualClosed);
    EXPECT_TRUE(MessageIds().empty());
}
