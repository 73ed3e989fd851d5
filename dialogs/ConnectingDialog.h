#pragma once
// The connecting dialog: shown while the login thread makes its exchange. It
// closes itself once the login has ended, or ends the whole program after 20
// seconds without an answer or on its Cancel button.
#include <QDialog>

#include <cstdint>

class QLabel;
class QTimer;

class CConnectingDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 156 };
    enum : int { IDC_EMPTY_TEXT = 1002, IDC_LABEL = 1092, IDC_CANCEL = 1197 };
    enum : uint32_t { TIMER_ANIMATE = 1037, TIMER_TIMEOUT = 1038 };
    static constexpr uint32_t kAnimateMs = 100;
    static constexpr uint32_t kTimeoutMs = 20000;
    static constexpr uint32_t kLoginPollMs = 10;

    explicit CConnectingDialog(QWidget* parent = nullptr);
    ~CConnectingDialog() override;

    // The ordinary modal run; ends with 0 once the login has ended.
    int DoModal();

    // Builds the controls from the template and starts both timers. DoModal
    // calls it; tests may call it and drive OnTimer themselves.
    bool OnInitDialog();
    // 1037: the next dot of the label, then a short look for the login's end;
    // 1038: message 4008 and the end of the process.
    void OnTimer(uint32_t nIDEvent);
    // Ends the process at once.
    void OnCancelButton();

    int m_bLoginFinished = 0;

    // The dot count the next animation tick shows (1 to 11), shared by every
    // connecting dialog of the run.
    static int DotCounter();
    bool TimerActive(uint32_t nIDEvent) const;

    // Esc closes the dialog as any dialog's Esc does; the process goes on and
    // the login loop stops a login still running.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Timers in program time, so that a scaled clock runs them faster.
    struct ProgramTimer {
        uint32_t id;
        uint32_t intervalMs;
        uint64_t dueMs;
        bool active;
    };
    void SetTimer(uint32_t id, uint32_t ms);
    void KillTimer(uint32_t id);
    void RunDueTimers();

    bool m_bInitialised = false;
    QLabel* m_pLabel = nullptr;
    QTimer* m_pPump = nullptr;
    ProgramTimer m_timers[2] = {};
};
