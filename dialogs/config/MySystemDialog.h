#pragma once
// The configuration sheet: a modal dialog of tab pages chosen by the device
// type, with its own EXIT, APPLY and REBOOT buttons. APPLY writes the edits of
// the pages that were shown into the kernel's image and sends the changed
// sections; see CConfigPage for what a page provides.
#include "dialogs/config/AccountPropertyPage.h"
#include "dialogs/config/AlarmPropertyPage.h"
#include "dialogs/config/CAlarmTriggerPage.h"
#include "dialogs/config/COnlineUserPage.h"
#include "dialogs/config/CPeripheralPage.h"
#include "dialogs/config/FTPPropertyPage.h"
#include "dialogs/config/MailPropertyPage.h"
#include "dialogs/config/NetworkConfigPage.h"
#include "dialogs/config/RecordPage.h"
#include "dialogs/config/ToolBoxPropertyPage.h"

#include "viewer/SysConfigSheet.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QKeyEvent;
class QPushButton;
class QTabWidget;

class MySystemDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDC_EXIT = 8000, IDC_APPLY = 8001, IDC_REBOOT = 8002 };
    // Results of the run: EXIT, REBOOT and a failed APPLY give 0, a completed
    // APPLY 3, the window's close and PressCancel 2. Esc does nothing: the
    // sheet ends only through its own buttons, the upgrade or its close.
    enum : int { RESULT_CLOSED = 0, RESULT_CANCEL = 2, RESULT_APPLIED = 3 };

    // Adds the pages of the kernel's b_DeviceType; `firstPage` is the index of
    // the page shown first.
    MySystemDialog(const std::string& caption, QWidget* parent = nullptr, int firstPage = 0);
    ~MySystemDialog() override;

    // OnInitDialog, then the modal run; returns the result above.
    int DoModal();
    // Builds the window, takes the snapshot, creates the first page. Tests call
    // it instead of DoModal and press the buttons themselves.
    bool OnInitDialog();

    // The three buttons together; each returns 1. GUI thread only: another
    // thread posts the call (hx::PostToUi).
    int DisableButtons();
    int EnableButtons();
    // The framework's hidden Cancel: ends the sheet with 2.
    void PressCancel();

    void OnClickOK();
    // The window's close: a running firmware upload is cancelled first, as its
    // Cancel button does, then the sheet ends with 2.
    void reject() override;
    void OnClickApply();
    void OnClickReboot();

    // The pages shown as tabs, in tab order.
    int GetPageCount() const { return int(m_pages.size()); }
    CConfigPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_iActivePage; }
    CConfigPage* GetActivePage() const { return GetPage(m_iActivePage); }
    // Makes the page current (creating it), as a click on its tab; false when
    // the current page refuses to be left or the page is not in the sheet.
    bool SetActivePage(int index);
    bool SetActivePage(CConfigPage* page);
    QPushButton* Button(int id) const;

    // The image as it was at initialisation; APPLY compares the pages with it.
    struct Snapshot {
        uint32_t dns = 0, netMask = 0, gateway = 0, deviceIP = 0; // first octet high
        uint16_t webPort = 0;
        std::string mailFrom, mailServer, mailPassword, mailUser;
        uint8_t verify = 0;
        uint16_t alarmDuration = 0;
        uint8_t postImageCount = 0, imageSize = 0, alarmTrigger = 0, alarmMethod = 0;
        uint16_t maxUsers = 0;
        std::string ftpServer, ftpPassword;
        uint16_t ftpPort = 0;
        std::string ftpUser, ftpDirectory;
        uint32_t baudRate1 = 0, baudRate2 = 0;
        uint8_t peripheralID1 = 0, peripheralID2 = 0;
        uint8_t model1 = 0, model2 = 0;
    };

    uint32_t m_bRebootNeeded = 0;
    Snapshot m_Snapshot;
    uint32_t m_bDeviceModelChanged = 0;
    QPushButton* m_btnExit = nullptr;
    int m_iButtonsHeld = 0; // pages that have disabled the three and not given them back
    QPushButton* m_btnApply = nullptr;
    QPushButton* m_btnReboot = nullptr;

    NetworkConfigPage m_NetworkPage{this};
    MailPropertyPage m_MailPage{this};
    FTPPropertyPage m_FtpPage{this};
    AccountPropertyPage m_AccountPage{this};
    CPeripheralPage m_PeripheralPage{this};
    ToolBoxPropertyPage m_ToolBoxPage{this};
    RecordPage m_RecordPage{this};
    AlarmPropertyPage m_AlarmPage{this};
    CAlarmTriggerPage m_AlarmTriggerPage{this};
    COnlineUserPage m_OnlineUserPage{this};

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TakeSnapshot();
    void OnTabChanged(int index);
    // UpdateData(true) of every created page; false, on the page of the bad field, at the first refusal.
    bool ValidatePages();
    // Makes page `index` current without asking the current one to leave.
    void ShowPage(int index);
    // A failed apply: the pending port and address changes end.
    static void EndPortChange(bool webPortAccepted);
    static bool SectionSentBefore(int failed, int section);
    // The logged-in account's new name and password, once the device took them.
    void TakeOwnAccount();

    std::vector<CConfigPage*> m_pages;
    QTabWidget* m_pTabs = nullptr;
    int m_iFirstPage = 0;
    int m_iActivePage = -1;
    bool m_bInitialised = false;
};

// The main window's run of the sheet: caption string 3027, page 0, the presets
// of `run` into the File Path and ToolBox pages, and after a result of 3 their
// values back; the result and the model flag always.
void RunSystemSheet(QWidget* parent, SysConfigSheetRun& run);
