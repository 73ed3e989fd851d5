#include "dialogs/config/MySystemDialog.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "platform/Strings.h"
#include "platform/Text.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace
{

// The page area every page template fits, in pixels before scaling.
constexpr int kPageWidth = 400;
constexpr int kPageHeight = 300;
// The band below the pages that holds the three buttons.
constexpr int kButtonBand = 35;

float DpiScale()
{
    const CAppKernelObject* k = g_lpAppKernelObject;
    return k ? k->fl_DpiScale : 1.0f;
}

} // namespace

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
        QSignalBlocker block(m_pTabs);
        while (m_pTabs->count() > 0)
            m_pTabs->removeTab(0);
    }
    for (CConfigPage* page : m_pages)
        page->setParent(nullptr);
}

int MySystemDialog::DoModal()
{
    if (!OnInitDialog()) return -1;
    return exec();
}

bool MySystemDialog::OnInitDialog()
{
    if (m_bInitialised) return true;
    m_bInitialised = true;
    const float s = DpiScale();
    const int pageWidth = int(kPageWidth * s), pageHeight = int(kPageHeight * s);

    m_pTabs = new QTabWidget(this);
    m_pTabs->setObjectName(QStringLiteral("tabs"));
    for (CConfigPage* page : m_pages) {
        page->setMinimumSize(pageWidth, pageHeight);
        m_pTabs->addTab(page, page->TabText());
    }
    m_pTabs->adjustSize();
    const QSize tabs = m_pTabs->sizeHint();
    m_pTabs->setGeometry(int(5 * s), int(5 * s), tabs.width(), tabs.height());
    const int h = m_pTabs->geometry().bottom() + 1 + int(kButtonBand * s);
    setFixedSize(std::max(m_pTabs->geometry().right() + 1 + int(5 * s), int(370 * s)), h);

    TakeSnapshot();

    // Each term truncated on its own before they are added.
    const int top = int(h - 27 * s), height = int(22 * s);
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
    m_btnExit = make(IDC_EXIT, 8000, "EXIT", int(10 * s), int(70 * s));
    m_btnApply = make(IDC_APPLY, 8001, "APPLY", int(140 * s), int(80 * s));
    m_btnReboot = make(IDC_REBOOT, 8002, "REBOOT", int(277 * s), int(80 * s));
    connect(m_btnExit, &QPushButton::clicked, this, &MySystemDialog::OnClickOK);
    connect(m_btnApply, &QPushButton::clicked, this, &MySystemDialog::OnClickApply);
    connect(m_btnReboot, &QPushButton::clicked, this, &MySystemDialog::OnClickReboot);

    // No close box: the sheet ends through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    const int first = m_iFirstPage >= 0 && m_iFirstPage < GetPageCount() ? m_iFirstPage : 0;
    {
        QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(first);
    }
    m_iActivePage = first;
    if (CConfigPage* page = GetPage(first)) {
        page->CreatePage();
        page->OnSetActive();
    }
    connect(m_pTabs, &QTabWidget::currentChanged, this, &MySystemDialog::OnTabChanged);
    return true;
}

CConfigPage* MySystemDialog::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[size_t(index)] : nullptr;
}

bool MySystemDialog::SetActivePage(int index)
{
    if (!GetPage(index) || !m_pTabs) return false;
    if (index == m_iActivePage) return true;
    m_pTabs->setCurrentIndex(index);
    return m_iActivePage == index;
}

bool MySystemDialog::SetActivePage(CConfigPage* page)
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[size_t(i)] == page) return SetActivePage(i);
    return false;
}

void MySystemDialog::OnTabChanged(int index)
{
    CConfigPage* leaving = GetPage(m_iActivePage);
    if (leaving && index != m_iActivePage && !leaving->OnKillActive()) {
        QSignalBlocker block(m_pTabs);
        m_pTabs->setCurrentIndex(m_iActivePage);
        return;
    }
    m_iActivePage = index;
    if (CConfigPage* page = GetPage(index)) {
        page->CreatePage();
        page->OnSetActive();
    }
}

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

int MySystemDialog::DisableButtons()
{
    for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot})
        if (b) b->setEnabled(false);
    return 1;
}

int MySystemDialog::EnableButtons()
{
    for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot})
        if (b) b->setEnabled(true);
    return 1;
}

void MySystemDialog::PressCancel()
{
    done(RESULT_CANCEL);
}

void MySystemDialog::reject()
{
    done(RESULT_CANCEL);
}

void MySystemDialog::OnClickOK()
{
    done(RESULT_CLOSED);
}

void MySystemDialog::OnClickReboot()
{
    done(RESULT_CLOSED);
}

void MySystemDialog::OnClickApply()
{
    done(RESULT_APPLIED);
}

void MySystemDialog::TakeSnapshot() {}
