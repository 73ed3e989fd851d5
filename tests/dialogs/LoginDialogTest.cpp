/*
 * Drives the login dialog through its real widgets with QTest keys and clicks, then checks the
 * field texts, the message ids the fixture records, the dialog's result and the members it hands
 * back. Each test opens the dialog the way the login loop does: it presets the port, user and
 * server members, then calls OnInitDialog and show, so the dialog's start-up checks run on those
 * presets. Two skin tests skip unless BMP/login_background.bmp exists under the working directory.
 * A third points the program folder at an empty directory to check the unskinned fallback.
 */
#include "DialogFixture.h"

#include "dialogs/AddressBookDialog.h"
#include "dialogs/LoginDialog.h"
#include "widgets/KdrButton.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <filesystem>
#include <unistd.h>

using hxtest::TypeInto;

namespace
{

// Fixture owning one login dialog per test. Open presets and initialises it, and Field reads an
// edit's text by control id.
class LoginDialogTest : public hxtest::DialogFixture
{
protected:
    // A dialog preset as the login loop presets it, initialised and shown.
    RDlgLgoin& Open(int port = 80, std::string user = "admin", std::string server = "127.0.0.1")
    {
        // The members are set before OnInitDialog because initialisation reads them; the
        // preset-port-zero test depends on this order.
        dialog.m_iServerPort = port;
        dialog.m_strUserName = std::move(user);
        dialog.m_strServerName = std::move(server);
        // A false return is only recorded as a failure. The dialog is still shown and returned, so
        // the test goes on and reports its later checks as well.
        EXPECT_TRUE(dialog.OnInitDialog());
        dialog.show();
        return dialog;
    }

    // Reads the text afresh on each call, so it always reflects the last key or setText.
    QString Field(int id) { return dialog.Edit(id)->text(); }

    RDlgLgoin dialog;
};

// One step of the port test: the text put into the port field, the text expected after it, the
// message ids that step alone should raise, and whether the text is set whole with setText (as a
// paste) instead of typed key by key.
struct PortCase {
    const char* typed;
    const char* shown;
    std::vector<uint32_t> messages;
    bool pasted;
};

} // namespace

TEST_F(LoginDialogTest, PortFieldKeepsDigitsAndPutsEightyInPlaceOfPortsOutOfRange)
{
    Open();
    // Typed key by key, or pasted whole; each case follows the one before it.
    const PortCase cases[] = {
        {.typed = "8a0", .shown = "80", .messages = {}, .pasted = false},
        {.typed = "0", .shown = "80", .messages = {4054}, .pasted = false},
        {.typed = "65536", .shown = "80", .messages = {4054}, .pasted = false},
        {.typed = "65535", .shown = "65535", .messages = {}, .pasted = false},
        {.typed = "1", .shown = "1", .messages = {}, .pasted = false},
        {.typed = "x", .shown = "1", .messages = {}, .pasted = false}, // no digits: the port stays
        {.typed = "00443", .shown = "443", .messages = {}, .pasted = true},
        {.typed = "99999999999", .shown = "80", .messages = {4054}, .pasted = true},
        {.typed = "8a0", .shown = "80", .messages = {}, .pasted = true},
    };
    // Worked through the list: "8a0" loses its letter and gives 80. "0" and "65536" fall outside
    // 1..65535, so the field shows 80 with message 4054. "65535" and "1" stay as typed. A pasted
    // "00443" loses its leading zeros and gives 443. The eleven-digit paste is out of range, so it
    // becomes 80 with the message.
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared each round so MessageIds holds only what this case raised.
        ClearMessages();
        // The password is set anew each round so the checks below can prove that editing the port
        // never touches another field.
        dialog.Edit(RDlgLgoin::IDC_PASSWORD)->setText("secret");
        // setText and TypeInto reach the field by different paths; the cases expect the same
        // filtering from both, as the repeated "8a0" shows.
        if (c.pasted)
            dialog.Edit(RDlgLgoin::IDC_PORT)->setText(c.typed);
        else
            TypeInto(dialog.Edit(RDlgLgoin::IDC_PORT), c.typed);
        EXPECT_EQ(Field(RDlgLgoin::IDC_PORT), c.shown);
        EXPECT_EQ(MessageIds(), c.messages);
        // Only the port field changes.
        EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME), "admin");
        EXPECT_EQ(Field(RDlgLgoin::IDC_PASSWORD), "secret");
        EXPECT_EQ(Field(RDlgLgoin::IDC_SERVER), "127.0.0.1");
    }
}

TEST_F(LoginDialogTest, PresetPortZeroGivesMessageAndEightyWhileOpening)
{
    Open(0);
    // A preset port of 0 is corrected while OnInitDialog runs: the message comes out during
    // opening, and m_iServerPort itself becomes 80, not only the field.
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4054});
    EXPECT_EQ(Field(RDlgLgoin::IDC_PORT), "80");
    EXPECT_EQ(dialog.m_iServerPort, 80);
}

TEST_F(LoginDialogTest, EmptyPortAtOkGivesMessageAndKeepsTheDialog)
{
    Open();
    TypeInto(dialog.Edit(RDlgLgoin::IDC_PASSWORD), "secret");
    // TypeInto replaces the field's text, so typing nothing empties it. An empty port is only
    // reported when OK is pressed.
    TypeInto(dialog.Edit(RDlgLgoin::IDC_PORT), "");
    EXPECT_TRUE(MessageIds().empty()); // deleting the port says nothing
    EXPECT_EQ(Field(RDlgLgoin::IDC_PORT), "");

    // OK with an empty port raises 4055 and leaves the dialog open. A later OK with a port typed
    // in is accepted and copies the port and password into the members.
    QTest::mouseClick(dialog.Button(RDlgLgoin::ID_OK), Qt::LeftButton);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4055});
    EXPECT_TRUE(dialog.isVisible());

    TypeInto(dialog.Edit(RDlgLgoin::IDC_PORT), "8080");
    QTest::mouseClick(dialog.Button(RDlgLgoin::ID_OK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), RDlgLgoin::ID_OK);
    EXPECT_EQ(dialog.m_iServerPort, 8080);
    EXPECT_EQ(dialog.m_strPassword, "secret");
}

TEST_F(LoginDialogTest, UserNameAndPasswordTakeFifteenTypedCharactersAndNoMore)
{
    // The user name starts empty so the typed text is all the field holds.
    Open(80, "");
    for (int id : {int(RDlgLgoin::IDC_USERNAME), int(RDlgLgoin::IDC_PASSWORD)}) {
        // Fifteen characters fit whole. In the next line the sixteenth key of the longer string is
        // dropped, so the field still holds the first fifteen.
        TypeInto(dialog.Edit(id), "abcdefghijklmno");
        EXPECT_EQ(Field(id), "abcdefghijklmno");
        TypeInto(dialog.Edit(id), "abcdefghijklmnop");
        EXPECT_EQ(Field(id), "abcdefghijklmno");
    }
    // Return in the password edit acts as OK. Fifteen-character names pass the check at OK without
    // a message.
    QTest::keyClick(dialog.Edit(RDlgLgoin::IDC_PASSWORD), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), RDlgLgoin::ID_OK);
    EXPECT_EQ(dialog.m_strUserName, "abcdefghijklmno");
    EXPECT_EQ(dialog.m_strPassword, "abcdefghijklmno");
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(LoginDialogTest, NamesTheLoginRequestCannotCarryAreRefusedAtOk)
{
    // A user name put in whole by the program, longer than typing allows.
    const std::string longName(40, 'u');
    // A name preset by the program bypasses the typing limit, so the 40-character name shows in
    // full. The check at OK still refuses it with 4081 and keeps the dialog open.
    Open(80, longName);
    EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME).toStdString(), longName);
    TypeInto(dialog.Edit(RDlgLgoin::IDC_PASSWORD), "abcdefghijklmno");
    QTest::keyClick(dialog.Edit(RDlgLgoin::IDC_PASSWORD), Qt::Key_Return);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4081});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), RDlgLgoin::ID_OK);

    // Typing may shorten the long name, not lengthen it.
    QLineEdit* user = dialog.Edit(RDlgLgoin::IDC_USERNAME);
    // With the caret at the end, Backspace takes one character and the typed 'x' is refused. So 40
    // becomes 39: the limit blocks growth of an over-long text but not shortening.
    user->setFocus();
    user->end(false);
    QTest::keyClick(user, Qt::Key_Backspace);
    QTest::keyClick(user, 'x');
    EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME).size(), 39);

    ClearMessages();
    // A short name with a semicolon is refused at OK too, because ';' separates the fields of the
    // login text that LoginNamesFit measures.
    TypeInto(dialog.Edit(RDlgLgoin::IDC_USERNAME), "ad;min");
    QTest::keyClick(dialog.Edit(RDlgLgoin::IDC_PASSWORD), Qt::Key_Return);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4081});

    ClearMessages();
    TypeInto(dialog.Edit(RDlgLgoin::IDC_USERNAME), "admin");
    QTest::keyClick(dialog.Edit(RDlgLgoin::IDC_PASSWORD), Qt::Key_Return);
    EXPECT_TRUE(MessageIds().empty());
    EXPECT_EQ(dialog.result(), RDlgLgoin::ID_OK);
}

TEST_F(LoginDialogTest, LoginNamesFitTheRequestPayload)
{
    // LoginNamesFit builds its text with the kernel's selected channel and image quality, here 1
    // and 3, which appear in the tail ";1;3;2".
    Kernel().b_SelectedChannel = 1;
    Kernel().b_ImageQuality = 3;
    // "1.0.0.1;" + user + ";" + password + ";1;3;2" fills 64 bytes with 49 name characters.
    EXPECT_TRUE(LoginNamesFit(std::string(34, 'u'), std::string(15, 'p')));
    EXPECT_FALSE(LoginNamesFit(std::string(35, 'u'), std::string(15, 'p')));
    // A semicolon in the password is refused just as in the user name, whatever the length.
    EXPECT_FALSE(LoginNamesFit("admin", "pa;ss"));
}

TEST_F(LoginDialogTest, SkinnedDialogTakesItsPlacesFacesAndToolTips)
{
    if (!std::filesystem::exists("BMP/login_background.bmp"))
        GTEST_SKIP() << "the skin is not built in " HX_BIN_DIR;
    Open();
    ASSERT_TRUE(dialog.HasBackground());
    // The skinned window is placed at the origin with the background's 304x238 size.
    EXPECT_EQ(dialog.geometry(), QRect(0, 0, 304, 238));
    const QRegion mask = dialog.mask();
    EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 304, 238));
    // The mask spans the whole window but leaves out the corner points (0,0) and (303,237), while
    // (5,0) on the top edge and the centre are inside.
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(303, 237)));
    EXPECT_TRUE(mask.contains(QPoint(5, 0)));
    EXPECT_TRUE(mask.contains(QPoint(152, 119)));

    EXPECT_EQ(dialog.Edit(RDlgLgoin::IDC_USERNAME)->geometry(), QRect(126, 40, 149, 25));
    EXPECT_EQ(dialog.Edit(RDlgLgoin::IDC_PASSWORD)->geometry(), QRect(126, 80, 149, 25));
    EXPECT_EQ(dialog.Edit(RDlgLgoin::IDC_SERVER)->geometry(), QRect(126, 120, 149, 25));
    EXPECT_EQ(dialog.Edit(RDlgLgoin::IDC_PORT)->geometry(), QRect(126, 160, 38, 25));
    EXPECT_EQ(dialog.Edit(RDlgLgoin::IDC_PASSWORD)->echoMode(), QLineEdit::Password);

    // Expected place and tooltip of each skinned button; an empty tip means the button must have
    // none.
    struct {
        int id;
        QRect rect;
        const char* tip;
    } const buttons[] = {
        {.id = RDlgLgoin::IDC_COPY_PROGRAM, .rect = {248, 162, 26, 24}, .tip = "Backup Program"},
        {.id = RDlgLgoin::IDC_PLAY_LAST_RECORD, .rect = {247, 201, 26, 23}, .tip = "Play last record file"},
        {.id = RDlgLgoin::IDC_ADDRESS_BOOK, .rect = {164, 161, 83, 25}, .tip = ""},
        {.id = RDlgLgoin::ID_OK, .rect = {27, 200, 36, 25}, .tip = ""},
        {.id = RDlgLgoin::ID_CANCEL, .rect = {165, 200, 62, 25}, .tip = ""},
        {.id = RDlgLgoin::IDC_SEARCH, .rect = {83, 200, 62, 25}, .tip = ""},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.id);
        CKdrButton* button = dialog.Button(b.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), b.rect);
        // Every skinned button takes the push style.
        EXPECT_EQ(button->Style(), CKdrButton::STYLE_PUSH);
        EXPECT_EQ(button->toolTip().toStdString(), b.tip);
    }
    // The fields as preset; the password starts empty and has the focus.
    EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME), "admin");
    EXPECT_EQ(Field(RDlgLgoin::IDC_PASSWORD), "");
    EXPECT_EQ(Field(RDlgLgoin::IDC_SERVER), "127.0.0.1");
    EXPECT_EQ(Field(RDlgLgoin::IDC_PORT), "80");
    // Focus goes to the password, the one field the presets leave empty.
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit(RDlgLgoin::IDC_PASSWORD));
}

TEST_F(LoginDialogTest, StartedFromAnotherFolderTheDialogIsSkinned)
{
    if (!std::filesystem::exists("BMP/login_background.bmp"))
        GTEST_SKIP() << "the skin is not built in " HX_BIN_DIR;
    // The working directory moves to an empty temporary folder only around Open. It is put back to
    // HX_BIN_DIR and the folder removed before any check, so the skin must have been found without
    // relying on the working directory.
    const std::filesystem::path elsewhere =
        std::filesystem::temp_directory_path() / ("hx_login_elsewhere_" + std::to_string(getpid()));
    std::filesystem::create_directories(elsewhere);
    std::filesystem::current_path(elsewhere);
    Open();
    std::filesystem::current_path(HX_BIN_DIR);
    std::filesystem::remove_all(elsewhere);
    EXPECT_TRUE(dialog.HasBackground());
    for (int id : {int(RDlgLgoin::ID_OK), int(RDlgLgoin::ID_CANCEL), int(RDlgLgoin::IDC_SEARCH)})
        EXPECT_EQ(dialog.Button(id)->Style(), CKdrButton::STYLE_PUSH) << id;
}

TEST_F(LoginDialogTest, WithoutBackgroundStaysUsableWithoutSkinsAndToolTips)
{
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("hx_login_noskin_" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    // Pointing the program folder at an empty directory during Open leaves every skin file
    // missing. The override returns to HX_BIN_DIR right after, so later tests find the skin again.
    hx::SetProgramFolderOverride(empty.string());
    Open();
    hx::SetProgramFolderOverride(HX_BIN_DIR);
    std::filesystem::remove_all(empty);

    EXPECT_FALSE(dialog.HasBackground());
    // Without a background the dialog keeps the same size and still sets a non-empty mask.
    EXPECT_EQ(dialog.geometry(), QRect(0, 0, 304, 238));
    EXPECT_FALSE(dialog.mask().isEmpty());
    for (int id :
         {int(RDlgLgoin::IDC_COPY_PROGRAM), int(RDlgLgoin::IDC_PLAY_LAST_RECORD), int(RDlgLgoin::ID_OK)}) {
        ASSERT_NE(dialog.Button(id), nullptr);
        // Unskinned buttons keep style 0 and get no tooltip, yet OK still logs in below.
        EXPECT_EQ(dialog.Button(id)->Style(), 0);
        EXPECT_TRUE(dialog.Button(id)->toolTip().isEmpty());
    }
    TypeInto(dialog.Edit(RDlgLgoin::IDC_PASSWORD), "secret");
    QTest::mouseClick(dialog.Button(RDlgLgoin::ID_OK), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), RDlgLgoin::ID_OK);
}

TEST_F(LoginDialogTest, CancelAndEscEndWithCancel)
{
    Open();
    QTest::mouseClick(dialog.Button(RDlgLgoin::ID_CANCEL), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), RDlgLgoin::ID_CANCEL);

    // A second dialog is needed because the first one has already ended. Only the port is preset,
    // which OnInitDialog would otherwise have to correct from 0.
    RDlgLgoin second;
    second.m_iServerPort = 80;
    ASSERT_TRUE(second.OnInitDialog());
    second.show();
    QTest::keyClick(second.Edit(RDlgLgoin::IDC_PASSWORD), Qt::Key_Escape);
    EXPECT_EQ(second.result(), RDlgLgoin::ID_CANCEL);
    // Neither Cancel nor Esc raises a message.
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(LoginDialogTest, DraggingTheBodyMovesTheWindow)
{
    Open();
    const QPoint start = dialog.pos();
    auto send = [this](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        // A move event carries NoButton as its button and LeftButton in its buttons state, as a
        // real drag does. Press and release carry LeftButton as the button.
        QMouseEvent e(type, QPointF(local), QPointF(dialog.mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &e);
    };
    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    send(QEvent::MouseMove, {70, 50}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {70, 50}, Qt::NoButton);
    // Pressing at (20,20) and moving to (70,50) must shift the window by (50,30).
    EXPECT_EQ(dialog.pos(), start + QPoint(50, 30));
}

TEST_F(LoginDialogTest, AddressBookChoiceFillsTheFieldsAndItsCancelKeepsWhatWasTyped)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hx_login_book_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The address book file holds one record in a temporary folder. The kernel's program path is
    // pointed there with a trailing '/' so the dialog reads this file.
    ASSERT_TRUE(WriteIPRecordFile((folder / kIPRecordFileName).string(), {{"viewer", "10.0.0.7", "", 8081}}));
    Kernel().m_strProgramPath = folder.string() + "/";
    Open();
    TypeInto(dialog.Edit(RDlgLgoin::IDC_USERNAME), "typed");
    TypeInto(dialog.Edit(RDlgLgoin::IDC_PASSWORD), "secret");
    TypeInto(dialog.Edit(RDlgLgoin::IDC_SERVER), "typed.host");

    {
        // The scripted step cancels the first address book the login dialog opens. The block ends
        // the script before the next one is installed.
        hxtest::ModalScript<CAddressBookDialog> book({[](CAddressBookDialog& d) { d.OnCancelButton(); }});
        dialog.OnAddressBookButton();
        EXPECT_EQ(book.Seen(), 1u);
    }
    // Cancelling the book leaves everything typed in the login dialog.
    EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME), "typed");
    EXPECT_EQ(Field(RDlgLgoin::IDC_PASSWORD), "secret");
    EXPECT_EQ(Field(RDlgLgoin::IDC_SERVER), "typed.host");

    {
        hxtest::ModalScript<CAddressBookDialog> book({[](CAddressBookDialog& d) {
            d.m_strUser = "viewer";
            d.m_strAddress = "10.0.0.7";
            d.m_iMajorPort = 8081;
            d.done(CAddressBookDialog::RESULT_SELECTED);
        }});
        dialog.OnAddressBookButton();
        EXPECT_EQ(book.Seen(), 1u);
    }
    EXPECT_EQ(Field(RDlgLgoin::IDC_USERNAME), "viewer");
    // A chosen entry fills user, server and port, and empties the password.
    EXPECT_EQ(Field(RDlgLgoin::IDC_PASSWORD), "");
    EXPECT_EQ(Field(RDlgLgoin::IDC_SERVER), "10.0.0.7");
    EXPECT_EQ(Field(RDlgLgoin::IDC_PORT), "8081");
    EXPECT_TRUE(MessageIds().empty());
    std::filesystem::remove_all(folder);
}
