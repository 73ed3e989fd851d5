// The peripheral, tool box, file path, alarm and event-trigger pages: what they
// read when shown, what their controls do, and what APPLY then writes.
// Runs inside the loopback-only network namespace that scripts/test makes.
#include "config/SheetFixture.h"

#include "core/DeviceTypeTable.h"
#include "core/MainDialogMessages.h"
#include "core/MessageIds.h"
#include "devlink/ReLoginThread.h"
#include "devlink/UpgradeFirmwareThread.h"
#include "platform/Strings.h"
#include "support/ChunkDevice.h"
#include "support/NullDialogLink.h"
#include "widgets/DlgGetPath.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hxtest;

namespace
{

// Looks a control up by its object name, which is the control id in decimal, searching the page's
// whole child tree. It returns null when no child has that name or when the child is not a T, so
// callers that dereference the result at once assume the control exists.
template <class T = QWidget> T* Find(QWidget* page, int id)
{
    return page->findChild<T*>(QString::number(id));
}

// Fails the running test through ASSERT_TRUE, with the id in the message, when no button carries
// that id. Because ASSERT returns only from this helper, the calling test goes on after the
// failure. click() emits clicked and toggles checkable buttons just as a user's click would.
void Click(QWidget* page, int id)
{
    auto* b = Find<QAbstractButton>(page, id);
    ASSERT_TRUE(b) << id;
    b->click();
}

// A missing control, or one that is not a button, reads as unchecked instead of failing. Tests
// that expect false therefore also pass when the control is absent.
bool Checked(QWidget* page, int id)
{
    auto* b = Find<QAbstractButton>(page, id);
    return b && b->isChecked();
}

// The posts the pages make to the main window.
class PostDialog : public NullDialogLink
{
public:
    // Records each post in the order it arrives, under m_lock, in place of delivering it to a main
    // window. The lock lets a caller on another thread append without racing this one.
    void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard g(m_lock);
        posts.push_back({message, wParam, lParam});
    }
    // The three arguments of one post, kept exactly as they were passed.
    struct Post {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::mutex m_lock;
    // Read by RefreshTellsTheMainWindowAndNotTheDevice to check that exactly one post of the
    // expected kind was made.
    std::vector<Post> posts;
};

// The firmware body as the device received it, cancel chunks left out.
std::vector<uint8_t> Joined(ChunkDevice& device)
{
    // Concatenates the bytes of every type-9 chunk in the order the device saw them.
    std::vector<uint8_t> all;
    // The cancel chunk has an index past its count (index 7 with count 6 in the cancel tests), so
    // the test index < count drops it. What remains can be compared with MakeFirmwareBody.
    for (const SeenChunk& c : device.Chunks())
        if (c.type == 9 && c.index < c.count) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// Each test gets a sheet fixture whose image and global state look like a connected device, plus a
// ChunkDevice on loopback that receives every request, plus a fresh temporary folder for firmware
// and sound files.
class DevicePages : public SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // Pages post to the main dialog, so pointing it at the recorder lets tests read those
        // posts from dialog.posts.
        Kernel().lp_MainDialog = &dialog;
        // The full device table is allowed by default, so a stored peripheral model such as 12
        // stays as stored. AStoredModelAboveTheControlFileIsLowered lowers this count to 10 to
        // make the page clamp 12 to 9.
        Kernel().dw_CtrlFileDeviceCount = kDeviceTypeCount;
        // Firmware files made with version "9999" count as newer than this. Files made with "1054"
        // are refused as not newer, which FilesThatCanNotBeUploadedSendNothing relies on.
        Kernel().m_strDeviceVersion = "1.0.5.4";
        // Level 0 leaves the upgrade button enabled. OnlyASupervisorIsOfferedTheUpgrade raises it
        // to 500 to see the button disabled.
        Kernel().w_LoginLevel = 0;
        SystemConfig& image = Image();
        // Channel one's rate; the peripheral test overrides it with 1200 to see how a rate missing
        // from the list is shown.
        image.SetU32(SysCfg::kBaudRate1, 9600);
        image.SetU32(SysCfg::kBaudRate2, 115200);
        // ID 200 still fits in a byte. AnIdOutsideAByteIsRefusedWithItsMessage types 300 into
        // channel one's ID to go past that.
        image.SetU8(SysCfg::kPeripheralID1, 7);
        image.SetU8(SysCfg::kPeripheralID2, 200);
        // Models 3 and 8 appear as combo index 3 and in Kernel().b_ChannelDevice once the
        // peripheral page is shown.
        image.SetU16(SysCfg::kPeripheralModel1, 3);
        image.SetU16(SysCfg::kPeripheralModel2, 8);
        // Duration 15 appears in the alarm page's combo as "15    SEC".
        // UnknownDurationAndSizeAreWrittenOnlyWhenChosen replaces it with 10, which has no entry
        // in that combo.
        image.SetU16(SysCfg::kAlarmDuration, 15);
        image.SetU8(SysCfg::kPostImageCount, 4);
        // Method 0 is e-mail only, as TheMethodIsNeverNeither shows: its first step clicks e-mail
        // and both the method and the check boxes stay as they were.
        image.SetU8(SysCfg::kAlarmMethod, 0);
        // Trigger 1 leaves the size and method controls enabled; the disabled-trigger test stores
        // 0 instead.
        image.SetU8(SysCfg::kAlarmTrigger, 1);
        // Size 2 checks the large radio (AlarmEditsAreApplied). Clicking the small radio writes 3,
        // and the stored values 1 and 9 check neither visible radio.
        image.SetU8(SysCfg::kAlarmImageSize, 2);
        // The tool box page shows these bytes as "00:1a:2b:c3:04:ff": lower-case hex, joined by
        // colons.
        const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0x04, 0xff};
        for (int i = 0; i < 6; ++i)
            image.SetU8(SysCfg::kMac + size_t(i), mac[i]);
        // The pages connect to the server name and port held in these globals, so pointing them at
        // the ChunkDevice makes it receive every request a test causes.
        g_strServerName = "127.0.0.1";
        g_wServerPort = device.Port();
        g_bPortChangePending = false;
        device.Start();
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/hx-pages-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // Threads are stopped before the device and the temporary folder go away. An upload left
        // running, held on a 20-second answer or outliving its sheet, must not keep talking to a
        // stopped device.
        RestartReLoginThread(false);
        hx::StopThread(Kernel().h_UpgradeFirmwareThread, 0);
        device.Stop();
        fs::remove_all(dir);
        SheetFixture::TearDown();
    }

    // Counts the requests of one type the device has seen since SetUp; the bool adds 1 or 0.
    // Requests(7) counts the section uploads an APPLY made; tests that loop take a difference,
    // because the count accumulates across a test.
    size_t Requests(uint32_t type)
    {
        size_t n = 0;
        for (const SeenChunk& c : device.Chunks())
            n += c.type == type;
        return n;
    }

    // The device holds its answer to the third chunk, so the upload stays running.
    void HoldTheThirdChunk()
    {
        // Only the answer to the chunk with index 2, the third, is delayed, by 20 seconds. Every
        // other chunk gets a default ChunkAnswer at once, and the int argument is ignored.
        device.SetPolicy([](const SeenChunk& c, int) {
            ChunkAnswer a;
            if (c.index == 2) a.holdMs = 20000;
            return a;
        });
    }

    // A six-chunk upload from the page, running until the third chunk's held answer.
    bool StartAHeldUpload(ToolBoxPropertyPage& p)
    {
        // 6 * 1400 bytes gives m_wChunkCount 6. A body of 2801 bytes gives 3 chunks, and together
        // these two cases fix the chunk size at 1400 bytes.
        p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 6 * 1400, 5));
        HoldTheThirdChunk();
        // Called with the path already set, the handler starts the upload from that file instead
        // of opening a chooser.
        p.OnFindFirmwareFileButton();
        // Three chunks seen means the third one's answer is being held. The page's chunk count is
        // checked too, so the page has also taken in the upload's size before the test goes on.
        return ServeUntil([&] { return device.Chunks().size() == 3 && p.m_wChunkCount == 6; });
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // A name may include a subfolder, which must already exist, as in
        // FindOpensInTheUpgradeFolderOrInTheFilesFolder.
        const fs::path p = dir / name;
        // The temporary stream is closed, and its bytes written, at the end of this statement, so
        // the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p.string();
    }

    // Polls done every 5 ms for up to ms milliseconds. qWait runs the Qt event loop, so queued
    // posts and timers are delivered between polls. There is one last check after the time is up,
    // and it returns true as soon as done holds.
    static bool ServeUntil(const std::function<bool()>& done, int ms = 20000)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (done()) return true;
            QTest::qWait(5);
        }
        return done();
    }

    ChunkDevice device; // answers every request with success
    PostDialog dialog;
    // Created in SetUp and removed with everything in it in TearDown, so file names can repeat
    // across tests.
    fs::path dir;
};

// ---- Peripheral ----

TEST(PeripheralModel, ClampTable)
{
    // The table reads as: the result is the model capped at 17 and, when records is not zero, also
    // capped at records minus one. So 12 with 10 records gives 9, 200 with 0 records gives 17, and
    // 3 with 1 record gives 0.
    const struct {
        uint32_t model, records;
        uint8_t result;
    } cases[] = {
        {.model = 12, .records = 10, .result = 9},  {.model = 9, .records = 10, .result = 9},
        {.model = 10, .records = 10, .result = 9},  {.model = 12, .records = 18, .result = 12},
        {.model = 17, .records = 18, .result = 17}, {.model = 200, .records = 300, .result = 17},
        {.model = 5, .records = 0, .result = 5},    {.model = 200, .records = 0, .result = 17},
        {.model = 0, .records = 0, .result = 0},    {.model = 0, .records = 1, .result = 0},
        {.model = 3, .records = 1, .result = 0},    {.model = 255, .records = 18, .result = 17},
    };
    // On a mismatch the message names the model and record count, so a failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(CPeripheralPage::ClampPeripheralModel(c.model, c.records), c.result)
            << c.model << " with " << c.records << " records";
}

TEST_F(DevicePages, PeripheralPageShowsTheImageAndSetsTheKeyPadAtOnce)
{
    Image().SetU32(SysCfg::kBaudRate1, 1200);
    auto sheet = OpenSheet();
    CPeripheralPage& p = sheet->m_PeripheralPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    auto* model = Find<QComboBox>(&p, CPeripheralPage::IDC_MODEL1);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->count(), 10);
    EXPECT_EQ(model->itemText(0), "CAMERA");
    EXPECT_EQ(model->itemText(9), "4CH MEPG2 DVR");
    // Rate 1200 has no entry in the list, so the page shows the first one.
    EXPECT_EQ(p.m_iBaudChoice1, 0); // 1200 shows as 2400
    // 115200 is the seventh choice, index 6.
    EXPECT_EQ(p.m_iBaudChoice2, 6);
    EXPECT_EQ(Find<QComboBox>(&p, CPeripheralPage::IDC_BAUD2)->currentText(), "115200");
    EXPECT_EQ(Find<QLineEdit>(&p, CPeripheralPage::IDC_ID2)->text(), "200");
    EXPECT_EQ(model->currentIndex(), 3);
    // Showing the page has already copied the models and IDs into the kernel's channel arrays,
    // before any APPLY: this is the "at once" of the test's name.
    EXPECT_EQ(Kernel().b_ChannelDevice[0], 3);
    EXPECT_EQ(Kernel().b_ChannelDevice[1], 8);
    EXPECT_EQ(Kernel().b_ChannelDeviceID[1], 200);
}

// With the full device table allowed, model 12 has no combo entry. The combo shows nothing, yet
// the member keeps 12, and APPLY finds nothing changed: no model-changed flag and no section
// upload.
TEST_F(DevicePages, AModelTheListLacksStaysAsStored)
{
    Image().SetU16(SysCfg::kPeripheralModel1, 12);
    auto sheet = OpenSheet();
    CPeripheralPage& p = sheet->m_PeripheralPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_EQ(Find<QComboBox>(&p, CPeripheralPage::IDC_MODEL1)->currentIndex(), -1);
    ASSERT_TRUE(p.UpdateData(true));
    EXPECT_EQ(p.m_iModelChoice1, 12);
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(Image().U16(SysCfg::kPeripheralModel1), 12);
    EXPECT_EQ(sheet->m_bDeviceModelChanged, 0u);
    EXPECT_EQ(Requests(7), 0u);
}

// With only 10 table entries allowed, 12 is lowered to 9, as in the clamp table. The lowered value
// counts as a change, so APPLY writes it and sends exactly one section.
TEST_F(DevicePages, AStoredModelAboveTheControlFileIsLowered)
{
    Image().SetU16(SysCfg::kPeripheralModel1, 12);
    Kernel().dw_CtrlFileDeviceCount = 10;
    auto sheet = OpenSheet();
    CPeripheralPage& p = sheet->m_PeripheralPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_EQ(Find<QComboBox>(&p, CPeripheralPage::IDC_MODEL1)->currentIndex(), 9);
    EXPECT_EQ(Kernel().b_ChannelDevice[0], 9);
    sheet->OnClickApply();
    EXPECT_EQ(Image().U16(SysCfg::kPeripheralModel1), 9);
    EXPECT_EQ(sheet->m_bDeviceModelChanged, 1u);
    EXPECT_EQ(Requests(7), 1u);
}

// A value past 255 stops APPLY: the sheet stays open (result 0), one message with id 0 is
// recorded, nothing is sent, and the image keeps 7.
TEST_F(DevicePages, AnIdOutsideAByteIsRefusedWithItsMessage)
{
    auto sheet = OpenSheet();
    CPeripheralPage& p = sheet->m_PeripheralPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    TypeInto(Find<QLineEdit>(&p, CPeripheralPage::IDC_ID1), "300");
    ClearMessages();
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), 0);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{0});
    EXPECT_EQ(Requests(7), 0u);
    EXPECT_EQ(Image().U8(SysCfg::kPeripheralID1), 7);
}

// ---- ToolBox ----

TEST_F(DevicePages, ToolBoxPageShowsVersionMacAndTurboStep)
{
    // The version string is shown as given, and the turbo step 4 is shown as the text "4".
    Kernel().m_strDeviceVersion = "1.0.5.5";
    Kernel().m_strUpgradePath = "/tmp/x.bin";
    Kernel().b_TurboStep = 4;
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_EQ(Find<QLabel>(&p, ToolBoxPropertyPage::IDC_VERSION)->text(), "1.0.5.5");
    EXPECT_EQ(Find<QLabel>(&p, ToolBoxPropertyPage::IDC_MAC)->text(), "00:1a:2b:c3:04:ff");
    EXPECT_EQ(Find<QComboBox>(&p, ToolBoxPropertyPage::IDC_TURBO)->currentText(), "4");
    EXPECT_EQ(Find<QLineEdit>(&p, ToolBoxPropertyPage::IDC_PATH)->text(), "/tmp/x.bin");
    EXPECT_EQ(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->text(), "Upgrade_Firmware");
    EXPECT_TRUE(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->isEnabled());
    EXPECT_TRUE(Find<QProgressBar>(&p, ToolBoxPropertyPage::IDC_PROGRESS)->isHidden());
}

// The two scripted choosers are handled in order: the first accepts a file, the second is
// cancelled. The chosen path reaches the page member, the kernel's upgrade path and the edit field
// at once, without APPLY.
TEST_F(DevicePages, FindTakesTheChosenFileAtOnceAndACancelChangesNothing)
{
    // The starting upgrade path names no real file.
    Kernel().m_strUpgradePath = "UnKnown";
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    const std::string file = WriteFile("kt409q-9999.bin", MakeFirmwareFile("9999", 10, 1));
    ModalScript<QFileDialog> script({[&](QFileDialog& d) {
                                         EXPECT_EQ(d.nameFilters(), QStringList{"Firmware files (*.bin)"});
                                         d.selectFile(QString::fromStdString(file));
                                         static_cast<QDialog&>(d).accept();
                                     },
                                     [&](QFileDialog& d) {
                                         // It opens where the last file was chosen.
                                         EXPECT_EQ(d.directory().absolutePath().toStdString(), dir.string());
                                         d.reject();
                                     }});
    Click(&p, ToolBoxPropertyPage::IDC_FIND);
    EXPECT_EQ(p.m_strFirmwarePath, file);
    EXPECT_EQ(Kernel().m_strUpgradePath, file);
    EXPECT_EQ(Find<QLineEdit>(&p, ToolBoxPropertyPage::IDC_PATH)->text().toStdString(), file);
    Click(&p, ToolBoxPropertyPage::IDC_FIND);
    EXPECT_EQ(p.m_strFirmwarePath, file);
    EXPECT_EQ(Kernel().m_strUpgradePath, file);
    EXPECT_EQ(script.Seen(), 2u);
}

// Whether the stored upgrade path is the folder, the folder with a trailing slash, or a file
// inside it, the chooser opens in that folder. A cancelled chooser leaves the stored path exactly
// as it was.
TEST_F(DevicePages, FindOpensInTheUpgradeFolderOrInTheFilesFolder)
{
    const fs::path folder = dir / "firmware";
    fs::create_directory(folder);
    const std::string file = WriteFile("firmware/kt409q-9999.bin", MakeFirmwareFile("9999", 10, 1));
    const struct {
        std::string upgrade;
        fs::path opens;
    } cases[] = {
        {.upgrade = folder.string(), .opens = folder}, // the desktop folder, by default
        {.upgrade = folder.string() + "/", .opens = folder},
        {.upgrade = file, .opens = folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upgrade);
        Kernel().m_strUpgradePath = c.upgrade;
        auto sheet = OpenSheet();
        ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        ModalScript<QFileDialog> script({[&](QFileDialog& d) {
            EXPECT_EQ(d.directory().absolutePath().toStdString(), c.opens.string());
            d.reject();
        }});
        Click(&p, ToolBoxPropertyPage::IDC_FIND);
        EXPECT_EQ(script.Seen(), 1u);
        EXPECT_EQ(Kernel().m_strUpgradePath, c.upgrade);
    }
}

// RunSystemSheet runs the sheet modally and reports back through run. Turbo choice 4 appears as
// "5", the fifth entry, and the script picks index 8. Only an APPLY copies the new record path and
// turbo choice back to run; the exit button leaves run's old values.
TEST_F(DevicePages, TheMainWindowGetsPathsAndTurboStepBackOnlyFromAnAppliedSheet)
{
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    Kernel().m_strAlarmAudioPath = "/sounds/alarm.wav";
    for (const bool apply : {false, true}) {
        SysConfigSheetRun run;
        run.recordPath = "/old/rec/";
        run.snapshotPath = "/old/snap/";
        run.alarmAudioPath = "/sounds/alarm.wav";
        run.turboStepChoice = 4;
        ModalScript<MySystemDialog> script({[&](MySystemDialog& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_ToolBoxPage));
            auto* turbo = Find<QComboBox>(&sheet.m_ToolBoxPage, ToolBoxPropertyPage::IDC_TURBO);
            EXPECT_EQ(turbo->currentText(), "5");
            turbo->setCurrentIndex(8);
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_RecordPage));
            TypeInto(Find<QLineEdit>(&sheet.m_RecordPage, RecordPage::IDC_RECORD_DIR), "/new/rec/");
            if (apply)
                sheet.OnClickApply();
            else
                sheet.Button(MySystemDialog::IDC_EXIT)->click();
        }});
        RunSystemSheet(nullptr, run);
        EXPECT_EQ(script.Seen(), 1u);
        EXPECT_EQ(run.result, apply ? MySystemDialog::RESULT_APPLIED : MySystemDialog::RESULT_CLOSED);
        EXPECT_EQ(run.recordPath, apply ? "/new/rec/" : "/old/rec/");
        EXPECT_EQ(run.snapshotPath, "/old/snap/");
        EXPECT_EQ(run.turboStepChoice, apply ? 8 : 4);
    }
    // Neither run made the device see a request, so these settings are not sent to it.
    EXPECT_TRUE(device.Chunks().empty());
}

// At level 500 the button is disabled, and the handler itself also refuses. Called directly with a
// valid file, it leaves the page idle (state 2) and asks no question.
TEST_F(DevicePages, OnlyASupervisorIsOfferedTheUpgrade)
{
    Kernel().w_LoginLevel = 500;
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_FALSE(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->isEnabled());
    p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 10, 1));
    p.OnFindFirmwareFileButton();
    // State 2 is the idle state seen after every refused, cancelled or finished upload; state 1 is
    // a running one.
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_TRUE(MessageIds().empty());
}

// Each way a file can fail: a path that does not exist, a file holding only its header, a file
// with another maker word, and a version equal to the device's 1.0.5.4. Each shows its own message
// and leaves the page idle, the label unchanged and APPLY enabled.
TEST_F(DevicePages, FilesThatCanNotBeUploadedSendNothing)
{
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    const std::string headerOnly = "KELDOR;9999;KT409Q;";
    const struct {
        std::string path;
        uint32_t message;
    } cases[] = {
        {.path = (dir / "typed-by-mistake.bin").string(), .message = Msg::OpenFirmwareFailed},
        {.path = WriteFile("header.bin", {headerOnly.begin(), headerOnly.end()}),
         .message = Msg::FirmwareFormatWrong},
        {.path = WriteFile("maker.bin", MakeFirmwareFile("9999", 10, 1, "KELDOX")),
         .message = Msg::FirmwareFormatWrong},
        {.path = WriteFile("old.bin", MakeFirmwareFile("1054", 10, 1)),
         .message = Msg::FirmwareVersionNotNewer},
    };
    for (const auto& c : cases) {
        ClearMessages();
        p.m_strFirmwarePath = c.path;
        p.OnFindFirmwareFileButton();
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{c.message}) << c.path;
        EXPECT_EQ(p.m_bUpgradeState, 2);
        EXPECT_EQ(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->text(), "Upgrade_Firmware");
        EXPECT_TRUE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    }
    // Trying to open the missing file did not create it.
    EXPECT_FALSE(fs::exists(dir / "typed-by-mistake.bin"));
    EXPECT_FALSE(Kernel().h_UpgradeFirmwareThread);
    EXPECT_EQ(device.Chunks().size(), 0u);
}

TEST_F(DevicePages, NoUpgradeWithoutTheUsersYes)
{
    // The recorder answers the confirmation with Cancel, so the upload never starts: the
    // question's text is the only message, and no thread exists and no chunk is sent.
    hx::MessageRecorder answers;
    answers.SetAnswer(hx::IDCANCEL);
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 3000, 1));
    p.OnFindFirmwareFileButton();
    EXPECT_EQ(answers.Texts(), std::vector<std::string>{hx::LoadString(Msg::ConfirmFirmwareUpgrade)});
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_FALSE(Kernel().h_UpgradeFirmwareThread);
    EXPECT_EQ(device.Chunks().size(), 0u);
}

// 2801 bytes make 3 chunks. Holding the first answer for 300 ms keeps the upload running long
// enough to see the Cancel label, the progress bar and the locked sheet buttons.
TEST_F(DevicePages, AnUpgradeRunsWithTheSheetLockedAndClosesIt)
{
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 2801, 5));
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        if (c.index == 0) a.holdMs = 300;
        return a;
    });
    p.OnFindFirmwareFileButton();
    EXPECT_EQ(p.m_bUpgradeState, 1);
    EXPECT_EQ(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->text(), "Cancel");
    EXPECT_TRUE(Find<QProgressBar>(&p, ToolBoxPropertyPage::IDC_PROGRESS)->isVisibleTo(&p));
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT})
        EXPECT_FALSE(sheet->Button(id)->isEnabled());
    // A finished upload ends the sheet with RESULT_CANCEL; the wait also lets the remaining chunks
    // be answered.
    ASSERT_TRUE(ServeUntil([&] { return sheet->result() == MySystemDialog::RESULT_CANCEL; }));
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_EQ(p.m_wChunkCount, 3);
    EXPECT_TRUE(Find<QProgressBar>(&p, ToolBoxPropertyPage::IDC_PROGRESS)->isHidden());
    // The device received the whole body, split and rejoined without loss.
    EXPECT_EQ(Joined(device), MakeFirmwareBody(2801, 5));
    EXPECT_EQ(MessageIds(), (std::vector<uint32_t>{0, Msg::OverwriteFlashNow})); // the question, then 4048
}

TEST_F(DevicePages, TheProgressOfARunningUpgrade)
{
    // The sheet is shown, because isVisible, unlike isVisibleTo, is true only for a widget on
    // screen.
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    sheet->show();
    ASSERT_TRUE(sheet->SetActivePage(&p));
    // 3 * 1400 bytes make 3 chunks. With the third answer held, progress stops at 66, two of three
    // chunks with the fraction dropped.
    p.m_strFirmwarePath = WriteFile("kt409q-9999.bin", MakeFirmwareFile("9999", 3 * 1400, 5));
    p.UpdateData(false);
    HoldTheThirdChunk();
    p.OnFindFirmwareFileButton();
    auto* progress = Find<QProgressBar>(&p, ToolBoxPropertyPage::IDC_PROGRESS);
    ASSERT_TRUE(ServeUntil([&] { return progress->value() == 66; }));
    EXPECT_TRUE(progress->isVisible());
    // A screenshot is saved only when HX_SHEET_SCREENSHOTS names a folder; an unset or empty value
    // skips it.
    if (const char* shots = std::getenv("HX_SHEET_SCREENSHOTS"); shots && *shots)
        sheet->grab().save(QString("%1/toolbox-upgrading.png").arg(shots));
    // During an upload the upgrade button reads "Cancel", so this click stops the upload.
    Click(&p, ToolBoxPropertyPage::IDC_UPGRADE);
    EXPECT_FALSE(progress->isVisible());
    sheet->hide();
}

TEST_F(DevicePages, TheCancelButtonStopsTheUpgradeAndSendsTheCancelChunk)
{
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    // The upload sits at its held third chunk, so the Cancel click stops it mid-way.
    ASSERT_TRUE(StartAHeldUpload(p));
    Click(&p, ToolBoxPropertyPage::IDC_UPGRADE);
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_FALSE(Kernel().h_UpgradeFirmwareThread);
    EXPECT_TRUE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    const std::vector<SeenChunk> c = device.Chunks();
    // The three chunks sent, then the cancel chunk: its index 7 lies past the count of 6, which is
    // how it differs from a body chunk.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c.back().index, 7);
    EXPECT_EQ(c.back().count, 6);
    // Whatever the stopped upload had posted finds the page idle and stays idle.
    QTest::qWait(50);
    EXPECT_TRUE(Find<QProgressBar>(&p, ToolBoxPropertyPage::IDC_PROGRESS)->isHidden());
    EXPECT_EQ(sheet->result(), 0);
}

// An account row opened and closed during an upload leaves the sheet's
// buttons to the upload: they come back when it ends.
TEST_F(DevicePages, AnAccountRowClosedDuringAnUploadKeepsTheSheetButtonsOff)
{
    // The account page's row editor and the upload both switch off the sheet buttons. Closing the
    // row, by OnExit or OnOK, must not switch them back on while the upload runs; only the
    // upload's end does.
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    ASSERT_TRUE(StartAHeldUpload(p));
    AccountPropertyPage& account = sheet->m_AccountPage;
    ASSERT_TRUE(sheet->SetActivePage(&account));
    const int ids[] = {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT};
    // Each close handler is tried in turn through a member function pointer, on a freshly added
    // row.
    for (void (AccountPropertyPage::*close)() : {&AccountPropertyPage::OnExit, &AccountPropertyPage::OnOK}) {
        account.OnAdd();
        (account.*close)();
        for (int id : ids)
            EXPECT_FALSE(sheet->Button(id)->isEnabled()) << id;
    }
    ASSERT_TRUE(sheet->SetActivePage(&p));
    Click(&p, ToolBoxPropertyPage::IDC_UPGRADE);
    for (int id : ids)
        EXPECT_TRUE(sheet->Button(id)->isEnabled()) << id;
}

// And the other way round: an upload that ends while an account row is open
// leaves the buttons off until the row is closed.
TEST_F(DevicePages, AnUploadEndedWhileAnAccountRowIsOpenKeepsTheSheetButtonsOff)
{
    // Here the upload ends first. The buttons stay off while the account row is open and come back
    // only when OnExit closes it.
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    ASSERT_TRUE(StartAHeldUpload(p));
    AccountPropertyPage& account = sheet->m_AccountPage;
    ASSERT_TRUE(sheet->SetActivePage(&account));
    account.OnAdd();
    // Leaving the page would close the row: the upload ends from where it runs.
    p.OnFindFirmwareFileButton();
    ASSERT_EQ(p.m_bUpgradeState, 2);
    const int ids[] = {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT};
    for (int id : ids)
        EXPECT_FALSE(sheet->Button(id)->isEnabled()) << id;
    account.OnExit();
    for (int id : ids)
        EXPECT_TRUE(sheet->Button(id)->isEnabled()) << id;
}

// Esc does nothing in the sheet, whatever its state; its close ends a running
// upload as the Cancel button does, the cancel chunk last, before it ends with 2.
TEST_F(DevicePages, EscKeepsTheSheetAndItsCloseCancelsARunningUpgradeFirst)
{
    // Esc is sent to the sheet, to an open account row's edit, to the upgrade button during an
    // upload, and to the sheet again. None of these ends the sheet or the upload, which stays at 3
    // chunks.
    auto sheet = OpenSheet();
    sheet->show();
    // The spy records each finished emission with its int result, read below as finished[0][0].
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    AccountPropertyPage& account = sheet->m_AccountPage;
    ASSERT_TRUE(sheet->SetActivePage(&account));
    account.OnAdd();
    QTest::keyClick(Edit(account, AccountPropertyPage::IDC_NAME), Qt::Key_Escape);
    EXPECT_TRUE(Edit(account, AccountPropertyPage::IDC_NAME)->isVisible()) << "the edit row stays open";
    account.OnExit();

    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    ASSERT_TRUE(StartAHeldUpload(p));
    QTest::keyClick(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE), Qt::Key_Escape);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(p.m_bUpgradeState, 1);
    EXPECT_EQ(device.Chunks().size(), 3u);

    // Closing the window stops the running upload first, with the cancel chunk sent last, and then
    // ends the sheet once with RESULT_CANCEL.
    sheet->close();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_CANCEL);
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_FALSE(Kernel().h_UpgradeFirmwareThread);
    const std::vector<SeenChunk> c = device.Chunks();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c.back().index, 7);
    EXPECT_EQ(c.back().count, 6);
}

// An upload still running when another sheet offers the button is left to
// finish: a second one would end it without its cancel chunk.
TEST_F(DevicePages, NoSecondUploadStartsWhileOneRuns)
{
    // The answer to the second chunk of a 3-chunk upload is held. The 2801-byte file makes 3
    // chunks; the second sheet's 100-byte file makes fewer, so its chunks would not be held.
    device.SetPolicy([](const SeenChunk& c, int) {
        ChunkAnswer a;
        if (c.index == 1 && c.count == 3) a.holdMs = 20000;
        return a;
    });
    {
        auto sheet = OpenSheet();
        ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 2801, 5));
        p.OnFindFirmwareFileButton();
        // Two chunks seen means the first upload is waiting on its held answer; the sheet is then
        // destroyed with the upload still running.
        ASSERT_TRUE(ServeUntil([&] { return device.Chunks().size() == 2; }));
    }
    // The handle is kept, to show below that the second sheet neither replaced nor ended this
    // thread.
    const hx::ThreadHandle running = Kernel().h_UpgradeFirmwareThread;
    ASSERT_TRUE(running);
    ClearMessages();
    auto sheet = OpenSheet();
    ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    p.m_strFirmwarePath = WriteFile("other.bin", MakeFirmwareFile("9999", 100, 6));
    // With an upload already running, the handler refuses without a question: state idle, label
    // unchanged, APPLY enabled, and no new chunk.
    p.OnFindFirmwareFileButton();
    EXPECT_EQ(p.m_bUpgradeState, 2);
    EXPECT_EQ(Find<QPushButton>(&p, ToolBoxPropertyPage::IDC_UPGRADE)->text(), "Upgrade_Firmware");
    EXPECT_TRUE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    EXPECT_TRUE(MessageIds().empty()) << "not even asked";
    EXPECT_EQ(Kernel().h_UpgradeFirmwareThread, running);
    EXPECT_FALSE(running->Ended());
    EXPECT_EQ(device.Chunks().size(), 2u);
}

TEST_F(DevicePages, AnUpgradeOutlivesItsSheetWithoutTouchingIt)
{
    {
        auto sheet = OpenSheet();
        ToolBoxPropertyPage& p = sheet->m_ToolBoxPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        p.m_strFirmwarePath = WriteFile("fw.bin", MakeFirmwareFile("9999", 2801, 5));
        // Every answer is delayed by 100 ms, so the 3-chunk upload is certain to outlive the sheet
        // destroyed at the end of this block.
        device.SetPolicy([](const SeenChunk&, int) { return ChunkAnswer{.holdMs = 100}; });
        p.OnFindFirmwareFileButton();
        ASSERT_EQ(p.m_bUpgradeState, 1);
    }
    // The sheet and its pages are gone; the upload goes on and its posts are dropped.
    ASSERT_TRUE(Kernel().h_UpgradeFirmwareThread->WaitForEnd(20000));
    // The short wait lets the thread's last queued posts be handled; they find no sheet and are
    // dropped.
    QTest::qWait(20);
    EXPECT_EQ(Joined(device), MakeFirmwareBody(2801, 5));
}

// ---- File Path ----

TEST_F(DevicePages, TheSoundRowIsOfferedOnlyForTheRecorder)
{
    // Only Mpeg2Dvr shows the alarm sound row, but its field is filled with the kernel's path for
    // every type.
    for (uint8_t type : {DeviceType::VideoServer, DeviceType::Mpeg2Dvr, DeviceType::Dvr4}) {
        Kernel().b_DeviceType = type;
        Kernel().m_strAlarmAudioPath = "/sounds/alarm.wav";
        auto sheet = OpenSheet();
        RecordPage& p = sheet->m_RecordPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        const bool shown = type == DeviceType::Mpeg2Dvr;
        // The casts give the braced list a single element type, int, so the range-for can deduce
        // it.
        for (int id : {int(RecordPage::IDC_SOUND_LABEL), int(RecordPage::IDC_MODIFY_SOUND),
                       int(RecordPage::IDC_SOUND_FILE)})
            EXPECT_EQ(Find(&p, id)->isVisibleTo(&p), shown) << int(type) << " " << id;
        EXPECT_EQ(Find<QLineEdit>(&p, RecordPage::IDC_SOUND_FILE)->text(), "/sounds/alarm.wav");
    }
}

TEST_F(DevicePages, TheRecorderTakesItsAlarmSoundFromTheChooser)
{
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    Kernel().m_strAlarmAudioPath = "/sounds/alarm.wav";
    auto sheet = OpenSheet();
    RecordPage& p = sheet->m_RecordPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    // Four bytes are enough here; the page takes the chosen path without checking what the file
    // holds.
    const std::string wav = WriteFile("siren.wav", {'R', 'I', 'F', 'F'});
    ModalScript<QFileDialog> script({[&](QFileDialog& d) {
                                         EXPECT_EQ(d.nameFilters(), QStringList{"WAV files (*.wav)"});
                                         d.selectFile(QString::fromStdString(wav));
                                         static_cast<QDialog&>(d).accept();
                                     },
                                     [](QFileDialog& d) { d.reject(); }});
    Click(&p, RecordPage::IDC_MODIFY_SOUND);
    EXPECT_EQ(p.m_strAlarmSoundFile, wav);
    EXPECT_EQ(Find<QLineEdit>(&p, RecordPage::IDC_SOUND_FILE)->text().toStdString(), wav);
    Click(&p, RecordPage::IDC_MODIFY_SOUND); // cancelled: nothing changes
    EXPECT_EQ(p.m_strAlarmSoundFile, wav);
    EXPECT_EQ(script.Seen(), 2u);
}

// Typed text reaches its member at once, without UpdateData, and only the edited field changes.
// The folder chooser, accepted and then rejected, sets the record folder once and leaves the
// snapshot folder alone.
TEST_F(DevicePages, FolderFieldsTakeTypedTextAtOnceAndTheChooser)
{
    auto sheet = OpenSheet();
    RecordPage& p = sheet->m_RecordPage;
    p.m_strRecordDir = "/old/rec/";
    p.m_strSnapshotDir = "/old/snap/";
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_EQ(Find<QLineEdit>(&p, RecordPage::IDC_RECORD_DIR)->text(), "/old/rec/");
    TypeInto(Find<QLineEdit>(&p, RecordPage::IDC_SNAPSHOT_DIR), "/typed/");
    EXPECT_EQ(p.m_strSnapshotDir, "/typed/");
    EXPECT_EQ(p.m_strRecordDir, "/old/rec/");

    // The trailing slash is kept in the stored path as chosen.
    const std::string chosen = dir.string() + "/";
    ModalScript<CDlgGetPath> script({[&](CDlgGetPath& d) {
                                         d.Tree()->clearSelection(); // no selection: OK gives the path as set
                                         d.SetPath(chosen);
                                         d.accept();
                                     },
                                     [](CDlgGetPath& d) { static_cast<QDialog&>(d).reject(); }});
    p.OnModifyRecordFolder();
    EXPECT_EQ(p.m_strRecordDir, chosen);
    EXPECT_EQ(Find<QLineEdit>(&p, RecordPage::IDC_RECORD_DIR)->text().toStdString(), chosen);
    p.OnModifySnapshotFolder(); // cancelled: nothing changes
    EXPECT_EQ(p.m_strSnapshotDir, "/typed/");
    EXPECT_EQ(script.Seen(), 2u);
}

// ---- Alarm ----

TEST_F(DevicePages, AlarmSizeLabelsFollowTheStream)
{
    // The two size labels depend on the kernel's resolution code. Codes 0 and 7 give the generic
    // names, and codes 5 and 6 give the same sizes.
    const struct {
        uint8_t code;
        const char *small, *large;
    } cases[] = {{.code = 0, .small = "QQVGA", .large = "QVGA"},
                 {.code = 1, .small = "160*120", .large = "320*240"},
                 {.code = 4, .small = "176*120", .large = "352*240"},
                 {.code = 5, .small = "176*144", .large = "352*288"},
                 {.code = 6, .small = "176*144", .large = "352*288"},
                 {.code = 7, .small = "QQVGA", .large = "QVGA"}};
    for (const auto& c : cases) {
        Kernel().b_ResolutionCode = c.code;
        auto sheet = OpenSheet();
        AlarmPropertyPage& p = sheet->m_AlarmPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        EXPECT_EQ(Find<QAbstractButton>(&p, AlarmPropertyPage::IDC_SIZE_SMALL)->text().toStdString(),
                  c.small);
        EXPECT_EQ(Find<QAbstractButton>(&p, AlarmPropertyPage::IDC_SIZE_LARGE)->text().toStdString(),
                  c.large);
    }
}

// Method 0 is e-mail only, 1 is FTP only, and 2 is both. Unchecking one of two leaves the other,
// while clicking the only checked box keeps it checked: steps one, four and six leave the method
// unchanged.
TEST_F(DevicePages, TheMethodIsNeverNeither)
{
    auto sheet = OpenSheet();
    AlarmPropertyPage& p = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    const struct {
        int click;
        uint8_t method;
        bool email, ftp;
    } steps[] = {{.click = AlarmPropertyPage::IDC_EMAIL, .method = 0, .email = true, .ftp = false},
                 {.click = AlarmPropertyPage::IDC_FTP, .method = 2, .email = true, .ftp = true},
                 {.click = AlarmPropertyPage::IDC_EMAIL, .method = 1, .email = false, .ftp = true},
                 {.click = AlarmPropertyPage::IDC_FTP, .method = 1, .email = false, .ftp = true},
                 {.click = AlarmPropertyPage::IDC_EMAIL, .method = 2, .email = true, .ftp = true},
                 {.click = AlarmPropertyPage::IDC_FTP, .method = 0, .email = true, .ftp = false}};
    for (const auto& s : steps) {
        Click(&p, s.click);
        EXPECT_EQ(p.m_bAlarmMethod, s.method);
        EXPECT_EQ(Checked(&p, AlarmPropertyPage::IDC_EMAIL), s.email);
        EXPECT_EQ(Checked(&p, AlarmPropertyPage::IDC_FTP), s.ftp);
    }
}

// A stored trigger of 0 checks the disable radio and disables the size and method controls;
// clicking enable turns all four on and sets the trigger to 1.
TEST_F(DevicePages, ADisabledTriggerDisablesSizeAndMethodUntilEnabled)
{
    Image().SetU8(SysCfg::kAlarmTrigger, 0);
    auto sheet = OpenSheet();
    AlarmPropertyPage& p = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    const int ids[] = {AlarmPropertyPage::IDC_SIZE_SMALL, AlarmPropertyPage::IDC_SIZE_LARGE,
                       AlarmPropertyPage::IDC_EMAIL, AlarmPropertyPage::IDC_FTP};
    EXPECT_TRUE(Checked(&p, AlarmPropertyPage::IDC_TRIGGER_DISABLE));
    for (int id : ids)
        EXPECT_FALSE(Find(&p, id)->isEnabled()) << id;
    Click(&p, AlarmPropertyPage::IDC_TRIGGER_ENABLE);
    for (int id : ids)
        EXPECT_TRUE(Find(&p, id)->isEnabled()) << id;
    EXPECT_EQ(p.m_iAlarmTrigger, 1);
}

// The duration, post image and record rows show only for VideoServer; the VGA size and sound load
// controls are hidden for both types.
TEST_F(DevicePages, RowsOfTheVideoServerAreHiddenForOtherTypes)
{
    for (uint8_t type : {DeviceType::VideoServer, DeviceType::Mpeg2Dvr}) {
        Kernel().b_DeviceType = type;
        auto sheet = OpenSheet();
        AlarmPropertyPage& p = sheet->m_AlarmPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        for (int id : {AlarmPropertyPage::IDC_DURATION, AlarmPropertyPage::IDC_POST_IMAGE,
                       AlarmPropertyPage::IDC_RECORD_ENABLE, AlarmPropertyPage::IDC_RECORD_LABEL})
            EXPECT_EQ(Find(&p, id)->isVisibleTo(&p), type == DeviceType::VideoServer)
                << int(type) << " " << id;
        EXPECT_FALSE(Find(&p, AlarmPropertyPage::IDC_SIZE_VGA)->isVisibleTo(&p));
        EXPECT_FALSE(Find(&p, AlarmPropertyPage::IDC_SOUND_LOAD)->isVisibleTo(&p));
    }
}

// Size 1 has no visible radio, so neither is checked, and APPLY keeps 1 without sending a section.
TEST_F(DevicePages, AStoredVgaSizeChecksNoVisibleRadioAndStays)
{
    Image().SetU8(SysCfg::kAlarmImageSize, 1);
    auto sheet = OpenSheet();
    AlarmPropertyPage& p = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_FALSE(Checked(&p, AlarmPropertyPage::IDC_SIZE_SMALL));
    EXPECT_FALSE(Checked(&p, AlarmPropertyPage::IDC_SIZE_LARGE));
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(Image().U8(SysCfg::kAlarmImageSize), 1);
    EXPECT_EQ(Requests(7), 0u);
}

// Duration 10 and size 9 are not among the choices: the combo shows "AUTO" and no size radio is
// checked. Each is written only when picked, and each pick adds one section upload. The image is
// reset every pass, and before is taken because the device's count runs on across passes.
TEST_F(DevicePages, UnknownDurationAndSizeAreWrittenOnlyWhenChosen)
{
    const struct {
        bool pickDuration, pickSize;
        uint16_t duration;
        uint8_t size;
        size_t sections;
    } cases[] = {{.pickDuration = false, .pickSize = false, .duration = 10, .size = 9, .sections = 0},
                 {.pickDuration = true, .pickSize = false, .duration = 5, .size = 9, .sections = 1},
                 {.pickDuration = false, .pickSize = true, .duration = 10, .size = 2, .sections = 1}};
    for (const auto& c : cases) {
        Image().SetU16(SysCfg::kAlarmDuration, 10);
        Image().SetU8(SysCfg::kAlarmImageSize, 9);
        const size_t before = Requests(7);
        auto sheet = OpenSheet();
        AlarmPropertyPage& p = sheet->m_AlarmPage;
        ASSERT_TRUE(sheet->SetActivePage(&p));
        auto* duration = Find<QComboBox>(&p, AlarmPropertyPage::IDC_DURATION);
        EXPECT_EQ(duration->currentText(), "AUTO");
        EXPECT_FALSE(Checked(&p, AlarmPropertyPage::IDC_SIZE_SMALL) ||
                     Checked(&p, AlarmPropertyPage::IDC_SIZE_LARGE));
        // Emitting activated stands for a user's pick; index 0 gives a duration of 5.
        if (c.pickDuration) emit duration->activated(0);
        if (c.pickSize) Click(&p, AlarmPropertyPage::IDC_SIZE_LARGE);
        sheet->OnClickApply();
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
        EXPECT_EQ(Image().U16(SysCfg::kAlarmDuration), c.duration);
        EXPECT_EQ(Image().U8(SysCfg::kAlarmImageSize), c.size);
        EXPECT_EQ(Requests(7) - before, c.sections);
    }
}

// Refresh makes a single post and no device request: Record_Stop_Message with wParam 0 and lParam
// kRecordStopHideAlarmInputs.
TEST_F(DevicePages, RefreshTellsTheMainWindowAndNotTheDevice)
{
    auto sheet = OpenSheet();
    AlarmPropertyPage& p = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    Click(&p, AlarmPropertyPage::IDC_REFRESH);
    ASSERT_EQ(dialog.posts.size(), 1u);
    EXPECT_EQ(dialog.posts[0].message, Record_Stop_Message);
    EXPECT_EQ(dialog.posts[0].wParam, 0u);
    EXPECT_EQ(dialog.posts[0].lParam, kRecordStopHideAlarmInputs);
    EXPECT_TRUE(device.Chunks().empty());
}

// The templates' texts as they stand, line breaks and spaces alike.
TEST_F(DevicePages, TemplateTextsStandAsGiven)
{
    // The device type is set before the sheet is built, as in the other trigger-page tests.
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    auto sheet = OpenSheet();
    const struct {
        CConfigPage* page;
        const char* text;
    } cases[] = {
        {.page = &sheet->m_AlarmPage, .text = "Alarm\nRefresh"},
        {.page = &sheet->m_AlarmTriggerPage, .text = "Connection Check IP :\n(GATEWAY)"},
        {.page = &sheet->m_AlarmTriggerPage, .text = "Q.O.L.M :  \nTime Limit "},
        {.page = &sheet->m_OnlineUserPage, .text = "Info \nRefresh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(sheet->SetActivePage(c.page));
        QStringList texts;
        // Label and button texts are gathered and compared whole, so a changed line break or
        // trailing space fails the test and the message lists every text found.
        for (const QLabel* l : c.page->findChildren<QLabel*>())
            texts << l->text();
        for (const QAbstractButton* b : c.page->findChildren<QAbstractButton*>())
            texts << b->text();
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.text))) << texts.join('|').toStdString();
    }
}

// Duration index 5 writes 1800, post image index 9 writes 10, and adding FTP to e-mail writes
// method 2. The small radio writes 3, and the record box sets the kernel's record flag. Changing
// all of these sends a single section.
TEST_F(DevicePages, AlarmEditsAreApplied)
{
    auto sheet = OpenSheet();
    AlarmPropertyPage& p = sheet->m_AlarmPage;
    ASSERT_TRUE(sheet->SetActivePage(&p));
    EXPECT_EQ(Find<QComboBox>(&p, AlarmPropertyPage::IDC_DURATION)->currentText(), "15    SEC");
    EXPECT_EQ(Find<QComboBox>(&p, AlarmPropertyPage::IDC_POST_IMAGE)->currentText(), "4");
    EXPECT_TRUE(Checked(&p, AlarmPropertyPage::IDC_SIZE_LARGE));
    emit Find<QComboBox>(&p, AlarmPropertyPage::IDC_DURATION)->activated(5);
    // setCurrentIndex emits no activated, yet the post image value is still taken at APPLY.
    Find<QComboBox>(&p, AlarmPropertyPage::IDC_POST_IMAGE)->setCurrentIndex(9);
    Click(&p, AlarmPropertyPage::IDC_FTP);
    Click(&p, AlarmPropertyPage::IDC_SIZE_SMALL);
    Click(&p, AlarmPropertyPage::IDC_RECORD_ENABLE);
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(Image().U16(SysCfg::kAlarmDuration), 1800);
    EXPECT_EQ(Image().U8(SysCfg::kPostImageCount), 10);
    EXPECT_EQ(Image().U8(SysCfg::kAlarmMethod), 2);
    EXPECT_EQ(Image().U8(SysCfg::kAlarmImageSize), 3);
    EXPECT_EQ(Kernel().b_ServerAlarmTriggerRecord.load(), 1);
    EXPECT_EQ(Requests(7), 1u);
}

// ---- Q.O.L.M. ----

TEST(AlarmTriggerFields, HourAndMinuteClamps)
{
    // Values above the limit show as the limit, an empty text stays empty, "07" shows as "7", and
    // "6a0" shows as the limit 59.
    const struct {
        const char* text;
        int high;
        const char* shown;
    } cases[] = {{.text = "24", .high = 23, .shown = "23"}, {.text = "23", .high = 23, .shown = "23"},
                 {.text = "0", .high = 23, .shown = "0"},   {.text = "", .high = 23, .shown = ""},
                 {.text = "99", .high = 23, .shown = "23"}, {.text = "75", .high = 59, .shown = "59"},
                 {.text = "59", .high = 59, .shown = "59"}, {.text = "7", .high = 59, .shown = "7"},
                 {.text = "07", .high = 59, .shown = "7"},  {.text = "6a0", .high = 59, .shown = "59"}};
    for (const auto& c : cases)
        EXPECT_EQ(CAlarmTriggerPage::ClampedFieldText(c.text, c.high), c.shown) << c.text;
}

TEST_F(DevicePages, TypedHoursAndMinutesAreCorrectedAsTyped)
{
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    auto sheet = OpenSheet();
    CAlarmTriggerPage& p = sheet->m_AlarmTriggerPage;
    // For Mpeg2Dvr the trigger page is the sheet's active page as soon as the sheet opens.
    ASSERT_TRUE(sheet->GetActivePage() == &p);
    auto* hour = Find<QLineEdit>(&p, CAlarmTriggerPage::IDC_HOUR);
    auto* minute = Find<QLineEdit>(&p, CAlarmTriggerPage::IDC_MINUTE);
    TypeInto(hour, "24");
    TypeInto(minute, "75");
    // Typed values are corrected at once, without any message.
    EXPECT_EQ(hour->text(), "23");
    EXPECT_EQ(minute->text(), "59");
    EXPECT_TRUE(MessageIds().empty());
    ASSERT_TRUE(p.UpdateData(true));
    EXPECT_EQ(p.m_iCloseHour, 23);
    EXPECT_EQ(p.m_iCloseMinute, 59);
    // An emptied field is no hour: the range message, and the sheet stays.
    TypeInto(hour, "");
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), 0);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{0});
}

TEST_F(DevicePages, TriggerLabelsFollowTheStream)
{
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    const struct {
        uint8_t code;
        const char *vga, *qvga;
    } cases[] = {{.code = 0, .vga = "VGA", .qvga = "QVGA"},
                 {.code = 2, .vga = "640*480", .qvga = "320*240"},
                 {.code = 3, .vga = "704*480", .qvga = "352*240"},
                 {.code = 5, .vga = "704*576", .qvga = "352*288"}};
    for (const auto& c : cases) {
        Kernel().b_ResolutionCode = c.code;
        // The trigger page needs no SetActivePage here, since it is already active for this device
        // type.
        auto sheet = OpenSheet();
        CAlarmTriggerPage& p = sheet->m_AlarmTriggerPage;
        EXPECT_EQ(Find<QAbstractButton>(&p, CAlarmTriggerPage::IDC_VGA)->text().toStdString(), c.vga);
        EXPECT_EQ(Find<QAbstractButton>(&p, CAlarmTriggerPage::IDC_QVGA)->text().toStdString(), c.qvga);
    }
}

// Quality 2 checks the middle radio and a record flag of 1 checks record enable. A close date of 0
// leaves no day chosen (-1), and the check address is shown as stored. Clicking low, QVGA and
// record disable then writes quality 3, resolution 2 and record 0, leaving the close date and hour
// as they were.
TEST_F(DevicePages, TriggerSettingsAreApplied)
{
    Kernel().b_DeviceType = DeviceType::Mpeg2Dvr;
    Kernel().dw_AlarmTriggerQuality = 2;
    Kernel().dw_AlarmTriggerResolution = 1;
    Kernel().dw_ConnectionCheckIP = 0x0A000001;
    Kernel().b_TriggerCloseDate = 0;
    Kernel().b_TriggerCloseHour = 6;
    Kernel().b_AlarmTriggerRecord = 1;
    auto sheet = OpenSheet();
    CAlarmTriggerPage& p = sheet->m_AlarmTriggerPage;
    EXPECT_TRUE(Checked(&p, CAlarmTriggerPage::IDC_MIDDLE));
    EXPECT_TRUE(Checked(&p, CAlarmTriggerPage::IDC_RECORD_ENABLE));
    EXPECT_EQ(p.m_iDayChoice, -1);
    EXPECT_EQ(p.m_ctrlCheckIP.Address(), 0x0A000001u);
    // The trigger page hides its duration row for this device type.
    EXPECT_FALSE(Find(&p, CAlarmTriggerPage::IDC_DURATION)->isVisibleTo(&p));
    Click(&p, CAlarmTriggerPage::IDC_LOW);
    Click(&p, CAlarmTriggerPage::IDC_QVGA);
    Click(&p, CAlarmTriggerPage::IDC_RECORD_DISABLE);
    p.m_ctrlCheckIP.ClearAddress();
    sheet->OnClickApply();
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(Kernel().dw_AlarmTriggerQuality, 3u);
    EXPECT_EQ(Kernel().dw_AlarmTriggerResolution, 2u);
    EXPECT_EQ(Kernel().b_AlarmTriggerRecord.load(), 0);
    EXPECT_EQ(Kernel().b_TriggerCloseDate, 0);
    EXPECT_EQ(Kernel().b_TriggerCloseHour, 6);
    // A blank check address turns the check off.
    EXPECT_EQ(Kernel().dw_ConnectionCheckIP, 0u);
    // The duration in the image was in the table: nothing to send.
    EXPECT_EQ(Requests(7), 0u);
}

} // namespace
