/*
 * Builds and runs the login dialog. OnInitDialog loads the dialog template, takes the four edit
 * fields, puts skinned buttons in place of the six template buttons and wires them to their
 * handlers, then fills the fields from the members. If the background bitmap loads, it also places
 * every control and skins the buttons. UpdateData moves values between the members and the fields
 * in either direction, and the port handler, the search and the address book all rewrite members
 * and push them back through it. OnOK checks the port and the names, copies the fields into the
 * members and ends with ID_OK. paintEvent draws the background, the field labels and the version.
 */
#include "dialogs/LoginDialog.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "core/Utility.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/LoginExchange.h"
#include "dialogs/AddressBookDialog.h"
#include "dialogs/CopyProgram.h"
#include "dialogs/SearchDeviceDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "widgets/KdrButton.h"
#include "widgets/WindowDrag.h"

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace
{

// Without this bitmap the template's own layout stays, because OnInitDialog returns before placing
// the edits and skinning the buttons.
constexpr char kBackgroundFile[] = "BMP/login_background.bmp";
// Ellipse size of the rounded corners; the mask uses half of it, 5 pixels, as the corner radius.
constexpr int kCornerEllipse = 10;

// Entry i of kButtons goes with m_buttons[i]: OnInitDialog fills m_buttons from kButtons in order,
// and the skin loop pairs them again by the same index.
struct ButtonPlace {
    int id;
    QRect rect;
    uint32_t flatName; // string ids of the skin files
    uint32_t overName;
    uint32_t toolTip; // 0: none
};

// In the order the dialog places them.
constexpr ButtonPlace kButtons[6] = {
    {RDlgLgoin::IDC_COPY_PROGRAM, {248, 162, 26, 24}, 4214, 4215, 8401},
    {RDlgLgoin::IDC_PLAY_LAST_RECORD, {247, 201, 26, 23}, 4216, 4217, 8402},
    {RDlgLgoin::IDC_ADDRESS_BOOK, {164, 161, 83, 25}, 4206, 4207, 0},
    {RDlgLgoin::ID_OK, {27, 200, 36, 25}, 4200, 4201, 0},
    {RDlgLgoin::ID_CANCEL, {165, 200, 62, 25}, 4202, 4203, 0},
    {RDlgLgoin::IDC_SEARCH, {83, 200, 62, 25}, 4204, 4205, 0},
};

// Rectangle of an edit field on the skinned background, applied only when the background has
// loaded.
struct EditPlace {
    int id;
    QRect rect;
};

// The edits share x 126 and sit 40 pixels apart, in step with the label rows that paintEvent draws
// at y 45, 85, 125 and 165.
constexpr EditPlace kEdits[4] = {
    {RDlgLgoin::IDC_USERNAME, {126, 40, 149, 25}},
    {RDlgLgoin::IDC_PASSWORD, {126, 80, 149, 25}},
    {RDlgLgoin::IDC_SERVER, {126, 120, 149, 25}},
    {RDlgLgoin::IDC_PORT, {126, 160, 38, 25}},
};

// The display font of the dialog's painted texts.
QFont SystemFont()
{
    // A pixel size, not a point size, keeps the text height tied to the dialog's fixed pixel
    // layout.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

// Text placed by the top-left corner of its line.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text)
{
    // drawText takes the baseline, so the ascent is added. With an ascent of 11, for example, a
    // line asked for at y 45 gets its baseline at 56.
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

} // namespace

// Measures the login text without building it, because snprintf with a null buffer and size 0
// returns the length the text would have. A ';' in either name would add fields to that text, so
// it is refused first. Without the kernel object, the channel and quality count as 0.
bool LoginNamesFit(const std::string& userName, const std::string& password)
{
    if (userName.find(';') != std::string::npos || password.find(';') != std::string::npos) return false;
    const CAppKernelObject* k = g_lpAppKernelObject;
    const int channel = k ? k->b_SelectedChannel.load() : 0;
    const int quality = k ? k->b_ImageQuality.load() : 0;
    // The resolution code is always one digit once normalised.
    const int n = std::snprintf(nullptr, 0, "%s;%s;%s;%d;%d;%d", g_strLoginVersion, userName.c_str(),
                                password.c_str(), channel, quality, 2);
    // A negative result means a formatting error and counts as not fitting. A length equal to
    // kDevicePayloadSize is accepted.
    return n >= 0 && static_cast<size_t>(n) <= kDevicePayloadSize;
}

// Frameless, so there is no title bar; m_pDrag lets the body move the window instead.
RDlgLgoin::RDlgLgoin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Halvex"));
}

RDlgLgoin::~RDlgLgoin() = default;

int RDlgLgoin::DoModal()
{
    // Returns -1 without showing anything when the template cannot be loaded. A dialog that was
    // already initialised, as in tests, is run as it is.
    if (!m_bInitialised && !OnInitDialog()) return -1;
    return exec();
}

QLineEdit* RDlgLgoin::Edit(int id) const
{
    return hx::DialogControl<QLineEdit>(this, id);
}

CKdrButton* RDlgLgoin::Button(int id) const
{
    return ButtonWithId(m_buttons, id);
}

bool RDlgLgoin::OnInitDialog()
{
    // A second call does nothing, so the connections are never made twice.
    if (m_bInitialised) return true;
    QWidget* form = hx::LoadDialogTemplate(IDD, this);
    // m_bInitialised stays false after a failed load, so a later DoModal tries again.
    if (!form) return false;
    m_bInitialised = true;
    form->move(0, 0);
    m_pUserEdit = Edit(IDC_USERNAME);
    m_pPasswordEdit = Edit(IDC_PASSWORD);
    m_pServerEdit = Edit(IDC_SERVER);
    m_pPortEdit = Edit(IDC_PORT);
    for (QLineEdit* e : {m_pUserEdit, m_pPasswordEdit}) {
        if (!e) continue;
        // Worked example: a name of 20 characters set by the program raises the limit to 20.
        // Deleting two characters drops it to 18, and it never drops below 15.
        e->setMaxLength(kNameLimit);
        // A longer text put in by the program may be shortened, never lengthened, by typing.
        connect(e, &QLineEdit::textEdited, e,
                [e](const QString& t) { e->setMaxLength(std::max<int>(kNameLimit, int(t.size()))); });
    }
    if (m_pPasswordEdit) m_pPasswordEdit->setEchoMode(QLineEdit::Password);

    // The buttons draw themselves from the skin, or a plain face without it.
    for (size_t i = 0; i < std::size(kButtons); ++i)
        m_buttons[i] = ReplaceWithButton(this, kButtons[i].id);
    // Cancel goes to reject, so the button, Escape and done(ID_CANCEL) all take one path.
    const std::pair<int, void (RDlgLgoin::*)()> handlers[] = {
        {IDC_COPY_PROGRAM, &RDlgLgoin::OnCopyProgramButton},
        {IDC_PLAY_LAST_RECORD, &RDlgLgoin::OnPlayLastRecordButton},
        {IDC_ADDRESS_BOOK, &RDlgLgoin::OnAddressBookButton},
        {ID_OK, &RDlgLgoin::OnOK},
        {ID_CANCEL, &RDlgLgoin::reject},
        {IDC_SEARCH, &RDlgLgoin::OnSearchButton},
    };
    // A button the template lacks is skipped instead of connected.
    for (const auto& [id, handler] : handlers)
        if (CKdrButton* b = Button(id)) connect(b, &QAbstractButton::clicked, this, handler);

    // Fills the fields, which runs the port rule once on the preset port.
    if (m_pPortEdit) connect(m_pPortEdit, &QLineEdit::textChanged, this, &RDlgLgoin::OnChangePort);
    // The port handler is connected before this call, so a preset port that fails IsPortNumber is
    // replaced by 80, with the message, before the dialog shows.
    UpdateData(false);

    // Position, size and the round region come first: they hold without the skin.
    setFixedSize(kWidth, kHeight);
    // The template form is given the dialog's size so it covers the whole masked area.
    form->resize(kWidth, kHeight);
    move(0, 0);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerEllipse / 2.0, kCornerEllipse / 2.0);
    // The rounded rectangle, turned into a polygon, becomes the window mask. It clips both the
    // painted corners and the mouse area outside them.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));

    m_background = hx::LoadProgramBitmap(kBackgroundFile);
    // Without the skin, the template geometry and plain buttons stay and the dialog still works,
    // so this still returns true.
    if (m_background.isNull()) return true;

    for (const EditPlace& e : kEdits)
        if (QLineEdit* edit = Edit(e.id)) edit->setGeometry(e.rect);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        CKdrButton* button = m_buttons[i];
        if (!button) continue;
        const ButtonPlace& place = kButtons[i];
        button->setGeometry(place.rect);
        const std::string flat = hx::LoadString(place.flatName);
        const std::string over = hx::LoadString(place.overName);
        // The hover image also serves as the pressed image.
        button->LoadButtonBitmap(flat, over, over, CKdrButton::STYLE_PUSH);
        // A tool tip id of 0 means no tip, so only the first two buttons get one.
        if (place.toolTip) AddToolTip(button, hx::LoadString(place.toolTip));
    }
    return true;
}

void RDlgLgoin::AddToolTip(QWidget* control, const std::string& text)
{
    // The tool tip buffer holds 255 characters.
    control->setToolTip(hx::ToQString(text.substr(0, 255)));
}

// Comparing first keeps setText from raising textChanged when nothing differs. For the port field,
// this stops OnChangePort from running again.
void RDlgLgoin::SetFieldText(QLineEdit* edit, const std::string& text)
{
    if (!edit) return;
    const QString t = hx::ToQString(text);
    if (edit->text() == t) return; // no change, no notification
    // The limit holds for typing; a longer text that the program puts in stays whole.
    if (edit == m_pUserEdit || edit == m_pPasswordEdit)
        edit->setMaxLength(std::max<int>(kNameLimit, int(t.size())));
    // The limit is raised before setText because QLineEdit cuts text set beyond its maximum
    // length.
    edit->setText(t);
}

// Save reads all four fields, and the port keeps only its leading digits. Load writes the members
// back through SetFieldText, password first.
void RDlgLgoin::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        if (m_pPasswordEdit) m_strPassword = hx::FromQString(m_pPasswordEdit->text());
        if (m_pUserEdit) m_strUserName = hx::FromQString(m_pUserEdit->text());
        if (m_pPortEdit) hx::ReadDecimalPrefix(hx::FromQString(m_pPortEdit->text()), m_iServerPort);
        if (m_pServerEdit) m_strServerName = hx::FromQString(m_pServerEdit->text());
        return;
    }
    SetFieldText(m_pPasswordEdit, m_strPassword);
    SetFieldText(m_pUserEdit, m_strUserName);
    // Writing a different port text raises textChanged, so OnChangePort runs from here.
    SetFieldText(m_pPortEdit, std::to_string(m_iServerPort));
    SetFieldText(m_pServerEdit, m_strServerName);
}

// The other three fields are saved first because the UpdateData(false) below rewrites every field
// from the members, which may lag behind what was typed. The saved texts are then put back.
void RDlgLgoin::OnChangePort()
{
    if (!m_pPortEdit) return;
    const QString user = m_pUserEdit ? m_pUserEdit->text() : QString();
    const QString password = m_pPasswordEdit ? m_pPasswordEdit->text() : QString();
    const QString server = m_pServerEdit ? m_pServerEdit->text() : QString();
    std::string port = hx::FromQString(m_pPortEdit->text());
    // An empty port is left for OnOK to refuse.
    if (port.empty()) return;

    FilterNumericText(port, 1);
    hx::ReadDecimalPrefix(port, m_iServerPort);
    if (!hx::IsPortNumber(m_iServerPort)) {
        hx::ShowMessage(Msg::PortWrong);
        // Any port that IsPortNumber rejects, such as a typed 70000, becomes 80.
        m_iServerPort = 80;
    }
    // This rewrite raises textChanged again. The second pass finds "80" valid and the text
    // unchanged, so SetFieldText stops the chain there.
    UpdateData(false);
    // Only the port field changes visibly.
    SetFieldText(m_pUserEdit, hx::FromQString(user));
    SetFieldText(m_pPasswordEdit, hx::FromQString(password));
    SetFieldText(m_pServerEdit, hx::FromQString(server));
}

void RDlgLgoin::OnOK()
{
    // Only a port field that exists and is empty stops here.
    if (m_pPortEdit && m_pPortEdit->text().isEmpty()) {
        hx::ShowMessage(Msg::PortEmpty);
        return;
    }
    // The names come from the fields, not the members, because UpdateData(true) runs only after
    // the check.
    const std::string user = m_pUserEdit ? hx::FromQString(m_pUserEdit->text()) : m_strUserName;
    const std::string password = m_pPasswordEdit ? hx::FromQString(m_pPasswordEdit->text()) : m_strPassword;
    // Empty names are the login loop's to refuse; a text the login request
    // cannot carry would only fail later without a word.
    if (!user.empty() && !password.empty() && !LoginNamesFit(user, password)) {
        hx::ShowMessage(Msg::UserOrPasswordWrong);
        return;
    }
    UpdateData(true);
    done(ID_OK);
}

void RDlgLgoin::reject()
{
    done(ID_CANCEL);
}

// The inner scope destroys the search dialog, which stops its receive thread, before the fields
// are refreshed.
void RDlgLgoin::OnSearchButton()
{
    {
        CSearchDeviceDialog search(this);
        search.DoModal();
        // An empty address is never taken: the stored server stays.
        if (search.m_bDeviceChosen && !search.m_strResultIP.empty()) {
            // The globals take the found place as well as the members.
            m_iServerPort = static_cast<int>(search.m_dwResultPort);
            g_wServerPort = static_cast<uint16_t>(search.m_dwResultPort);
            m_strServerName = search.m_strResultIP;
            g_strServerName = search.m_strResultIP;
        }
    }
    // Typed text gives way to the stored values.
    UpdateData(false);
}

void RDlgLgoin::OnAddressBookButton()
{
    // The book writes its file when it goes, after the fields were taken.
    CAddressBookDialog book(this);
    // Any other result leaves the fields as typed.
    if (book.DoModal() != CAddressBookDialog::RESULT_SELECTED) return;
    // Only the user, server and port come from the book. UpdateData also writes m_strPassword
    // back, which replaces a password typed since the last save.
    m_strUserName = book.m_strUser;
    m_strServerName = book.m_strAddress;
    m_iServerPort = book.m_iMajorPort;
    UpdateData(false);
}

void RDlgLgoin::OnCopyProgramButton()
{
    RunCopyProgram(this);
}

void RDlgLgoin::OnPlayLastRecordButton()
{
    PlayLastRecord();
}

void RDlgLgoin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull()) painter.drawImage(QRect(0, 0, kWidth, kHeight), m_background);
    painter.setFont(SystemFont());
    painter.setPen(Qt::black);
    // The label texts are string ids 3200 to 3203, one per edit row, each followed by a colon at x
    // 110, just left of the edits at x 126.
    for (int i = 0; i < 4; ++i) {
        const int y = 45 + 40 * i;
        DrawTextAt(painter, 26, y, hx::ToQString(hx::LoadString(3200 + i)));
        DrawTextAt(painter, 110, y, QStringLiteral(":"));
    }
    const std::string version = g_lpAppKernelObject ? g_lpAppKernelObject->m_strVersion : std::string();
    painter.setPen(QColor(255, 255, 0));
    // The version is drawn in yellow at the top right; without the kernel object, only "V : "
    // shows.
    DrawTextAt(painter, 200, 6, QStringLiteral("V : %1").arg(hx::ToQString(version)));
}

void RDlgLgoin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Raises the frameless popup, and the password field gets the first focus.
    activateWindow();
    if (m_pPasswordEdit) m_pPasswordEdit->setFocus(Qt::OtherFocusReason);
}

void RDlgLgoin::keyPressEvent(QKeyEvent* event)
{
    // Enter never reaches QDialog's default-button handling: a focused skinned button is clicked,
    // and anything else runs the full OnOK checks.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused button, else OK.
        if (auto* button = qobject_cast<CKdrButton*>(focusWidget()))
            button->click();
        else
            OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}
