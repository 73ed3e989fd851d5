/*
 * Tests the address book dialog and its 400-byte IPRecord format. Records are checked against a
 * layout built by hand, and the dialog is driven through Qt Test clicks and keystrokes on controls
 * found by their numeric ids. The fixture makes a temporary program folder and installs a fresh
 * global kernel object pointing at it. It also collects the message ids the dialog raises, so each
 * test can compare what the user would have been told. Most tests seed the book file with golden
 * records before opening the dialog, act on it, and check the file's bytes, size or kind once the
 * dialog is destroyed.
 */
#include "dialogs/AddressBookDialog.h"
#include "core/MessageIds.h"

#include "core/AppKernelObject.h"
#include "platform/MessageBox.h"
#include "support/FileSizeLimit.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Bytes = std::string;

// A record laid out by hand, independently of IPRecord, so a layout fault in
// the struct shows as a difference.
Bytes GoldenRecord(const std::string& user, const std::string& address, const std::string& comment,
                   uint16_t port)
{
    // Layout: a 4-byte marker, then the 128-byte user field at 4..131; a marker at 132, then the
    // address at 136..263; a marker at 264, then the comment at 268..395; the port at 396..397.
    // Bytes 398 and 399 stay zero. Each text must fit its field with room for a NUL, and callers
    // pass at most 127 bytes.
    Bytes r(400, '\0');
    // Writes the marker least significant byte first; every marker here repeats one byte, so only
    // the port shows byte order.
    auto put32 = [&r](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(0, 0x12121212u);
    // replace() with a count equal to the text's size overwrites bytes in place, so the record
    // stays exactly 400 bytes long.
    r.replace(4, user.size(), user);
    put32(132, 0x4C4C4C4Cu);
    r.replace(136, address.size(), address);
    put32(264, 0x8A8A8A8Au);
    r.replace(268, comment.size(), comment);
    // Little-endian port: 8080 is 0x1F90, so byte 396 is 0x90 and byte 397 is 0x1F; 65535 gives FF
    // FF.
    r[396] = static_cast<char>(port & 0xFF);
    r[397] = static_cast<char>(port >> 8);
    return r;
}

Bytes ReadBytes(const fs::path& p)
{
    // Binary mode, so the bytes compared are exactly those on disk.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteBytes(const fs::path& p, const Bytes& bytes)
{
    // trunc makes a shorter write replace the old content entirely instead of leaving a tail.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

Bytes AsBytes(const IPRecord& r)
{
    // Takes the struct's raw memory, so any padding or field order that differs from GoldenRecord
    // shows up in the comparison.
    return Bytes(reinterpret_cast<const char*>(&r), sizeof r);
}

std::string Texts(const QListWidget* list)
{
    std::string out;
    for (int i = 0; i < list->count(); ++i)
        out += (i ? "|" : "") + list->item(i)->text().toStdString();
    return out;
}

TEST(IPRecordFormat, RecordHasTheGoldenBytesAndParsesBack)
{
    const IPRecordEntry entry{"admin", "192.168.1.10", "Office", 8080};
    const IPRecord r = MakeIPRecord(entry);
    // Compares byte for byte with the hand-built layout, then checks that parsing returns the same
    // four values.
    EXPECT_EQ(AsBytes(r), GoldenRecord("admin", "192.168.1.10", "Office", 8080));

    IPRecordEntry back;
    ASSERT_TRUE(ParseIPRecord(r, back));
    EXPECT_EQ(back, entry);
}

TEST(IPRecordFormat, TextsAreBoundedByTheirFields)
{
    // Too long: cut to 127 bytes and a NUL; never inside a UTF-8 character.
    const std::string longComment(200, 'c');
    // 126 'a' plus the two-byte é make 128 bytes. A 127-byte cut would split é, so the expected
    // address drops the whole character and keeps 126 bytes.
    const std::string accented = std::string(126, 'a') + "\xC3\xA9"; // 128 bytes, the last character split
    // The user exactly fills 127 bytes plus the NUL; the 200-byte comment is cut to 127.
    IPRecord r = MakeIPRecord({std::string(127, 'u'), accented, longComment, 1});
    EXPECT_EQ(r.szUser[126], 'u');
    EXPECT_EQ(r.szUser[127], '\0');
    EXPECT_EQ(r.szComment[127], '\0');
    IPRecordEntry back;
    ASSERT_TRUE(ParseIPRecord(r, back));
    EXPECT_EQ(back.user, std::string(127, 'u'));
    EXPECT_EQ(back.address, std::string(126, 'a'));
    EXPECT_EQ(back.comment, longComment.substr(0, 127));

    // A field without any NUL is read within its bytes, never into the next field.
    std::memset(r.szUser, 'x', sizeof r.szUser);
    // With every byte of a field set and no NUL anywhere, parsing must still stop at 127
    // characters per field.
    std::memset(r.szAddress, 'y', sizeof r.szAddress);
    std::memset(r.szComment, 'z', sizeof r.szComment);
    ASSERT_TRUE(ParseIPRecord(r, back));
    EXPECT_EQ(back.user, std::string(127, 'x'));
    EXPECT_EQ(back.address, std::string(127, 'y'));
    EXPECT_EQ(back.comment, std::string(127, 'z'));
}

TEST(IPRecordFormat, EachWrongMarkerRejectsTheRecord)
{
    // The offsets of the three markers. Changing the first byte of one marker to a non-marker
    // value must fail the whole record.
    for (size_t offset : {0u, 132u, 264u}) {
        Bytes bytes = GoldenRecord("u", "a", "c", 80);
        bytes[offset] = 0x13;
        IPRecord r;
        // Copying 400 golden bytes into IPRecord relies on sizeof(IPRecord) being 400, which the
        // golden test above checks.
        std::memcpy(&r, bytes.data(), sizeof r);
        IPRecordEntry e;
        EXPECT_FALSE(ParseIPRecord(r, e)) << "marker at " << offset;
    }
}

class AddressBook : public ::testing::Test
{
protected:
    // root is the temporary folder removed in TearDown; program is the folder whose path the
    // kernel object holds and where the book file lives.
    fs::path root, program;
    std::unique_ptr<hx::MessageRecorder> messages;

    void SetUp() override
    {
        hxtest::QtApp();
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/hx-book-XXXXXX";
        root = mkdtemp(tmpl);
        program = root / "prog";
        fs::create_directories(program);
        // A new kernel object per test keeps one test's program path and state out of the next.
        g_lpAppKernelObject = new CAppKernelObject;
        g_lpAppKernelObject->m_strProgramPath = program.string() + "/";
        messages = std::make_unique<hx::MessageRecorder>();
    }

    void TearDown() override
    {
        messages.reset();
        delete g_lpAppKernelObject;
        g_lpAppKernelObject = nullptr;
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root, ec);
    }

    fs::path Book() const { return program / "IPRecord.dat"; }

    // A started dialog, shown so that clicks reach its controls.
    std::unique_ptr<CAddressBookDialog> Open()
    {
        auto dlg = std::make_unique<CAddressBookDialog>();
        // OnInitDialog is what loads the book file. Showing the dialog and waiting for exposure
        // lets real mouse clicks reach its controls.
        EXPECT_TRUE(dlg->OnInitDialog());
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    template <class T> static T* Control(const CAddressBookDialog& dlg, int id)
    {
        // Controls carry their numeric id as object name. A missing one is reported with its id.
        T* c = dlg.findChild<T*>(QString::number(id));
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    static void Click(const CAddressBookDialog& dlg, int id)
    {
        auto* b = Control<QPushButton>(dlg, id);
        // ASSERT inside a void helper ends only this helper, not the calling test.
        ASSERT_TRUE(b->isVisible()) << "button " << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void Type(const CAddressBookDialog& dlg, int id, const QString& text)
    {
        auto* e = Control<QLineEdit>(dlg, id);
        // Clearing first makes typing replace the text. keyClicks goes through the edit's length
        // limit and input filter, which the filter test relies on.
        e->clear();
        QTest::keyClicks(e, text);
    }
    static void ClickRow(const CAddressBookDialog& dlg, int listId, int row)
    {
        auto* list = Control<QListWidget>(dlg, listId);
        // Clicks the centre of the row's rectangle in the viewport, so the selection comes from a
        // real click, as a user's would.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // ADD, the row's fields, OK.
    static void AddEntry(const CAddressBookDialog& dlg, const QString& user, const QString& address,
                         const QString& port, const QString& comment)
    {
        // 1118 is ADD; the row's edits are user 1238, address 1042, port 1240 and comment 1239;
        // 1244 is the row's OK.
        Click(dlg, 1118);
        Type(dlg, 1238, user);
        Type(dlg, 1042, address);
        Type(dlg, 1240, port);
        Type(dlg, 1239, comment);
        Click(dlg, 1244);
    }
};

TEST_F(AddressBook, RecordsRoundTripByteExactAndAShortRestIsDropped)
{
    const Bytes records = GoldenRecord("admin", "192.168.1.10", "Office", 80) +
                          GoldenRecord("guest", "cam.example.lan", "", 65535);
    // Two full records plus 50 stray bytes make 850 bytes. The 50-byte rest is not a whole record,
    // so it is ignored on reading and absent from the file after closing.
    WriteBytes(Book(), records + Bytes(50, '\x7F')); // 850 bytes
    {
        auto dlg = Open();
        // Lists 1232, 1233, 1242 and 1235 hold user, address, port and comment. Port 65535 checks
        // the top of the 16-bit range.
        EXPECT_EQ(dlg->m_iUserNumber, 2);
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1232)), "admin|guest");
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1233)), "192.168.1.10|cam.example.lan");
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1242)), "80|65535");
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1235)), "Office|");
        // The last row is selected in all four lists.
        for (int id : {1232, 1233, 1242, 1235})
            EXPECT_EQ(Control<QListWidget>(*dlg, id)->selectedItems().value(0),
                      Control<QListWidget>(*dlg, id)->item(1));
    }
    // After the dialog is destroyed, the file holds exactly the two records, 800 bytes.
    EXPECT_EQ(ReadBytes(Book()), records);
}

TEST_F(AddressBook, MissingOrEmptyFileGivesAnEmptyBookAndSelectAsksForAnItem)
{
    ASSERT_FALSE(fs::exists(Book()));
    {
        auto dlg = Open();
        EXPECT_EQ(dlg->m_iUserNumber, 0);
        // 1029 is SELECT. With no entries, it raises message 4050 and the dialog stays open.
        Click(*dlg, 1029);
        EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4050});
        EXPECT_TRUE(dlg->isVisible());
    }
    // A book that was missing exists afterwards as an empty file.
    ASSERT_TRUE(fs::exists(Book()));
    EXPECT_EQ(fs::file_size(Book()), 0u);
}

TEST_F(AddressBook, BadRecordEndsTheDialogAndLeavesTheFileAsItWas)
{
    Bytes bytes = GoldenRecord("a", "1.2.3.4", "", 80) + GoldenRecord("b", "5.6.7.8", "", 81);
    // 400 + 264 is the comment marker of the second record; zeroing its first byte is enough to
    // spoil the record.
    bytes[400 + 264] = 0; // the second record's comment marker
    WriteBytes(Book(), bytes);
    {
        CAddressBookDialog dlg;
        // One bad record makes DoModal return -1 with no file handle held, and the good first
        // record is not written back alone.
        EXPECT_EQ(dlg.DoModal(), -1);
        EXPECT_EQ(dlg.m_hRecordFile, -1);
    }
    EXPECT_EQ(ReadBytes(Book()), bytes);
}

TEST_F(AddressBook, UnopenableFileEndsTheDialogWithMinusOne)
{
    // A folder where the book should be makes opening it fail.
    fs::create_directory(Book()); // a folder can not be opened for writing, not even by root
    CAddressBookDialog dlg;
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST_F(AddressBook, AddChecksNamesAndPortRangeAndKeepsRejectedTexts)
{
    auto dlg = Open();
    struct Case {
        QString user, address, port;
        // Empty user or address gives 4079. Ports 0, 65536 and empty give 4053. Ports 1 and 65535
        // are the accepted bounds.
        uint32_t message; // 0: accepted
    } cases[] = {
        {.user = "", .address = "10.0.0.1", .port = "80", .message = 4079},
        {.user = "u", .address = "", .port = "80", .message = 4079},
        {.user = "u", .address = "10.0.0.1", .port = "0", .message = 4053},
        {.user = "u", .address = "10.0.0.1", .port = "65536", .message = 4053},
        {.user = "u", .address = "10.0.0.1", .port = "", .message = 4053},
        {.user = "low", .address = "10.0.0.1", .port = "1", .message = 0},
        {.user = "high", .address = "10.0.0.2", .port = "65535", .message = 0},
    };
    // Counts accepted entries, so m_iUserNumber is checked to grow only on the two accepted cases.
    int expected = 0;
    for (const Case& c : cases) {
        messages->Clear();
        AddEntry(*dlg, c.user, c.address, c.port, "note");
        // The row is hidden again and the buttons are back either way.
        EXPECT_FALSE(Control<QLineEdit>(*dlg, 1238)->isVisible());
        EXPECT_TRUE(Control<QPushButton>(*dlg, 1118)->isVisible());
        if (c.message) {
            EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{c.message}) << c.port.toStdString();
        } else {
            EXPECT_TRUE(messages->Ids().empty());
            ++expected;
        }
        EXPECT_EQ(dlg->m_iUserNumber, expected);
    }
    EXPECT_EQ(dlg->m_arrUser, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(dlg->m_arrPort, (std::vector<std::string>{"1", "65535"}));

    // A rejected entry is still in the row when ADD shows it again.
    AddEntry(*dlg, "", "10.9.9.9", "80", "x");
    Click(*dlg, 1118);
    EXPECT_TRUE(Control<QLineEdit>(*dlg, 1042)->isVisible());
    EXPECT_EQ(Control<QLineEdit>(*dlg, 1042)->text(), "10.9.9.9");
    EXPECT_FALSE(Control<QPushButton>(*dlg, 1)->isVisible());
}

TEST_F(AddressBook, RowFieldsFilterWhatCanBeTyped)
{
    auto dlg = Open();
    Click(*dlg, 1118);
    Type(*dlg, 1238, QString(16, 'n'));
    // The user edit takes at most 15 characters: 16 typed leave 15.
    EXPECT_EQ(Control<QLineEdit>(*dlg, 1238)->text(), QString(15, 'n'));
    Type(*dlg, 1240, "8a0");
    // The port edit drops non-digits: "8a0" becomes "80".
    EXPECT_EQ(Control<QLineEdit>(*dlg, 1240)->text(), "80");
}

TEST_F(AddressBook, EditThenSelectHandsBackTheEditedEntryAndTheFileKeepsIt)
{
    WriteBytes(Book(),
               GoldenRecord("first", "10.0.0.1", "one", 80) + GoldenRecord("second", "10.0.0.2", "two", 81));
    {
        auto dlg = Open();
        ClickRow(*dlg, 1235, 0); // a click in any list selects the row in all four
        EXPECT_EQ(Control<QListWidget>(*dlg, 1232)->selectedItems().value(0)->text(), "first");
        // 1119 is EDIT. It copies the selected row into the edits and disables the lists until the
        // row is confirmed.
        Click(*dlg, 1119);
        EXPECT_EQ(Control<QLineEdit>(*dlg, 1238)->text(), "first");
        EXPECT_EQ(Control<QLineEdit>(*dlg, 1240)->text(), "80");
        EXPECT_FALSE(Control<QListWidget>(*dlg, 1233)->isEnabled());

        // A port the record can not hold is refused and the row stays open.
        Type(*dlg, 1240, "70000");
        Click(*dlg, 1244);
        EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4053});
        EXPECT_TRUE(Control<QLineEdit>(*dlg, 1240)->isVisible());

        Type(*dlg, 1238, "edited");
        Type(*dlg, 1042, "cam.lan");
        Type(*dlg, 1240, "8080");
        Type(*dlg, 1239, "changed");
        Click(*dlg, 1244);
        EXPECT_TRUE(Control<QListWidget>(*dlg, 1233)->isEnabled());
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1232)), "edited|second");
        EXPECT_EQ(Texts(Control<QListWidget>(*dlg, 1242)), "8080|81");

        Click(*dlg, 1029);
        // SELECT ends the dialog with RESULT_SELECTED and hands the entry back, the port both as
        // text and as the number 8080.
        EXPECT_EQ(dlg->result(), CAddressBookDialog::RESULT_SELECTED);
        EXPECT_EQ(dlg->m_strUser, "edited");
        EXPECT_EQ(dlg->m_strAddress, "cam.lan");
        EXPECT_EQ(dlg->m_strComment, "changed");
        EXPECT_EQ(dlg->m_strPort, "8080");
        EXPECT_EQ(dlg->m_iMajorPort, 8080);
    }
    // The edit reaches the file when the dialog goes away; the untouched second record keeps its
    // bytes.
    EXPECT_EQ(ReadBytes(Book()), GoldenRecord("edited", "cam.lan", "changed", 8080) +
                                     GoldenRecord("second", "10.0.0.2", "two", 81));
}

TEST_F(AddressBook, EditAndDeleteWithoutASelectedRowAskForOne)
{
    auto dlg = Open();
    // EDIT (1119) and DELETE (1117) with nothing selected each raise 4052.
    Click(*dlg, 1119);
    Click(*dlg, 1117);
    EXPECT_EQ(messages->Ids(), (std::vector<uint32_t>{4052, 4052}));
}

TEST_F(AddressBook, ScrollBarIsUsableFromTheEleventhEntryAndMovesTheRows)
{
    Bytes ten;
    for (int i = 0; i < 10; ++i)
        ten += GoldenRecord("u" + std::to_string(i), "10.0.0." + std::to_string(i), "", 80);
    WriteBytes(Book(), ten);
    auto dlg = Open();
    auto* bar = Control<QScrollBar>(*dlg, 1234);
    // Ten entries leave the scroll bar 1234 disabled. The eleventh enables it with a range 0..10,
    // one step per row, and the value on the new last row.
    EXPECT_FALSE(bar->isEnabled());
    AddEntry(*dlg, "u10", "10.0.0.10", "80", "");
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), 10);

    auto selectedUser = [&] { return Control<QListWidget>(*dlg, 1232)->selectedItems().value(0)->text(); };
    // A page step moves five rows, 10 to 5, and selects that row in every list; a single step then
    // moves to 4.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), 5);
    EXPECT_EQ(selectedUser(), "u5");
    EXPECT_EQ(Control<QListWidget>(*dlg, 1235)->currentRow(), 5);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(selectedUser(), "u4");
    dlg->OnVScroll(CAddressBookDialog::SB_PAGEUP, 0);
    // From row 4, two page-ups go 4 − 5, which is clamped to 0 and stays there.
    dlg->OnVScroll(CAddressBookDialog::SB_PAGEUP, 0); // past the first row stays at it
    EXPECT_EQ(bar->value(), 0);
    // A thumb position of 99 is clamped to the last row, 10.
    dlg->OnVScroll(CAddressBookDialog::SB_THUMBTRACK, 99);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(selectedUser(), "u10");

    // A click in a list moves the scroll bar with it.
    ClickRow(*dlg, 1242, 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(dlg->m_iSelected, 3);

    // DELETE removes u3. Ten entries are left, so the bar is disabled again and the last row is
    // selected.
    Click(*dlg, 1117);
    EXPECT_EQ(dlg->m_iUserNumber, 10);
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(selectedUser(), "u10"); // after a delete the last row is selected
    EXPECT_EQ(std::find(dlg->m_arrUser.begin(), dlg->m_arrUser.end(), "u3"), dlg->m_arrUser.end());
}

TEST_F(AddressBook, DeletingTheOnlyEntryLeavesAnEmptyFile)
{
    WriteBytes(Book(), GoldenRecord("only", "10.0.0.1", "", 80));
    {
        auto dlg = Open();
        // Deleting the only entry asks nothing. SELECT then finds no entry (4050), and the file
        // ends up empty.
        Click(*dlg, 1117);
        EXPECT_TRUE(messages->Ids().empty());
        EXPECT_EQ(dlg->m_iUserNumber, 0);
        EXPECT_EQ(Control<QListWidget>(*dlg, 1232)->count(), 0);
        Click(*dlg, 1029);
        EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4050});
    }
    EXPECT_EQ(fs::file_size(Book()), 0u);
}

TEST_F(AddressBook, ColumnsGrowToTheirHeadersAndTextsWithTheTemplatesWidthsAsTheLeast)
{
    struct Column {
        int header, list, edit, least;
    };
    // Left to right, with the template's widths.
    const Column columns[] = {{.header = 1250, .list = 1232, .edit = 1238, .least = 52},
                              {.header = 1251, .list = 1233, .edit = 1042, .least = 135},
                              {.header = 1252, .list = 1242, .edit = 1240, .least = 38},
                              {.header = 1253, .list = 1235, .edit = 1239, .least = 75}};
    // Each column starts where the one before ends and the row's edit lies under
    // its list; the scroll bar and the row's OK follow. A text shows whole, or is
    // cut with an ellipsis and shows whole in its tooltip; the dialog lies inside
    // the screen's available area.
    auto check = [&](const CAddressBookDialog& dlg, bool atLeast, bool cut) {
        int x = Control<QListWidget>(dlg, columns[0].list)->x();
        int cutTexts = 0;
        for (const Column& c : columns) {
            SCOPED_TRACE(c.list);
            auto* list = Control<QListWidget>(dlg, c.list);
            auto* header = Control<QLabel>(dlg, c.header);
            auto* edit = Control<QLineEdit>(dlg, c.edit);
            EXPECT_EQ(list->x(), x);
            if (atLeast)
                EXPECT_EQ(list->width(), c.least);
            else
                EXPECT_GE(list->width(), c.least);
            EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
            // A row fits whole if its text advance plus twice (focus frame margin + 1) is within
            // the viewport width. A row that doesn't fit must carry its full text as tooltip; one
            // that fits carries none.
            const int margin =
                2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int r = 0; r < list->count(); ++r) {
                const QListWidgetItem* item = list->item(r);
                const bool whole =
                    list->fontMetrics().horizontalAdvance(item->text()) + margin <= list->viewport()->width();
                EXPECT_EQ(item->toolTip(), whole ? QString() : item->text()) << item->text().toStdString();
                cutTexts += !whole;
            }
            EXPECT_LE(header->fontMetrics().horizontalAdvance(header->text()), header->width());
            EXPECT_EQ(header->geometry().left(), x);
            EXPECT_EQ(header->width(), list->width());
            EXPECT_EQ(edit->x(), x);
            EXPECT_EQ(edit->width(), list->width());
            x += list->width();
        }
        EXPECT_EQ(cutTexts > 0, cut);
        auto* scroll = Control<QScrollBar>(dlg, 1234);
        EXPECT_EQ(scroll->x(), x);
        EXPECT_EQ(Control<QPushButton>(dlg, 1244)->x(), x);
        // Grown columns make the dialog end 7 px past the scroll bar's right edge.
        EXPECT_EQ(dlg.width(), atLeast ? 336 : scroll->geometry().right() + 1 + 7);
        const QRect screen = dlg.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dlg.frameGeometry()))
            << dlg.frameGeometry().width() << " px wide on a screen of " << screen.width();
    };
    // True when the widget is shown and its rectangle, mapped to global coordinates, lies inside
    // the available area of its screen.
    auto onScreen = [](const QWidget* w) {
        return w->isVisible() &&
               w->screen()->availableGeometry().contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    };

    // The widest texts a record keeps: 127 bytes each.
    const std::string longest(127, 'W');
    struct Case {
        const char* name;
        std::string user, address, comment;
        bool cut;
    };
    // The first case's texts fit on screen whole once the columns grow. Three 127-character texts
    // of wide letters can't, so at least one row is elided.
    const Case cases[] = {
        {.name = "long texts",
         .user = "SUPERVISOR",
         .address = "recorder-hall-b.lab.example.com",
         .comment = "Lab video wall, 2nd floor",
         .cut = false},
        {.name = "the longest texts", .user = longest, .address = longest, .comment = longest, .cut = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Book(),
                   GoldenRecord("a", "10.0.0.1", "", 80) + GoldenRecord(c.user, c.address, c.comment, 65535));
        auto dlg = Open();
        check(*dlg, false, c.cut);

        // The edit row over the five buttons has its OK on the screen, and Enter confirms it.
        ClickRow(*dlg, 1232, 1);
        Click(*dlg, 1119);
        EXPECT_TRUE(onScreen(Control<QPushButton>(*dlg, 1244)));
        Type(*dlg, 1240, "8080");
        QTest::keyClick(Control<QLineEdit>(*dlg, 1240), Qt::Key_Return);
        EXPECT_FALSE(Control<QPushButton>(*dlg, 1244)->isVisible());
        EXPECT_TRUE(onScreen(Control<QPushButton>(*dlg, 1)));
        EXPECT_EQ(dlg->m_arrPort[1], "8080");
        // The address goes through the edit and back unchanged, even at 127 characters.
        EXPECT_EQ(dlg->m_arrAddress[1], c.address);
        check(*dlg, false, c.cut);

        // Without the long entry the columns are the template's again.
        ClickRow(*dlg, 1232, 1);
        // Deleting the long entry shrinks every column back to its template width, with nothing
        // cut.
        Click(*dlg, 1117);
        ASSERT_EQ(dlg->m_iUserNumber, 1);
        check(*dlg, true, false);

        // An entry typed in while the dialog shows keeps it inside the screen as well.
        AddEntry(*dlg, "u", QString::fromStdString(c.address), "80", QString::fromStdString(c.comment));
        ASSERT_EQ(dlg->m_iUserNumber, 2);
        check(*dlg, false, c.cut);
    }
}

TEST_F(AddressBook, EnterConfirmsTheShownRowAndOtherwisePressesCancel)
{
    WriteBytes(Book(), GoldenRecord("first", "10.0.0.1", "one", 80));
    auto dlg = Open();
    auto enter = [&](int edit) { QTest::keyClick(Control<QLineEdit>(*dlg, edit), Qt::Key_Return); };
    // ADD: the new entry goes in and the buttons come back.
    Click(*dlg, 1118);
    Type(*dlg, 1238, "second");
    Type(*dlg, 1042, "10.0.0.2");
    Type(*dlg, 1240, "81");
    // Return in any of the row's edits confirms it like OK: during ADD here, and during EDIT
    // below.
    enter(1239);
    EXPECT_EQ(dlg->m_arrUser, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Control<QPushButton>(*dlg, 1118)->isVisible());
    EXPECT_TRUE(dlg->isVisible());
    // EDIT: the entry is replaced.
    ClickRow(*dlg, 1232, 0);
    Click(*dlg, 1119);
    Type(*dlg, 1239, "changed");
    enter(1042);
    EXPECT_EQ(dlg->m_arrComment, (std::vector<std::string>{"changed", ""}));
    EXPECT_TRUE(Control<QListWidget>(*dlg, 1232)->isEnabled());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(messages->Ids().empty());
    // With the row hidden CANCEL is the default button again.
    QTest::keyClick(Control<QListWidget>(*dlg, 1232), Qt::Key_Return);
    EXPECT_EQ(dlg->result(), 1);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(AddressBook, CancelAndEscapeEndTheDialogWithTheirResults)
{
    {
        auto dlg = Open();
        Click(*dlg, 1);
        // CANCEL gives 1 and Escape gives 2, so the caller can tell them apart.
        EXPECT_EQ(dlg->result(), 1);
    }
    {
        auto dlg = Open();
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        EXPECT_EQ(dlg->result(), 2);
    }
}

TEST_F(AddressBook, ALongCommentIsStoredAsItsFirst127Characters)
{
    {
        auto dlg = Open();
        AddEntry(*dlg, "u", "10.0.0.1", "80", QString(200, 'k'));
        // The whole 200 characters stay in memory; only the record written on closing is cut, so
        // reopening shows 127.
        EXPECT_EQ(dlg->m_arrComment.back().size(), 200u); // kept whole while the dialog lives
    }
    auto dlg = Open();
    ASSERT_EQ(dlg->m_iUserNumber, 1);
    EXPECT_EQ(dlg->m_arrComment[0], std::string(127, 'k'));
}

using hxtest::FileSizeLimit;

TEST_F(AddressBook, FailedWriteLeavesTheOldFileWhole)
{
    const Bytes old = GoldenRecord("a", "10.0.0.1", "", 80) + GoldenRecord("b", "10.0.0.2", "", 81);
    WriteBytes(Book(), old);
    // An unusual mode is set so that the later successful write can be checked to keep it.
    fs::permissions(Book(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        auto dlg = Open();
        AddEntry(*dlg, "c", "10.0.0.3", "82", "");
        ASSERT_EQ(dlg->m_iUserNumber, 3);
        // 1000 bytes hold two 400-byte records but not the three needed (1200). The limit is held
        // while reset() destroys the dialog, when the book is written.
        FileSizeLimit limit(1000); // room for two records of three
        dlg.reset();
    }
    EXPECT_EQ(ReadBytes(Book()), old);
    // No half-written temporary is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(program), fs::directory_iterator()), 1);

    // The same write without the limit replaces the file and keeps its permissions.
    ASSERT_TRUE(WriteIPRecordFile(Book().string(), {{"a", "10.0.0.1", "", 80}}));
    EXPECT_EQ(ReadBytes(Book()), GoldenRecord("a", "10.0.0.1", "", 80));
    EXPECT_EQ(fs::status(Book()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AddressBook, WhatIsNotARegularFileIsNeitherReadNorReplaced)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> unchanged;
    };
    const fs::path outside = root / "notes.txt";
    // Each case puts something that is not a regular file at the book path, and unchanged() checks
    // it, and whatever it points to, is left alone.
    const Case cases[] = {
        {.what = "a link to a text file outside the program folder",
         .make =
             [&](const fs::path& p) {
                 WriteBytes(outside, "keep me\n");
                 fs::create_symlink(outside, p);
             },
         .unchanged =
             [&](const fs::path& p) { return fs::is_symlink(p) && ReadBytes(outside) == "keep me\n"; }},
        {.what = "a dangling link",
         .make = [&](const fs::path& p) { fs::create_symlink(root / "nowhere.dat", p); },
         .unchanged =
             [&](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(root / "nowhere.dat"); }},
        {.what = "a FIFO",
         .make = [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
         .unchanged = [](const fs::path& p) { return fs::is_fifo(p); }},
        {.what = "a link to a device",
         .make = [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         .unchanged =
             [](const fs::path& p) { return fs::is_symlink(p) && fs::is_character_file("/dev/null"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(Book());
        messages->Clear();
        {
            CAddressBookDialog dlg;
            // Opening refuses it with -1, holds no handle and raises only IPRecordNotPlainFile.
            EXPECT_EQ(dlg.DoModal(), -1);
            EXPECT_EQ(dlg.m_hRecordFile, -1);
        }
        EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{Msg::IPRecordNotPlainFile});
        // Writing directly is refused too, so the link's target or the FIFO is never written
        // through.
        EXPECT_FALSE(WriteIPRecordFile(Book().string(), {{"z", "10.0.0.9", "", 90}}));
        EXPECT_TRUE(c.unchanged(Book()));
        // fs::remove deletes a link itself, not its target, clearing the path for the next case.
        fs::remove(Book());
    }
}

TEST_F(AddressBook, ABookReplacedByAFifoWhileOpenIsLeftAsItIs)
{
    WriteBytes(Book(), GoldenRecord("a", "10.0.0.1", "", 80));
    {
        auto dlg = Open();
        ASSERT_EQ(dlg->m_iUserNumber, 1);
        // The regular file is swapped for a FIFO while the dialog is open. On closing, the dialog
        // reports it and leaves the FIFO in place.
        fs::remove(Book());
        ASSERT_EQ(mkfifo(Book().c_str(), 0666), 0);
    }
    EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{Msg::IPRecordNotPlainFile});
    EXPECT_TRUE(fs::is_fifo(Book()));
}

TEST_F(AddressBook, ADeviceNodeInTheBooksPlaceIsNotReplaced)
{
    // Only a privileged user can make one; that is who could replace it.
    if (mknod(Book().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
    {
        CAddressBookDialog dlg;
        EXPECT_EQ(dlg.DoModal(), -1);
    }
    // Even for a user able to replace it, the device node is refused on opening and is still there
    // afterwards.
    EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{Msg::IPRecordNotPlainFile});
    EXPECT_TRUE(fs::is_character_file(Book()));
}

} // namespace
