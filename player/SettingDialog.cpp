/*
 * Shows the skinned settings dialog built from dialog template 129, where the user picks a
 * snapshot folder and three colours. The constructor wires the template's buttons. DoModal runs
 * OnInitDialog, which fills the path box, sizes, masks and places the window and loads the skin,
 * before exec. Two static setters can replace the folder and colour choosers, and the handlers
 * then call those instead of their dialogs. The owner fills the public fields before the dialog
 * runs and reads them back after it ends.
 */
#include "player/SettingDialog.h"

#include "platform/DialogTemplate.h"
#include "platform/Registry.h"
#include "player/JpegDecoder.h"
#include "widgets/DlgGetPath.h"
#include "widgets/SkinRect.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace
{

// Null means the built-in dialogs are used. These are shared by every dialog and set only through
// SetColourChooser and SetFolderChooser.
bool (*g_colourChooser)(uint32_t&) = nullptr;
bool (*g_folderChooser)(std::string&) = nullptr;

// The images are loaded in this order, and the enum below names the slots in the same order.
constexpr const char* kSkinFiles[9] = {
    "BMP/TitleLeft.bmp",    "BMP/TitleRight.bmp",    "BMP/TilteBar_ess.bmp",
    "BMP/LeftSide_ess.bmp", "BMP/RightSide_ess.bmp", "BMP/BottomLeft.bmp",
    "BMP/BottomRight.bmp",  "BMP/Bottom_ess.bmp",    "BMP/Player_Logo.bmp",
};
enum {
    SkinTitleLeft,
    SkinTitleRight,
    SkinTitleBar,
    SkinLeft,
    SkinRight,
    SkinBottomLeft,
    SkinBottomRight,
    SkinBottom,
    SkinLogo
};

constexpr QRgb kBodyColour = 0xDDDDDD;

// The corner radius is half of `corner`; Scaled(8) at scale 1 gives a radius of 4.
QRegion RoundedRegion(int width, int height, int corner)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width, height), corner / 2.0, corner / 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

void CSettingDialog::SetColourChooser(bool (*chooser)(uint32_t&))
{
    g_colourChooser = chooser;
}

void CSettingDialog::SetFolderChooser(bool (*chooser)(std::string&))
{
    g_folderChooser = chooser;
}

CSettingDialog::CSettingDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    m_pTemplate = hx::LoadDialogTemplate(129, this);
    // Without the template the dialog has no controls; later code checks m_pPathEdit before using
    // it.
    if (!m_pTemplate) return;
    m_pTemplate->move(0, 0);
    m_pTemplate->setAttribute(Qt::WA_TranslucentBackground);
    m_pTemplate->setAutoFillBackground(false);
    m_pPathEdit = hx::DialogControl<QLineEdit>(m_pTemplate, 1001);
    // Ids that the template lacks are skipped.
    auto bind = [this](int id, void (CSettingDialog::*handler)()) {
        if (auto* b = hx::DialogControl<QPushButton>(m_pTemplate, id))
            connect(b, &QPushButton::clicked, this, handler);
    };
    bind(1000, &CSettingDialog::OnPath);
    bind(1003, &CSettingDialog::OnTextColor);
    bind(1004, &CSettingDialog::OnChannelColor);
    bind(1005, &CSettingDialog::OnProgressColor);
    // Only id 1 is bound, and it accepts.
    bind(1, &CSettingDialog::accept);
    if (auto* ok = hx::DialogControl<QPushButton>(m_pTemplate, 1)) ok->setDefault(true);
}

CSettingDialog::~CSettingDialog() = default;

QWidget* CSettingDialog::Control(int id) const
{
    return hx::DialogControl<QWidget>(m_pTemplate, id);
}

int CSettingDialog::Scaled(int value) const
{
    // The result is truncated toward zero: at scale 1.5, a value of 7 gives 10.
    return static_cast<int>(flt_DpiScale * float(value));
}

QRect CSettingDialog::ScaledRect(int left, int top, int width, int height) const
{
    const int l = Scaled(left);
    const int t = Scaled(top);
    // The size is scaled apart from the position: at 1.5, (10, 7, 21, 15) gives edges 15, 10, 46,
    // 32.
    return hx::EdgeRect(l, t, l + Scaled(width), t + Scaled(height));
}

int CSettingDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CSettingDialog::OnInitDialog()
{
    if (m_pPathEdit) m_pPathEdit->setText(QString::fromStdString(m_strSnapshotFolder));
    const int width = Scaled(300);
    const int height = Scaled(200);
    setFixedSize(width, height);
    setMask(RoundedRegion(width, height, Scaled(8)));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // If there is no screen, a 1024 x 768 area is used.
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Example: for a work area of 0..1919 and a width of 300, x = (1920 - 300) >> 1 = 810.
    move((work.right() + 1 - width - work.left()) >> 1, (work.bottom() + 1 - height - work.top()) >> 1);

    m_rc[TitleLeft] = ScaledRect(0, 0, 10, 32);
    m_rc[TitleRight] = ScaledRect(290, 0, 10, 32);
    m_rc[BottomLeft] = ScaledRect(0, 187, 10, 13);
    m_rc[BottomRight] = ScaledRect(290, 187, 10, 13);
    m_rc[Logo] = ScaledRect(10, 7, 21, 15);
    m_rc[TextSwatch] = ScaledRect(120, 70, 30, 30);
    m_rc[ProgressSwatch] = ScaledRect(120, 110, 30, 30);
    m_rc[ChannelSwatch] = ScaledRect(120, 150, 30, 30);

    // Loading stops at the first image that fails, so m_iSkinLoaded counts the leading slots that
    // loaded, and paintEvent draws only those.
    m_iSkinLoaded = 0;
    for (const char* file : kSkinFiles) {
        QImage image(QString::fromStdString(hx::ProgramFile(file)));
        if (image.isNull()) break;
        m_Skin[size_t(m_iSkinLoaded++)] = image;
    }
    return m_iSkinLoaded == int(m_Skin.size());
}

void CSettingDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect& tl = m_rc[TitleLeft];
    const QRect& tr = m_rc[TitleRight];
    const QRect& bl = m_rc[BottomLeft];
    const QRect& br = m_rc[BottomRight];
    auto piece = [&](int slot, const QRect& r) {
        if (slot < m_iSkinLoaded) p.drawImage(r, m_Skin[size_t(slot)]);
    };
    piece(SkinTitleLeft, tl);
    piece(SkinTitleRight, tr);
    piece(SkinBottomLeft, bl);
    piece(SkinBottomRight, br);
    // The title bar stretches from the right edge of the left title piece to the left edge of the
    // right one.
    piece(SkinTitleBar, hx::EdgeRect(tl.right() + 1, tl.top(), tr.left(), tl.bottom() + 1));
    piece(SkinLeft, hx::EdgeRect(tl.left(), tl.bottom() + 1, tl.right() + 1, bl.top()));
    piece(SkinRight, hx::EdgeRect(tr.left(), tr.bottom() + 1, tr.right() + 1, br.top()));
    piece(SkinBottom, hx::EdgeRect(bl.right() + 1, bl.top(), br.left(), bl.bottom() + 1));
    piece(SkinLogo, m_rc[Logo]);

    p.setPen(QColor(kBodyColour));
    p.setBrush(QColor(kBodyColour));
    // Shrunk by one because a rectangle drawn with a pen covers one pixel more to the right and
    // bottom.
    p.drawRect(hx::EdgeRect(tl.right() + 1, tl.bottom() + 1, br.left(), br.top()).adjusted(0, 0, -1, -1));

    const std::pair<Piece, uint32_t> swatches[3] = {
        {TextSwatch, clr_OsdText}, {ProgressSwatch, clr_PercentText}, {ChannelSwatch, clr_ChannelText}};
    for (const auto& [slot, colour] : swatches) {
        p.setBrush(ColourFromRef(colour));
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 3));
        p.drawRect(m_rc[slot].adjusted(1, 1, -1, -1));
    }
}

void CSettingDialog::OnPath()
{
    std::string folder = m_strSnapshotFolder;
    bool chosen = false;
    if (g_folderChooser) {
        chosen = g_folderChooser(folder);
    } else {
        CDlgGetPath chooser(this, 131, 1005);
        chooser.SetPath(folder);
        chosen = chooser.DoModal() == CDlgGetPath::IDOK;
        if (chosen) folder = chooser.GetPath();
    }
    if (!chosen) return;
    m_strSnapshotFolder = folder;
    if (m_pPathEdit) m_pPathEdit->setText(QString::fromStdString(folder));
}

bool CSettingDialog::ChooseColour(uint32_t& colour)
{
    bool chosen = false;
    if (g_colourChooser) {
        chosen = g_colourChooser(colour);
    } else {
        const QColor c = QColorDialog::getColor(ColourFromRef(colour), this);
        if (c.isValid()) {
            // The colour is packed red low and blue high: red 0x12, green 0x34 and blue 0x56 give
            // 0x563412.
            colour = uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
            chosen = true;
        }
    }
    // The dialog repaints even after a cancel, so the swatches always show the stored values.
    update();
    return chosen;
}

void CSettingDialog::OnTextColor()
{
    ChooseColour(clr_OsdText);
}

void CSettingDialog::OnProgressColor()
{
    ChooseColour(clr_PercentText);
}

void CSettingDialog::OnChannelColor()
{
    ChooseColour(clr_ChannelText);
}

void CSettingDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QWindow* window = windowHandle();
        // The system move is used when the platform offers it; the manual drag runs only when it
        // doesn't.
        m_bDragging = !(window && window->startSystemMove());
        m_ptDragStart = event->globalPosition().toPoint();
        m_ptDragWindow = pos();
    }
    event->accept();
}

void CSettingDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging && (event->buttons() & Qt::LeftButton))
        move(m_ptDragWindow + (event->globalPosition().toPoint() - m_ptDragStart));
    QDialog::mouseMoveEvent(event);
}

void CSettingDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QDialog::mouseReleaseEvent(event);
}
