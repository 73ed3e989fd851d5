// The pages changed and applied against halvex-devsim: the simulator's log
// shows the sections and values that went out, for the video server and for
// the recorder, whose alarm rows differ.
// Runs inside the loopback-only network namespace of scripts/test.
#include "config/SheetFixture.h"
#include "support/DevsimProcess.h"

#include "devlink/LoginExchange.h"
#include "viewer/SysConfigSheet.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>
#include <sstream>

using namespace hxtest;

namespace
{

// The simulator's notes on the sections it took, in order.
std::vector<std::string> SectionLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("(configuration section)") != std::string::npos) lines.push_back(line);
    return lines;
}

// Non-fatal, so a mismatch in one fragment still lets the test check the rest; on a miss it prints
// the whole log line.
void Contains(const std::string& line, const std::string& part)
{
    EXPECT_NE(line.find(part), std::string::npos) << "\"" << part << "\" not in: " << line;
}

// The pages name each control by its decimal id, so findChild matches on that string; the default
// QWidget type is enough for the visibility checks.
template <class T = QWidget> T* Find(QWidget* page, int id)
{
    return page->findChild<T*>(QString::number(id));
}

class PagesOnDevice : public SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        if (!std::filesystem::exists(DevsimProcess::Binary())) GTEST_SKIP() << "halvex-devsim is not built";
        // Connect overwrites the login globals, so they are saved here and put back in TearDown
        // for the tests that follow.
        m_user = g_strUserName;
        m_password = g_strPassword;
    }
    void TearDown() override
    {
        g_strUserName = m_user;
        g_strPassword = m_password;
        SheetFixture::TearDown();
    }

    // Logged in as the supervisor, the device's image fetched as SYSTEM CONFIG does.
    void Connect(uint8_t type)
    {
        // The simulator takes the device type on its command line; if it fails to start, its own
        // error output is shown.
        ASSERT_TRUE(sim.Start({"--device-type", std::to_string(type)})) << sim.Errors();
        // The client is pointed at the loopback address and at whatever port the simulator
        // reports.
        g_strServerName = "127.0.0.1";
        g_wServerPort = sim.Port();
        g_strUserName = "admin";
        g_strPassword = "admin";
        Kernel().b_SelectedChannel = 1;
        Kernel().b_ImageQuality = 1;
        Kernel().dw_CtrlFileDeviceCount = 18;
        sendLoginControlCommand(nullptr);
        // A login result of 0 is taken as success, and the device must report the type the
        // simulator was started with.
        ASSERT_EQ(Kernel().w_LoginResult.load(), 0) << sim.Log();
        ASSERT_EQ(Kernel().b_DeviceType, type);
        // FetchSystemConfig gives 1 once the configuration image has arrived; otherwise the
        // simulator's log explains why.
        ASSERT_EQ(FetchSystemConfig(), 1) << sim.Log();
    }

    DevsimProcess sim;

private:
    std::string m_user, m_password;
};

TEST_F(PagesOnDevice, VideoServerAlarmAndPeripheralEdits)
{
    // An ASSERT inside Connect only leaves Connect, so this wrapper is what stops the test after a
    // failed login.
    ASSERT_NO_FATAL_FAILURE(Connect(DeviceType::VideoServer));
    auto sheet = OpenSheet();
    CPeripheralPage& peripheral = sheet->m_PeripheralPage;
    ASSERT_TRUE(sheet->SetActivePage(&peripheral));
    // Baud index 3 goes out as 19200 and model index 0 as 0; the log line at the end checks both.
    Find<QComboBox>(&peripheral, CPeripheralPage::IDC_BAUD1)->setCurrentIndex(3);
    Find<QComboBox>(&peripheral, CPeripheralPage::IDC_MODEL2)->setCurrentIndex(0);
    TypeInto(Find<QLineEdit>(&peripheral, CPeripheralPage::IDC_ID1), "9");

    AlarmPropertyPage& alarm = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&alarm));
    EXPECT_TRUE(Find(&alarm, AlarmPropertyPage::IDC_DURATION)->isVisibleTo(&alarm));
    // setCurrentIndex does not emit activated, and the duration combo reacts to activated, so the
    // signal is emitted directly; index 4 reaches the device as 60.
    emit Find<QComboBox>(&alarm, AlarmPropertyPage::IDC_DURATION)->activated(4);
    Find<QComboBox>(&alarm, AlarmPropertyPage::IDC_POST_IMAGE)->setCurrentIndex(4);
    Find<QAbstractButton>(&alarm, AlarmPropertyPage::IDC_EMAIL)->click();
    Find<QAbstractButton>(&alarm, AlarmPropertyPage::IDC_SIZE_LARGE)->click();
    Find<QAbstractButton>(&alarm, AlarmPropertyPage::IDC_RECORD_ENABLE)->click();

    // Apply must end in RESULT_APPLIED, with exactly two section lines: alarm (14) first, then
    // peripheral (12).
    sheet->OnClickApply();
    ASSERT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED) << sim.Log();
    const std::vector<std::string> lines = SectionLines(sim.Log());
    ASSERT_EQ(lines.size(), 2u) << sim.Log();
    // Each entry reads "old -> new", so the left-hand values are what the simulator held for a
    // video server before the edit.
    Contains(lines[0], "section 14 (alarm) accepted: alarm duration: 15 -> 60; post images: 3 -> 5; "
                       "alarm method: 2 -> 1; picture size: 3 -> 2");
    Contains(lines[1],
             "section 12 (peripheral) accepted: id 1: 1 -> 9; model 2: 8 -> 0; baud 1: 9600 -> 19200");
    // Apply also updates the kernel: the record box sets the server trigger flag, and model 2 at
    // index 0 clears channel device 1.
    EXPECT_EQ(Kernel().b_ServerAlarmTriggerRecord.load(), 1);
    EXPECT_EQ(Kernel().b_ChannelDevice[1], 0);
    EXPECT_EQ(sheet->m_bDeviceModelChanged, 1u);
}

TEST_F(PagesOnDevice, RecorderAlarmAndEventTriggerEdits)
{
    ASSERT_NO_FATAL_FAILURE(Connect(DeviceType::Mpeg2Dvr));
    // Set before the sheet opens and checked unchanged at the end, so Apply on the recorder leaves
    // it alone.
    Kernel().dw_ConnectionCheckIP = 0x7F000001;
    auto sheet = OpenSheet();
    CAlarmTriggerPage& trigger = sheet->m_AlarmTriggerPage;
    // The recorder's sheet opens on the trigger page, so no SetActivePage call is needed.
    ASSERT_EQ(sheet->GetActivePage(), &trigger);
    Find<QAbstractButton>(&trigger, CAlarmTriggerPage::IDC_LOW)->click();
    Find<QAbstractButton>(&trigger, CAlarmTriggerPage::IDC_RECORD_ENABLE)->click();
    Find<QComboBox>(&trigger, CAlarmTriggerPage::IDC_DAY)->setCurrentIndex(3);
    // An hour of 31 is stored as 23, and day index 3 as 4; both values are checked after Apply.
    TypeInto(Find<QLineEdit>(&trigger, CAlarmTriggerPage::IDC_HOUR), "31");
    TypeInto(Find<QLineEdit>(&trigger, CAlarmTriggerPage::IDC_MINUTE), "5");

    AlarmPropertyPage& alarm = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&alarm));
    EXPECT_FALSE(Find(&alarm, AlarmPropertyPage::IDC_DURATION)->isVisibleTo(&alarm));
    EXPECT_FALSE(Find(&alarm, AlarmPropertyPage::IDC_POST_IMAGE)->isVisibleTo(&alarm));
    Find<QAbstractButton>(&alarm, AlarmPropertyPage::IDC_FTP)->click();
    Find<QAbstractButton>(&alarm, AlarmPropertyPage::IDC_SIZE_SMALL)->click();

    sheet->OnClickApply();
    ASSERT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED) << sim.Log();
    const std::vector<std::string> lines = SectionLines(sim.Log());
    // Only the alarm section shows up in the log; the trigger edits are checked in the kernel
    // fields instead.
    ASSERT_EQ(lines.size(), 1u) << sim.Log();
    Contains(lines[0], "section 14 (alarm) accepted: alarm method: 0 -> 2; picture size: 2 -> 3");
    EXPECT_EQ(lines[0].find("post images"), std::string::npos);
    EXPECT_EQ(lines[0].find("alarm duration"), std::string::npos);
    // The LOW button is stored as trigger quality 3.
    EXPECT_EQ(Kernel().dw_AlarmTriggerQuality, 3u);
    EXPECT_EQ(Kernel().b_AlarmTriggerRecord.load(), 1);
    EXPECT_EQ(Kernel().b_TriggerCloseDate, 4);
    EXPECT_EQ(Kernel().b_TriggerCloseHour, 23);
    EXPECT_EQ(Kernel().b_TriggerCloseMinute, 5);
    EXPECT_EQ(Kernel().dw_ConnectionCheckIP, 0x7F000001u);
}

} // namespace
