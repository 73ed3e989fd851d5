/*
 * Builds the system configuration sheet: a row of tabs holding the pages that suit the device
 * type, with Exit, Apply and Reboot buttons below them. Pages are created lazily the first time
 * their tab is shown, and only created pages are validated and read by Apply. Opening the sheet
 * snapshots the kernel's system configuration image. Apply pulls each created page's fields,
 * writes only values that differ from the snapshot into the image, marks their sections and sends
 * the marked ones in kSendOrder, then reboots the device when the network or web port changed.
 * Port and server address changes are held pending in globals and committed only when the whole
 * apply succeeds.
 */
#include "dialogs/config/MySystemDialog.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/MessageIds.h"
#include "devlink/ConfigUpload.h"
#include "devlink/DeviceProtocol.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>

namespace
{

// The page area every page template fits, in pixels before scaling.
constexpr int kPageWidth = 400;
constexpr int kPageHeight = 300;
// The band below the pages that holds the three buttons.
constexpr int kButtonBand = 35;

// Falls back to 1.0 when there is no kernel.
float DpiScale()
{
    const CAppKernelObject* k = g_lpAppKernelObject;
    return k ? k->fl_DpiScale : 1.0f;
}

} // namespace

// m_pages fixes the tab order, so a page's index here is its tab index. A video server gets nine
// pages, an MPEG-2 DVR eight (the alarm trigger page in front, with no network or peripheral
// page), and any other type seven. Without a kernel the sheet is built as for a video server.
MySystemDialog::MySystemDialog(const std::string& caption, QWidget* parent, int firstPage)
    : QDialog(parent), m_iFirstPage(firstPage)
{
    setWindowTitle(hx::ToQString(caption));
    const CAppKernelObject* k = g_lpAppKernelObject;
    const uint8_t type = k ? k->b_DeviceType : DeviceType::VideoServer;
    if (type == DeviceType::VideoServer)
        m_pages = {&m_NetworkPage, &m_MailPage,       &m_FtpPage,        &m_RecordPage, &m_AccountPage,
                   &m_ToolBoxPage, &m_PeripheralPage, &m_OnlineUserPage, &m_AlarmPage};
    else if (type == DeviceType::Mpeg2Dvr)
        m_pages = {&m_AlarmTriggerPage, &m_MailPage,    &m_FtpPage,        &m_RecordPage,
                   &m_AccountPage,      &m_ToolBoxPage, &m_OnlineUserPage, &m_AlarmPage};
    else
        m_pages = {&m_MailPage,    &m_FtpPage,        &m_RecordPage, &m_AccountPage,
                   &m_ToolBoxPage, &m_OnlineUserPage, &m_AlarmPage};
}

MySystemDialog::~MySystemDialog()
{
    // The pages are members: take them out of the tabs before Qt deletes its children.
    if (m_pTabs) {
        // Blocked so that removing tabs does not run OnTabChanged while the sheet is being
        // destroyed.
        QSignalBlocker block(m_pTabs);
        while (m_pTabs->count() > 0)
            m_pTabs->removeTab(0);
    }
    // Without a parent, Qt's child deletion leaves the member pages alone; the members are
    // destroyed with the sheet.
    for (CConfigPage* page : m_pages)
        page->setParent(nullptr);
}

// Returns -1 when init fails; otherwise it returns the code the sheet was ended with through done.
int MySystemDialog::DoModal()
{
    if (!OnInitDialog()) return -1;
    return exec();
}

bool MySystemDialog::OnInitDialog()
{
    // A second call keeps the tabs and buttons already built.
    if (m_bInitialised) return true;
    m_bInitialised = true;
    const float s = DpiScale();
    // Example: at scale 1.5 the page area is 600 by 450 pixels.
    const int pageWidth = int(kPageWidth * s), pageHeight = int(kPageHeight * s);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("tabs"));
    for (CConfigPage* page : m_pages) {
        page->setMinimumSize(pageWidth, pageHeight);
        // Only the first page is created below; each of the others is created on its first visit
        // in OnTabChanged, and stays uncreated, and out of Apply, if it is never shown.
        m_pTabs->addTab(page, page->TabText());
    }
    // Every tab in one row, as wide as the row needs; the pages below it.
    m_pTabs->setUsesScrollButtons(false);
    m_pTabs->tabBar()->setExpanding(false);
    const QSize bar = m_pTabs->tabBar()->sizeHint();
    const int frame = m_pTabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
    // The tabs are as wide as the wider of the page area and the tab row, plus a frame on each
    // side. Example: a 520-pixel row, a 400-pixel page and a frame of 3 give 526.
    const int tabsWidth = std::max(pageWidth, bar.width()) + 2 * frame;
    const int tabsHeight = bar.height() + pageHeight + 2 * frame;
    m_pTabs->setGeometry(int(5 * s), int(5 * s), tabsWidth, tabsHeight);
    const int h = m_pTabs->geometry().bottom() + 1 + int(kButtonBand * s);
    // The sheet is at least 370 pixels wide (scaled), with a 5-pixel margin right of the tabs.
    setFixedSize(std::max(m_pTabs->geometry().right() + 1 + int(5 * s), int(370 * s)), h);

    // Taken before any page is shown, so the snapshot holds the stored values that Apply compares
    // the pages against.
    TakeSnapshot();

    // Each term truncated on its own before they are added.
    const int top = int(h - 27 * s), height = int(22 * s);
    // An empty string resource falls back to the given English text. With auto-default off,
    // focusing a button does not make it the default button.
    auto make = [&](int id, uint32_t textId, const char* fallback, int left, int width) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::number(id));
        const std::string text = hx::LoadString(textId);
        b->setText(hx::ToQString(text.empty() ? fallback : text));
        b->setGeometry(left, top, width, height);
        b->setAutoDefault(false);
        b->show();
        return b;
    };
    // Exit closes through OnClickOK without applying anything.
    m_btnExit = make(IDC_EXIT, 8000, "EXIT", int(10 * s), int(70 * s));
    m_btnApply = make(IDC_APPLY, 8001, "APPLY", int(140 * s), int(80 * s));
    m_btnReboot = make(IDC_REBOOT, 8002, "REBOOT", int(277 * s), int(80 * s));
    connect(m_btnExit, &QPushButton::clicked, this, &MySystemDialog::OnClickOK);
    connect(m_btnApply, &QPushButton::clicked, this, &MySystemDialog::OnClickApply);
    connect(m_btnReboot, &QPushButton::clicked, this, &MySystemDialog::OnClickReboot);

    // No close box: the sheet ends through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // An out-of-range first page falls back to the first tab.
    const int first = m_iFirstPage >= 0 && m_iFirstPage < GetPageCount() ? m_iFirstPage : 0;
    {
        QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(first);
    }
    m_iActivePage = first;
    // The first page is created and activated here because the tab change that would otherwise do
    // it was blocked.
    if (CConfigPage* page = GetPage(first)) {
        page->CreatePage();
        page->OnSetActive();
    }
    connect(m_pTabs, &QTabWidget::currentChanged, this, &MySystemDialog::OnTabChanged);
    return true;
}

// Any index outside the list, including -1, gives null.
CConfigPage* MySystemDialog::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[size_t(index)] : nullptr;
}

// Returns whether the switch took effect: when the leaving page's OnKillActive refuses,
// OnTabChanged puts the old tab back, m_iActivePage is unchanged and the result is false.
bool MySystemDialog::SetActivePage(int index)
{
    if (!GetPage(index) || !m_pTabs) return false;
    if (index == m_iActivePage) return true;
    m_pTabs->setCurrentIndex(index);
    return m_iActivePage == index;
}

// Returns false for a page that is not in this device type's list.
bool MySystemDialog::SetActivePage(CConfigPage* page)
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[size_t(i)] == page) return SetActivePage(i);
    return false;
}

void MySystemDialog::OnTabChanged(int index)
{
    CConfigPage* leaving = GetPage(m_iActivePage);
    // Re-selecting the current tab skips the leaving page's check.
    if (leaving && index != m_iActivePage && !leaving->OnKillActive()) {
        QSignalBlocker block(m_pTabs);
        // Restored under a blocker so that putting the old tab back does not re-enter this
        // handler.
        m_pTabs->setCurrentIndex(m_iActivePage);
        return;
    }
    m_iActivePage = index;
    if (CConfigPage* page = GetPage(index)) {
        page->CreatePage();
        page->OnSetActive();
    }
}

// Any other id gives null.
QPushButton* MySystemDialog::Button(int id) const
{
    switch (id) {
    case IDC_EXIT:
        return m_btnExit;
    case IDC_APPLY:
        return m_btnApply;
    case IDC_REBOOT:
        return m_btnReboot;
    default:
        return nullptr;
    }
}

// Holds nest. Example: two holders disable, so the count is 2; the first EnableButtons drops it to
// 1 and the buttons stay off, and the second drops it to 0 and turns them on. Extra enables stop
// at 0. Both calls always return 1.
int MySystemDialog::DisableButtons()
{
    ++m_iButtonsHeld;
    for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot})
        if (b) b->setEnabled(false);
    return 1;
}

int MySystemDialog::EnableButtons()
{
    // Each page that took them (the account row, an upload) gives them back:
    // they come back with the last.
    if (m_iButtonsHeld > 0) --m_iButtonsHeld;
    if (m_iButtonsHeld > 0) return 1;
    for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot})
        if (b) b->setEnabled(true);
    return 1;
}

void MySystemDialog::PressCancel()
{
    // Ends the sheet without the firmware upload step that reject takes.
    done(RESULT_CANCEL);
}

void MySystemDialog::reject()
{
    // The device gets the cancel chunk as the upload's last word, never a cut-off upload.
    if (m_ToolBoxPage.IsCreated() && m_ToolBoxPage.m_bUpgradeState == 1)
        m_ToolBoxPage.OnFindFirmwareFileButton();
    done(RESULT_CANCEL);
}

// Esc would otherwise reach QDialog's handling and reject the sheet. With the close box also
// removed, only the sheet's own buttons end it.
void MySystemDialog::keyPressEvent(QKeyEvent* event)
{
    // One stray Esc must not throw away every unapplied edit, nor hide a running upload.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MySystemDialog::OnClickOK()
{
    done(RESULT_CLOSED);
}

namespace
{

// Command 8 with a cleared payload: 1 when the device took it.
int SendReboot()
{
    // Value-initialised, so every byte of the request is zero.
    DeviceRequest request{};
    return SendCommand(CMD_REBOOT, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr, nullptr, 5,
                       5, 0, 0);
}

// Maps a baud rate choice index to a rate; example: choice 4 gives 38400. Any choice outside 0 to
// 6 gives 2400.
uint32_t BaudRateOfChoice(int choice)
{
    static constexpr uint32_t kRates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return choice >= 0 && choice < 7 ? kRates[choice] : 2400;
}

std::string Dotted(uint32_t a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(a >> 24 & 0xFF), int(a >> 16 & 0xFF),
                  int(a >> 8 & 0xFF), int(a & 0xFF));
    return text;
}

// A page's text, the text the sheet opened with, and its field in the image.
struct PageText {
    // Both members are references, so a PageText is used only while the page and the snapshot it
    // refers to exist.
    const std::string& text;
    const std::string& old;
    // at is the field's offset in the image, and size is the whole field; the pages limit text to
    // size - 1 characters.
    size_t at, size;
};

// The order the sections go out in.
constexpr int kSendOrder[] = {SysCfgSection_Network,      SysCfgSection_Dns,       SysCfgSection_Mail,
                              SysCfgSection_Ftp,          SysCfgSection_Accounts,  SysCfgSection_WebPort,
                              SysCfgSection_AlarmTrigger, SysCfgSection_Peripheral};

} // namespace

// A failed reboot leaves the sheet open.
void MySystemDialog::OnClickReboot()
{
    if (SendReboot()) {
        done(RESULT_CLOSED);
        return;
    }
    hx::ShowMessage(Msg::RebootFailed);
}

// UpdateData(true) moves each created page's fields into its members; Apply reads those members,
// so this must run first. The first page that fails is brought forward and the walk stops.
bool MySystemDialog::ValidatePages()
{
    for (int i = 0; i < GetPageCount(); ++i) {
        CConfigPage* page = m_pages[size_t(i)];
        if (!page->IsCreated()) continue;
        bool good = page->UpdateData(true);
        // APPLY narrows the IDs to a byte: a larger one is refused here, whatever the page let through.
        if (good && page == &m_PeripheralPage)
            good = CConfigPage::CheckIntRange(m_PeripheralPage.m_iPeripheralID1, 0, 255) &&
                   CConfigPage::CheckIntRange(m_PeripheralPage.m_iPeripheralID2, 0, 255);
        if (good && page == &m_NetworkPage) {
            // The box comes over the page of the field, whichever page is current.
            uint32_t messageId = 0;
            if (CIPAddressCtrl* bad =
                    m_NetworkPage.BadAddress(m_Snapshot.deviceIP, m_Snapshot.netMask, messageId)) {
                ShowPage(i);
                m_NetworkPage.RefuseAddress(*bad, messageId);
                good = false;
            }
        }
        if (!good) {
            ShowPage(i);
            return false;
        }
    }
    return true;
}

// Switches tabs without OnKillActive or OnSetActive, so the leaving page cannot refuse and the
// page shown must already be created.
void MySystemDialog::ShowPage(int index)
{
    if (!m_pTabs || index == m_iActivePage) return;
    QSignalBlocker block(m_pTabs);
    m_pTabs->setCurrentIndex(index);
    m_iActivePage = index;
}

// Validation happens before anything is written, so a refused page leaves the image untouched.
// Each block below changes only the image and the kernel's fields, and the sections are sent
// afterwards.
void MySystemDialog::OnClickApply()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // A bad field anywhere: its message is shown, nothing is sent, the sheet stays.
    if (!ValidatePages()) return;

    SystemConfig& image = k->m_SystemConfig;
    Snapshot& snap = m_Snapshot;
    // Indexed directly by section value, so each block marks the sections it touched.
    bool marked[kSysCfgSectionCount + 1] = {};

    if (m_NetworkPage.IsCreated()) {
        const NetworkConfigPage& p = m_NetworkPage;
        // The page's port is narrowed to 16 bits here.
        const uint16_t webPort = static_cast<uint16_t>(p.m_iWeb_Port);
        image.SetU16(SysCfg::kWebPort, webPort);
        const uint32_t ip = p.m_ctrlIPAddress.Address(), gateway = p.m_ctrlGateway.Address();
        const uint32_t mask = p.m_ctrlNetMask.Address(), dns = p.m_ctrlDNS.Address();
        image.SetIPv4(SysCfg::kDeviceIP, ip);
        image.SetIPv4(SysCfg::kGateway, gateway);
        image.SetIPv4(SysCfg::kSubnetMask, mask);
        image.SetIPv4(SysCfg::kDns, dns);
        // Read back from the image, so the pending server name is the address exactly as stored.
        const std::string dotted = Dotted(image.IPv4(SysCfg::kDeviceIP));
        // Cleared on each apply, so no flag from an earlier apply carries over.
        m_bRebootNeeded = 0;
        g_bPortChangePending = false;
        g_bServerIPChangePending = false;
        // A change in any of the four addresses marks both the network and DNS sections and needs
        // a reboot. The snapshot takes the new values.
        if (ip != snap.deviceIP || gateway != snap.gateway || mask != snap.netMask || dns != snap.dns) {
            marked[SysCfgSection_Network] = marked[SysCfgSection_Dns] = true;
            if (ip != snap.deviceIP) {
                g_bServerIPChangePending = true;
                g_strNewServerIP = dotted;
            }
            m_bRebootNeeded = 1;
            snap.deviceIP = ip;
            snap.gateway = gateway;
            snap.netMask = mask;
            snap.dns = dns;
        }
        if (webPort != snap.webPort) {
            // Until the hand-over the device still listens on the old port.
            g_wPortNumber = g_wServerPort;
            g_wServerPort = webPort;
            m_bRebootNeeded = 1;
            g_bPortChangePending = true;
            marked[SysCfgSection_WebPort] = true;
        }
    }

    if (m_MailPage.IsCreated()) {
        const MailPropertyPage& p = m_MailPage;
        const PageText texts[] = {
            {p.m_strMailFrom, snap.mailFrom, SysCfg::kMailFrom, SysCfg::kMailTextSize},
            {p.m_strMailServer, snap.mailServer, SysCfg::kMailServer, SysCfg::kMailTextSize},
            {p.m_strMailPassword, snap.mailPassword, SysCfg::kMailPassword, SysCfg::kMailAccountSize},
            {p.m_strMailUser, snap.mailUser, SysCfg::kMailUser, SysCfg::kMailAccountSize},
        };
        for (const PageText& t : texts) {
            // Unchanged texts are neither written nor marked.
            if (t.text == t.old) continue;
            image.SetText(t.at, t.size, t.text);
            marked[SysCfgSection_Mail] = true;
        }
        if (p.m_bVerify != snap.verify) {
            image.SetU8(SysCfg::kMailVerify, p.m_bVerify);
            marked[SysCfgSection_Mail] = true;
        }
        // Every slot is cleared, then the rows fill the slots from the front. Example: three rows
        // fill slots 0 to 2 and leave the rest empty.
        if (p.m_bAddressListChanged) {
            marked[SysCfgSection_Mail] = true;
            for (size_t i = 0; i < SysCfg::kMailAddressCount; ++i)
                image.SetText(SysCfg::MailAddress(i), SysCfg::kMailTextSize, {});
            for (int i = 0; i < p.m_nAddressCount && i < int(SysCfg::kMailAddressCount); ++i)
                image.SetText(SysCfg::MailAddress(size_t(i)), SysCfg::kMailTextSize, p.AddressText(i));
        }
    }

    if (m_FtpPage.IsCreated()) {
        const FTPPropertyPage& p = m_FtpPage;
        const PageText texts[] = {
            {p.m_strFtpServer, snap.ftpServer, SysCfg::kFtpServer, SysCfg::kFtpServerSize},
            {p.m_strFtpUser, snap.ftpUser, SysCfg::kFtpUser, SysCfg::kFtpUserSize},
            {p.m_strFtpPassword, snap.ftpPassword, SysCfg::kFtpPassword, SysCfg::kFtpPasswordSize},
            {p.m_strFtpDirectory, snap.ftpDirectory, SysCfg::kFtpDirectory, SysCfg::kFtpDirectorySize},
        };
        for (const PageText& t : texts) {
            // A text that fills its whole field is never written. Together with FittingText
            // showing such a text as empty, an untouched overlong stored text survives Apply.
            if (t.text == t.old || t.text.size() >= t.size) continue;
            image.SetText(t.at, t.size, t.text);
            marked[SysCfgSection_Ftp] = true;
        }
        // Compared as an int but written as 16 bits.
        if (p.m_iFtpPort != snap.ftpPort) {
            image.SetU16(SysCfg::kFtpPort, static_cast<uint16_t>(p.m_iFtpPort));
            marked[SysCfgSection_Ftp] = true;
        }
    }

    if (m_AccountPage.IsCreated()) {
        const AccountPropertyPage& p = m_AccountPage;
        // The whole account table is rewritten from the kernel's m_AccountTable, not from the
        // page's fields.
        if (p.m_bAccountsChanged) {
            // Devices up to 1.0.4.1 know no normal-user level.
            const bool knowsNormalUser = CompareVersion("1.0.4.1", k->m_strDeviceVersion) == 1;
            for (size_t j = 0; j < SysCfg::kAccountSlots; ++j) {
                const AccountEntry& row = k->m_AccountTable[j];
                if (row.m_bUsed) {
                    uint16_t level = row.m_wLevel;
                    // On those devices the normal-user level 550 is sent as 500.
                    if (level == 550 && !knowsNormalUser) level = 500;
                    image.SetU16(SysCfg::AccountLevel(j), level);
                    image.SetI32(SysCfg::AccountLife(j), row.m_iLifeMinutes);
                    image.SetText(SysCfg::AccountName(j), SysCfg::kAccountTextSize, row.m_strEntryName);
                    image.SetText(SysCfg::AccountPassword(j), SysCfg::kAccountTextSize,
                                  row.m_strEntryPassword);
                } else {
                    // Unused slots lose their name and password; their level and life are left as
                    // they were.
                    image.SetText(SysCfg::AccountName(j), SysCfg::kAccountTextSize, {});
                    image.SetText(SysCfg::AccountPassword(j), SysCfg::kAccountTextSize, {});
                }
            }
            marked[SysCfgSection_Accounts] = true;
        }
        if (p.m_iMaxUsers != snap.maxUsers) {
            image.SetU16(SysCfg::kMaxUsers, static_cast<uint16_t>(p.m_iMaxUsers));
            marked[SysCfgSection_Accounts] = true;
        }
    }

    if (m_PeripheralPage.IsCreated()) {
        const CPeripheralPage& p = m_PeripheralPage;
        // The page holds choice indexes; they are compared as rates with the stored 32-bit values.
        const uint32_t rate1 = BaudRateOfChoice(p.m_iBaudChoice1), rate2 = BaudRateOfChoice(p.m_iBaudChoice2);
        if (rate1 != snap.baudRate1) {
            image.SetU32(SysCfg::kBaudRate1, rate1);
            marked[SysCfgSection_Peripheral] = true;
        }
        if (rate2 != snap.baudRate2) {
            image.SetU32(SysCfg::kBaudRate2, rate2);
            marked[SysCfgSection_Peripheral] = true;
        }
        const int ids[2] = {p.m_iPeripheralID1, p.m_iPeripheralID2};
        const uint8_t oldIds[2] = {snap.peripheralID1, snap.peripheralID2};
        const int models[2] = {p.m_iModelChoice1, p.m_iModelChoice2};
        const uint8_t oldModels[2] = {snap.model1, snap.model2};
        for (int c = 0; c < 2; ++c) {
            if (ids[c] != oldIds[c]) {
                // ValidatePages has limited the ID to 0..255, so the byte cast keeps its value.
                const auto id = static_cast<uint8_t>(ids[c]);
                image.SetU8(c == 0 ? SysCfg::kPeripheralID1 : SysCfg::kPeripheralID2, id);
                // The kernel's channel arrays change at once, before any section is sent.
                k->b_ChannelDeviceID[c] = id;
                marked[SysCfgSection_Peripheral] = true;
            }
            if (models[c] != oldModels[c]) {
                const auto model = static_cast<uint8_t>(models[c]);
                image.SetU16(c == 0 ? SysCfg::kPeripheralModel1 : SysCfg::kPeripheralModel2, model);
                k->b_ChannelDevice[c] = model;
                marked[SysCfgSection_Peripheral] = true;
                // Reported to the caller through RunSystemSheet, whatever the send's outcome.
                m_bDeviceModelChanged = 1;
            }
        }
    }

    if (m_AlarmPage.IsCreated()) {
        const AlarmPropertyPage& p = m_AlarmPage;
        // Written unconditionally; this value belongs to the kernel and is not part of any
        // section.
        k->b_ServerAlarmTriggerRecord = p.m_bAlarmRecord;
        if (p.m_bAlarmMethod != snap.alarmMethod) {
            image.SetU8(SysCfg::kAlarmMethod, p.m_bAlarmMethod);
            marked[SysCfgSection_AlarmTrigger] = true;
        }
        if (p.m_iAlarmTrigger != snap.alarmTrigger) {
            // Stored as 0 or 1, matching the snapshot's normalised value.
            image.SetU8(SysCfg::kAlarmTrigger, p.m_iAlarmTrigger ? 1 : 0);
            marked[SysCfgSection_AlarmTrigger] = true;
        }
        if (p.m_bImageSize != snap.imageSize) {
            image.SetU8(SysCfg::kAlarmImageSize, p.m_bImageSize);
            marked[SysCfgSection_AlarmTrigger] = true;
        }
        const int seconds = AlarmDurationSeconds(p.m_iDurationChoice);
        // A negative duration means no valid choice, and nothing is written.
        if (seconds >= 0 && seconds != snap.alarmDuration) {
            image.SetU16(SysCfg::kAlarmDuration, uint16_t(seconds));
            marked[SysCfgSection_AlarmTrigger] = true;
        }
        if (k->b_DeviceType == DeviceType::VideoServer) {
            // Choices 0 to 9 stand for a count of 1 to 10. Other device types are always sent 1,
            // and only when the choice is not the first one.
            if (p.m_iPostImageChoice >= 0 && p.m_iPostImageChoice <= 9 &&
                p.m_iPostImageChoice + 1 != snap.postImageCount) {
                image.SetU8(SysCfg::kPostImageCount, uint8_t(p.m_iPostImageChoice + 1));
                marked[SysCfgSection_AlarmTrigger] = true;
            }
        } else if (p.m_iPostImageChoice + 1 != 1) {
            image.SetU8(SysCfg::kPostImageCount, 1);
            marked[SysCfgSection_AlarmTrigger] = true;
        }
    }

    if (m_ToolBoxPage.IsCreated()) k->m_strUpgradePath = m_ToolBoxPage.m_strFirmwarePath;

    if (m_AlarmTriggerPage.IsCreated()) {
        const CAlarmTriggerPage& p = m_AlarmTriggerPage;
        k->b_AlarmTriggerRecord = p.m_bRemoteRecord ? 1 : 0;
        k->b_AlarmTriggerAudio = k->b_AlarmTriggerRecord.load();
        k->b_TriggerCloseHour = static_cast<uint8_t>(p.m_iCloseHour);
        k->b_TriggerCloseMinute = static_cast<uint8_t>(p.m_iCloseMinute);
        // The day is sent one above its choice index.
        k->b_TriggerCloseDate = static_cast<uint8_t>(p.m_iDayChoice + 1);
        k->dw_AlarmTriggerQuality = static_cast<uint32_t>(p.m_iTriggerQuality);
        k->dw_AlarmTriggerResolution = static_cast<uint32_t>(p.m_iTriggerResolution);
        // A blank field turns the check off.
        k->dw_ConnectionCheckIP = p.m_ctrlCheckIP.Address();
        const int seconds = AlarmDurationSeconds(p.m_iTriggerDurationChoice);
        // This shares the alarm duration field with the alarm page and compares against the same
        // snapshot; when both pages are created, this write comes last.
        if (seconds >= 0 && seconds != snap.alarmDuration) {
            image.SetU16(SysCfg::kAlarmDuration, uint16_t(seconds));
            marked[SysCfgSection_AlarmTrigger] = true;
        }
    }

    // Sections go out in kSendOrder. The first one that fails ends the apply, and the sections
    // before it have already been taken by the device.
    for (int section : kSendOrder) {
        if (!marked[section]) continue;
        if (!SQSendSystemConfig(section)) {
            // Example: with network and web port marked, a failed network section (sent first)
            // gives false and the old port comes back; a failed peripheral section after the web
            // port went out gives true and keeps the new port.
            EndPortChange(marked[SysCfgSection_WebPort] && section != SysCfgSection_WebPort &&
                          SectionSentBefore(section, SysCfgSection_WebPort));
            hx::ShowMessage(Msg::ChangeSystemConfigFailed);
            done(RESULT_CLOSED);
            return;
        }
        // Once the accounts are taken, the connection's own credentials follow, so later commands
        // use the new login.
        if (section == SysCfgSection_Accounts) TakeOwnAccount();
    }
    if (m_bRebootNeeded && !SendReboot()) {
        // Every marked section went out by now, including the web port, so the new port is kept.
        EndPortChange(true);
        hx::ShowMessage(Msg::RebootFailed);
        done(RESULT_CLOSED);
        return;
    }
    // Only a complete apply hands commands the new port and the server name the new address.
    if (g_bPortChangePending) {
        g_wPortNumber = g_wServerPort;
        g_bPortChangePending = false;
    }
    if (g_bServerIPChangePending) {
        g_strServerName = g_strNewServerIP;
        g_bServerIPChangePending = false;
    }
    done(RESULT_APPLIED);
}

// True when section goes out before failed in kSendOrder. The failed section itself, and any
// section not in the order, count as not sent.
bool MySystemDialog::SectionSentBefore(int failed, int section)
{
    for (int s : kSendOrder) {
        if (s == failed) return false;
        if (s == section) return true;
    }
    return false;
}

void MySystemDialog::EndPortChange(bool webPortAccepted)
{
    // The stream (g_wServerPort) and the commands (g_wPortNumber while pending)
    // must not part: either the device took the new port, or the old one stays.
    if (g_bPortChangePending) {
        if (webPortAccepted)
            g_wPortNumber = g_wServerPort;
        else
            g_wServerPort = g_wPortNumber;
        // The port and address are committed only by a completed apply.
        g_bPortChangePending = false;
    }
    // The address is handed over only by a completed apply.
    g_bServerIPChangePending = false;
}

void MySystemDialog::TakeOwnAccount()
{
    AccountPropertyPage& p = m_AccountPage;
    // Clears the flag, so the credentials are taken only once.
    if (!p.IsCreated() || !p.m_bOwnAccountChanged) return;
    g_strUserName = p.m_strOwnUserName;
    g_strPassword = p.m_strOwnPassword;
    p.m_bOwnAccountChanged = 0;
}

void MySystemDialog::TakeSnapshot()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    SystemConfig& image = k->m_SystemConfig;
    Snapshot& snap = m_Snapshot;
    snap.dns = image.IPv4(SysCfg::kDns);
    snap.netMask = image.IPv4(SysCfg::kSubnetMask);
    snap.gateway = image.IPv4(SysCfg::kGateway);
    snap.deviceIP = image.IPv4(SysCfg::kDeviceIP);
    snap.webPort = image.U16(SysCfg::kWebPort);
    // Writes a terminator into the last byte of each mail field in the image itself, so the
    // snapshot and the Mail page read the same text of at most size - 1 characters.
    for (size_t at : {SysCfg::kMailServer, SysCfg::kMailFrom})
        image.SetU8(at + SysCfg::kMailTextSize - 1, 0);
    for (size_t at : {SysCfg::kMailUser, SysCfg::kMailPassword})
        image.SetU8(at + SysCfg::kMailAccountSize - 1, 0);
    snap.mailFrom = image.Text(SysCfg::kMailFrom, SysCfg::kMailTextSize);
    snap.mailServer = image.Text(SysCfg::kMailServer, SysCfg::kMailTextSize);
    snap.mailPassword = image.Text(SysCfg::kMailPassword, SysCfg::kMailAccountSize);
    snap.mailUser = image.Text(SysCfg::kMailUser, SysCfg::kMailAccountSize);
    snap.verify = image.U8(SysCfg::kMailVerify);
    snap.alarmDuration = image.U16(SysCfg::kAlarmDuration);
    snap.postImageCount = image.U8(SysCfg::kPostImageCount);
    snap.imageSize = image.U8(SysCfg::kAlarmImageSize);
    snap.alarmTrigger = image.U8(SysCfg::kAlarmTrigger) ? 1 : 0;
    snap.alarmMethod = image.U8(SysCfg::kAlarmMethod);
    snap.maxUsers = image.U16(SysCfg::kMaxUsers);
    // FittingText here matches the FTP page, so an untouched field compares equal to the snapshot.
    snap.ftpServer = image.FittingText(SysCfg::kFtpServer, SysCfg::kFtpServerSize);
    snap.ftpPassword = image.FittingText(SysCfg::kFtpPassword, SysCfg::kFtpPasswordSize);
    snap.ftpPort = image.U16(SysCfg::kFtpPort);
    snap.ftpUser = image.FittingText(SysCfg::kFtpUser, SysCfg::kFtpUserSize);
    snap.ftpDirectory = image.FittingText(SysCfg::kFtpDirectory, SysCfg::kFtpDirectorySize);
    snap.baudRate1 = image.U32(SysCfg::kBaudRate1);
    snap.baudRate2 = image.U32(SysCfg::kBaudRate2);
    snap.peripheralID1 = image.U8(SysCfg::kPeripheralID1);
    snap.peripheralID2 = image.U8(SysCfg::kPeripheralID2);
    snap.model1 = image.U8(SysCfg::kPeripheralModel1);
    snap.model2 = image.U8(SysCfg::kPeripheralModel2);
}

void RunSystemSheet(QWidget* parent, SysConfigSheetRun& run)
{
    // The sheet opens on its first tab.
    MySystemDialog sheet(hx::LoadString(3027), parent, 0);
    sheet.m_RecordPage.m_strRecordDir = run.recordPath;
    sheet.m_RecordPage.m_strSnapshotDir = run.snapshotPath;
    sheet.m_RecordPage.m_strAlarmSoundFile = run.alarmAudioPath;
    sheet.m_ToolBoxPage.m_iTurboStepChoice = run.turboStepChoice;
    run.result = sheet.DoModal();
    // The paths and turbo step go back to the caller only when the sheet ended with an applied
    // result.
    if (run.result == MySystemDialog::RESULT_APPLIED) {
        run.recordPath = sheet.m_RecordPage.m_strRecordDir;
        run.snapshotPath = sheet.m_RecordPage.m_strSnapshotDir;
        run.alarmAudioPath = sheet.m_RecordPage.m_strAlarmSoundFile;
        run.turboStepChoice = sheet.m_ToolBoxPage.m_iTurboStepChoice;
    }
    // Reported whatever the result, because Apply changes the kernel's models before sending and
    // may then close the sheet with RESULT_CLOSED.
    run.deviceModelChanged = sheet.m_bDeviceModelChanged;
}
