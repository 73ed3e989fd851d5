// The Online User page: its rows and their two text sets, the refresh, and
// the double click that calls a user.
#include "config/SheetFixture.h"
#include "support/LoopbackDevice.h"

#include "core/MessageIds.h"
#include "devlink/DeviceProtocol.h"
#include "dialogs/config/CCallUserDialog.h"
#include "dialogs/config/COnlineUserPage.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <cstring>

namespace
{

using hxtest::ModalScript;

// One logged-in user to place in the kernel's online-user table; `record` is the table index it
// goes to.
struct User {
    size_t record;
    const char* name;
    uint8_t address[4];
    uint16_t level;
    uint8_t channel, resolution, quality;
    const char* key;
};

// Records 0, 4 and 9 leave gaps, so rows follow the used records, not table indices. Boss's key
// equals the session key set in SetUp, which makes row 0 the page user's own row.
const User kUsers[] = {
    {.record = 0,
     .name = "boss",
     .address = {127, 0, 0, 1},
     .level = 0,
     .channel = 1,
     .resolution = 1,
     .quality = 1,
     .key = "KEYOFBOSS000001"},
    {.record = 4,
     .name = "norma",
     .address = {127, 1, 2, 3},
     .level = 550,
     .channel = 2,
     .resolution = 3,
     .quality = 2,
     .key = "KEYOFNORMA00004"},
    {.record = 9,
     .name = "hugh",
     .address = {127, 0, 0, 9},
     .level = 500,
     .channel = 7,
     .resolution = 0,
     .quality = 3,
     .key = "KEYOFHUGH000009"},
};

// Rows by column: name, address, level, channel, resolution on opening, after a refresh, quality.
struct RowTexts {
    const char* cells[7];
};
// Level 0 shows as SUPERVISOR, 550 as NORMAL USER and 500 as HIGH USER. Quality 1, 2 and 3 show as
// HIGH, MIDDLE and LOW, and record 9's channel 7 shows as CH 1. The resolution column differs
// between opening and refresh: codes 1, 3 and 0 show as D1, QCIF and CIF after a refresh, while on
// opening only the first row shows a text.
const RowTexts kRows[] = {
    {.cells = {"boss", "127.0.0.1", "SUPERVISOR", "CH 1", "D1", "D1", "HIGH"}},
    {.cells = {"norma", "127.1.2.3", "NORMAL USER", "CH 2", "", "QCIF", "MIDDLE"}},
    {.cells = {"hugh", "127.0.0.9", "HIGH USER", "CH 1", "", "CIF", "LOW"}},
};

class OnlineUserPage : public hxtest::SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // The server name and port are saved and pointed at the loopback device so a refresh
        // reaches the test peer; TearDown restores them.
        m_savedName = g_strServerName;
        m_savedPort = g_wServerPort;
        g_strServerName = "127.0.0.1";
        g_wServerPort = device.Port();
        CAppKernelObject& k = Kernel();
        std::memset(k.m_OnlineUserTable, 0, sizeof k.m_OnlineUserTable);
        // A free record with a stale name shows nothing.
        std::memcpy(k.m_OnlineUserTable[2].bytes + 36, "gone", 4);
        // Byte 3 is the in-use byte that Put sets to 1; the value 2 keeps record 2 out of the
        // rows, which is why three rows are expected.
        k.m_OnlineUserTable[2].bytes[3] = 2;
        for (const User& u : kUsers)
            Put(k.m_OnlineUserTable[u.record], u);
        // Sixteen bytes copies the 15-character key with its NUL.
        std::memcpy(k.b_SessionKey, "KEYOFBOSS000001", 16);
        // A fresh event that the page signals only when a call is confirmed; the tests poll it
        // with a zero wait.
        k.h_StartTelephoneFunEvent = hx::CreateAutoEvent();
        k.b_TelephoneState = 0;
        k.b_TelephoneRole = 0;
    }
    void TearDown() override
    {
        // The device is finished before the server globals are restored, so no pending exchange
        // outlives the redirect.
        device.Finish();
        g_strServerName = m_savedName;
        g_wServerPort = m_savedPort;
        SheetFixture::TearDown();
    }

    // Record layout as the page reads it: resolution, quality and channel in bytes 0 to 2, the
    // in-use flag at 3, the address at 16, the key at 20 and the name at 36. The level is
    // little-endian at 52 and 53, and the memset leaves the key and name NUL-terminated.
    static void Put(OnlineUserRecord& r, const User& u)
    {
        std::memset(r.bytes, 0, sizeof r.bytes);
        r.bytes[0] = u.resolution;
        r.bytes[1] = u.quality;
        r.bytes[2] = u.channel;
        r.bytes[3] = 1;
        std::memcpy(r.bytes + 16, u.address, 4);
        std::memcpy(r.bytes + 20, u.key, std::strlen(u.key));
        std::memcpy(r.bytes + 36, u.name, std::strlen(u.name));
        r.bytes[52] = static_cast<uint8_t>(u.level);
        r.bytes[53] = static_cast<uint8_t>(u.level >> 8);
    }

    std::string TableBytes()
    {
        // The whole table as raw bytes, used both as the device's reply and as the
        // before-and-after snapshot.
        return std::string(reinterpret_cast<const char*>(Kernel().m_OnlineUserTable), 560);
    }

    std::vector<std::vector<std::string>> Rows(COnlineUserPage& page)
    {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < page.m_ctrlUserList->topLevelItemCount(); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < 6; ++c)
                row.push_back(page.m_ctrlUserList->topLevelItem(i)->text(c).toStdString());
            rows.push_back(row);
        }
        return rows;
    }

    // Index 5 holds the resolution text after a refresh and index 4 the text on opening.
    static std::vector<std::vector<std::string>> Expected(bool afterRefresh)
    {
        std::vector<std::vector<std::string>> rows;
        for (const RowTexts& r : kRows)
            rows.push_back(
                {r.cells[0], r.cells[1], r.cells[2], r.cells[3], r.cells[afterRefresh ? 5 : 4], r.cells[6]});
        return rows;
    }

    // Every header and cell shows whole in this font; the page's widths are the
    // least, and a column whose texts are narrower keeps its own.
    static void ExpectNothingCut(COnlineUserPage& page)
    {
        QTreeWidget* list = page.m_ctrlUserList;
        // The minimum width of each column; a wider text may grow a column, but nothing may shrink
        // it below these widths.
        const int widths[] = {60, 90, 50, 50, 50, 50};
        // Margins come from the same style metrics the view pads with, so a text counts as whole
        // only when its advance plus padding fits the column.
        const int cellMargin =
            2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int headerMargin =
            2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
        for (int c = 0; c < 6; ++c) {
            SCOPED_TRACE(c);
            const int width = list->columnWidth(c);
            EXPECT_GE(width, widths[c]);
            const QString title = list->headerItem()->text(c);
            EXPECT_LE(list->header()->fontMetrics().horizontalAdvance(title) + headerMargin, width)
                << title.toStdString();
            for (int r = 0; r < list->topLevelItemCount(); ++r) {
                const QString text = list->topLevelItem(r)->text(c);
                EXPECT_LE(list->fontMetrics().horizontalAdvance(text) + cellMargin, width)
                    << text.toStdString();
            }
        }
        // Names here are short, so the name column stays at its minimum of 60.
        EXPECT_EQ(list->columnWidth(0), widths[0]) << "short names";
        // The list widens to show every column, the refresh button at its right edge.
        EXPECT_GE(list->width(), 380);
        EXPECT_LE(list->header()->length(), list->width() - 2 * list->frameWidth()) << "every column in view";
        // The refresh button is found by its object name, which is also the name `Refresh` clicks.
        auto* refresh = page.findChild<QWidget*>(QStringLiteral("1311"));
        EXPECT_EQ(refresh->geometry().right(), list->geometry().right());
        // The body must be exactly 20 pixels wider than the list, the same gap as between 400 and
        // 380.
        EXPECT_EQ(list->parentWidget()->width() - list->width(), 400 - 380) << "the page's body with it";
    }

    void Refresh(COnlineUserPage& page, std::vector<hxtest::PeerStep> script)
    {
        // The script is queued before the click so the device is ready to answer the page's
        // request.
        device.Serve(std::move(script));
        page.findChild<QAbstractButton*>(QStringLiteral("1311"))->click();
        device.Finish();
    }

    hxtest::LoopbackDevice device;

private:
    std::string m_savedName;
    uint16_t m_savedPort = 0;
};

TEST_F(OnlineUserPage, RowsShowTheLoggedInUsersWithTheTextsOfOpeningAndRefresh)
{
    hx::MessageRecorder boxes;
    COnlineUserPage page(nullptr);
    ASSERT_TRUE(page.CreatePage());
    ASSERT_NE(page.m_ctrlUserList, nullptr);
    const char* titles[] = {"Name", "IP Address", "Level", "Channel", "Resolution", "Quality"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(page.m_ctrlUserList->headerItem()->text(c).toStdString(), titles[c]);
    // Three rows, because the record with in-use byte 2 is skipped.
    EXPECT_EQ(page.m_wUserRows, 3);
    EXPECT_EQ(Rows(page), Expected(false));
    ExpectNothingCut(page);

    // The device answers with the same table: the refresh's texts.
    const std::string table = TableBytes();
    Refresh(page, {hxtest::SendBytes(hxtest::Reply(table))});
    const hxtest::LoopbackDevice::Seen seen = device.Finish();
    // The request has a fixed size, carries its command in byte 12 and has a zeroed payload from
    // byte 32 onward.
    ASSERT_EQ(seen.request.size(), kDeviceRequestSize);
    EXPECT_EQ(seen.request[12], CMD_GET_ONLINE_USERS);
    EXPECT_EQ(seen.request.substr(32), std::string(64, '\0')) << "a cleared payload";
    EXPECT_EQ(page.m_wUserRows, 3);
    EXPECT_EQ(Rows(page), Expected(true));
    ExpectNothingCut(page);
    // A successful refresh raises no message box.
    EXPECT_TRUE(boxes.Ids().empty());
}

TEST_F(OnlineUserPage, TheLongestTextsGrowTheColumnsAsFarAsThePageHoldsTheList)
{
    // Ten users with the longest name the record holds and the widest texts.
    CAppKernelObject& k = Kernel();
    // All ten records are filled with a 15-character name, the longest the name field holds with
    // its NUL, plus the widest address.
    for (size_t r = 0; r < 10; ++r)
        Put(k.m_OnlineUserTable[r], {.record = r,
                                     .name = "WWWWWWWWWWWWWWW",
                                     .address = {255, 255, 255, 255},
                                     .level = 550,
                                     .channel = 2,
                                     .resolution = 3,
                                     .quality = 2,
                                     .key = "KEYOFWIDE000000"});
    COnlineUserPage page(nullptr);
    ASSERT_TRUE(page.CreatePage());
    QTreeWidget* list = page.m_ctrlUserList;
    ASSERT_EQ(page.m_wUserRows, 10);
    // A page narrower than the columns: the list keeps within it and the cut
    // texts end in an ellipsis and show whole in their tooltips.
    page.resize(400, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QWidget* body = list->parentWidget();
    EXPECT_GE(body->x(), 0);
    EXPECT_LE(body->geometry().right(), page.width() - 1);
    EXPECT_LE(list->geometry().right(), body->width() - 1);
    EXPECT_LE(list->header()->length(), list->width() - 2 * list->frameWidth()) << "every column in view";
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
    const int cellMargin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int headerMargin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list->header());
    int cut = 0;
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        const QString title = list->headerItem()->text(c);
        EXPECT_LE(list->header()->fontMetrics().horizontalAdvance(title) + headerMargin, list->columnWidth(c))
            << "a header is never cut";
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list->topLevelItem(r);
            // Each cell must have a tooltip exactly when its text is cut, and the tooltip then
            // holds the full text.
            const bool whole =
                list->fontMetrics().horizontalAdvance(item->text(c)) + cellMargin <= list->columnWidth(c);
            EXPECT_EQ(item->toolTip(c), whole ? QString() : item->text(c));
            cut += !whole;
        }
    }
    EXPECT_GT(cut, 0);
    // A page with room shows every text whole again.
    page.resize(700, 300);
    EXPECT_LE(body->geometry().right(), page.width() - 1);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(list->topLevelItem(0)->toolTip(c), QString()) << c;
}

TEST_F(OnlineUserPage, AFailedRefreshKeepsTheTableAndItsRows)
{
    COnlineUserPage page(nullptr);
    ASSERT_TRUE(page.CreatePage());
    const std::string before = TableBytes();
    // Other users, each in a reply that fails once part of it is in.
    std::string other(560, '\0');
    other[3] = 1;
    std::memcpy(other.data() + 20, "KEYOFSTRANGER01", 15);
    std::memcpy(other.data() + 36, "stranger", 8);
    struct Case {
        const char* what;
        std::vector<hxtest::PeerStep> script;
    };
    // Each reply is bad in one way: an error header, a checksum mismatch, a connection closed
    // after 300 of 560 bytes, or a reply 56 bytes longer or shorter than the table.
    const Case cases[] = {
        {.what = "refused", .script = {hxtest::SendBytes(hxtest::ReplyHeader(0x8001, 0, 0))}},
        {.what = "checksum wrong",
         .script = {hxtest::SendBytes(hxtest::ReplyHeader(0, 0x1234, 560) + other)}},
        {.what = "cut off",
         .script = {hxtest::SendBytes(hxtest::ReplyHeader(0, 0, 560) + other.substr(0, 300)),
                    hxtest::CloseEarly()}},
        {.what = "longer than the table",
         .script = {hxtest::SendBytes(hxtest::Reply(other + std::string(56, '\0')))}},
        {.what = "shorter than the table",
         .script = {hxtest::SendBytes(hxtest::Reply(other.substr(0, 504)))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hx::MessageRecorder boxes;
        Refresh(page, c.script);
        // Each failure raises exactly one GetUserDatabaseError box and leaves both the table and
        // the rows as they were.
        EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{Msg::GetUserDatabaseError});
        EXPECT_EQ(TableBytes(), before);
        EXPECT_EQ(Rows(page), Expected(false));
    }

    // So the third row still calls the user of record 9.
    ModalScript<CCallUserDialog> confirm({[](CCallUserDialog& d) { d.done(CCallUserDialog::IDOK); }});
    // Row 2 still maps to record 9, so confirming stores hugh's key as the peer.
    page.OnDblclkUserList(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Kernel().m_TelephonePeer.key)), "KEYOFHUGH000009");
}

TEST_F(OnlineUserPage, DoubleClickCallsTheUserOfTheRow)
{
    hx::MessageRecorder boxes;
    COnlineUserPage page(nullptr);
    ASSERT_TRUE(page.CreatePage());
    CAppKernelObject& k = Kernel();
    // The 0x77 fill makes the later exact comparison prove that confirming rewrote every byte of
    // the local party.
    std::memset(&k.m_TelephoneLocal, 0x77, sizeof k.m_TelephoneLocal);

    // Cancel changes nothing.
    std::string shown;
    {
        ModalScript<CCallUserDialog> cancel({[&](CCallUserDialog& d) {
            shown = d.findChild<QLabel*>(QStringLiteral("1356"))->text().toStdString();
            EXPECT_EQ(d.windowTitle().toStdString(), "Ombrafon");
            d.done(CCallUserDialog::IDCANCEL);
        }});
        page.OnDblclkUserList(2);
        EXPECT_EQ(cancel.Seen(), 1u);
    }
    // The dialog shows the row's name and address on two lines.
    EXPECT_EQ(shown, "hugh\n(IP : 127.0.0.9)");
    EXPECT_EQ(k.b_TelephoneState, 0);
    // A zero wait that times out shows the event was not signalled.
    EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_TIMED_OUT);

    // Below the last row, and one's own row: no dialog.
    {
        // An empty script counts any dialog that opens, so Seen() of 0 proves no dialog appeared.
        ModalScript<CCallUserDialog> none({});
        page.OnDblclkUserList(3);
        page.OnDblclkUserList(-1);
        page.OnDblclkUserList(0);
        EXPECT_EQ(none.Seen(), 0u);
    }
    // Row 3 is past the last row and -1 is no row at all; only the own-row click raises a box.
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{Msg::CannotCallYourself});

    // An incoming call that arrives while the dialog is up keeps its records.
    {
        // This step mimics an incoming call arriving while the dialog is up. The page must not
        // overwrite the peer or role set by that call, nor signal the event.
        ModalScript<CCallUserDialog> ok({[&](CCallUserDialog& d) {
            std::memset(&k.m_TelephonePeer, 0x55, sizeof k.m_TelephonePeer);
            k.b_TelephoneRole = 2;
            k.b_TelephoneState = 1;
            d.done(CCallUserDialog::IDOK);
        }});
        page.OnDblclkUserList(1);
        EXPECT_EQ(ok.Seen(), 1u);
    }
    EXPECT_EQ(k.b_TelephoneRole, 2);
    EXPECT_EQ(k.m_TelephonePeer.key[0], 0x55);
    EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_TIMED_OUT);
    k.b_TelephoneRole = 0;
    k.b_TelephoneState = 0;

    // OK: the parties, the role, the state and the event.
    {
        ModalScript<CCallUserDialog> ok({[](CCallUserDialog& d) { d.done(CCallUserDialog::IDOK); }});
        page.OnDblclkUserList(1);
    }
    // After OK, the local party is zeroed except for the session key, and the peer holds norma's
    // 15-character key.
    TelephoneParty local{}, peer{};
    std::memcpy(local.key, "KEYOFBOSS000001", 16);
    std::memcpy(peer.key, "KEYOFNORMA00004", 15);
    EXPECT_EQ(std::memcmp(&k.m_TelephoneLocal, &local, sizeof local), 0);
    EXPECT_EQ(std::memcmp(&k.m_TelephonePeer, &peer, sizeof peer), 0);
    EXPECT_EQ(k.b_TelephoneRole, 1);
    EXPECT_EQ(k.b_TelephoneState, 1);
    EXPECT_EQ(hx::WaitFor(k.h_StartTelephoneFunEvent, 0), hx::WAIT_SIGNALLED);

    // While that call is being arranged another double click is refused.
    for (uint8_t state : {1, 2, 3, 4, 6}) {
        k.b_TelephoneState = state;
        ModalScript<CCallUserDialog> none({});
        page.OnDblclkUserList(2);
        EXPECT_EQ(none.Seen(), 0u) << int(state);
        EXPECT_EQ(k.b_TelephoneState, state);
        EXPECT_EQ(std::memcmp(&k.m_TelephonePeer, &peer, sizeof peer), 0);
    }
}

} // namespace
