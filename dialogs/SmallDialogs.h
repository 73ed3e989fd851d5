#pragma once
// Two small modal dialogs of the main window: the choice of the pan-tilt-zoom
// unit to control on the current channel, and the About box.
#include <QDialog>

#include <string>

class QLineEdit;

class CSelectPTZDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 290 };
    enum : int { IDC_NUMBER = 1040, IDC_ESC = 1068, IDC_OK = 1, IDC_CANCEL = 2 };
    // Results: OK with the typed number in m_nPtzNumber, CANCEL, or ESC (leave
    // pan-tilt-zoom control on the channel).
    enum : int { ID_OK = 1, ID_CANCEL = 2, ID_ESC = 20 };

    explicit CSelectPTZDialog(QWidget* parent = nullptr);
    ~CSelectPTZDialog() override;

    int DoModal();

    // Builds the controls from the template; without pan-tilt-zoom control on
    // the current channel only OK and CANCEL show, CANCEL in ESC's place.
    bool OnInitDialog();
    // Takes the number; a text that is no number keeps the dialog open.
    void OnOK();
    void OnCancel();
    void OnEscButton();
    // The tool tip text of a control: only ESC has one.
    bool OnToolTipNeedText(const QWidget* tool, std::string& text) const;

    // Esc and the close button are CANCEL.
    void reject() override;

    int m_nPtzNumber = 0;
    QWidget* m_hEscButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bInitialised = false;
    QLineEdit* m_pNumberEdit = nullptr;
};

class CAboutDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 100 };

    explicit CAboutDialog(QWidget* parent = nullptr);
    ~CAboutDialog() override;

    int DoModal();
    bool OnInitDialog();

private:
    bool m_bInitialised = false;
};
