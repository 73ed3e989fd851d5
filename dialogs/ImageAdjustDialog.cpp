/*
 * Shows a skinned, round-cornered dialog with brightness, contrast and saturation rows, each a 0
 * to 100 slider kept in step with a 0 to 100 edit, and sends the chosen values to the device on
 * OK. The device's own values arrive in m_iBrightness, m_iContrast and m_iSaturation. OnInitDialog
 * scales them to percentages in the m_n...Pos and m_n...Text pairs, and UpdateData(false) pushes
 * those to the controls. Slider actions go through OnHScroll and typed text through OnChangeRow;
 * both clamp, set both members of the row and push again. OnOK reads the controls back, scales
 * them to the device ranges and sends one picture-adjust command.
 */
#include "dialogs/ImageAdjustDialog.h"

#include "core/MessageIds.h"
#include "core/Utility.h"
#include "devlink/DeviceProtocol.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "widgets/KdrButton.h"
#include "widgets/SkinRect.h"
#include "widgets/WindowDrag.h"
#include "widgets/WindowRegion.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kCornerEllipse = 5;
constexpr int kPercentMax = 100;
constexpr int kPageSize = 10;
const QColor kBodyGrey(221, 221, 221);

// In loading order; the first eight are the frame, then the logo and the icons.
constexpr const char* kBitmapFiles[12] = {
    "BMP/TitleLeft.bmp",         "BMP/TitleRight.bmp",      "BMP/TilteBar_ess.bmp",
    "BMP/LeftSide_ess.bmp",      "BMP/RightSide_ess.bmp",   "BMP/BottomLeft.bmp",
    "BMP/BottomRight.bmp",       "BMP/Bottom_ess.bmp",      "BMP/Player_Logo.bmp",
    "BMP/Dialog_Brightness.bmp", "BMP/Dialog_Contrast.bmp", "BMP/Dialog_Saturation.bmp",
};
// Indexes kBitmapFiles in the same order, so m_bitmaps[Logo] holds the ninth file.
enum Bitmap {
    TitleLeft,
    TitleRight,
    TitleBar,
    LeftSide,
    RightSide,
    BottomLeft,
    BottomRight,
    Bottom,
    Logo,
    BrightnessIcon,
    ContrastIcon,
    SaturationIcon
};

// Where each bitmap is stretched, in painting order.
struct Piece {
    Bitmap bitmap;
    QRect rect;
};
// Corners come first, then the edges between them, and the logo last so that it lies over the
// title bar.
const Piece kFrame[] = {
    {TitleLeft, hx::EdgeRect(0, 0, 10, 32)},      {TitleRight, hx::EdgeRect(294, 0, 304, 32)},
    {BottomLeft, hx::EdgeRect(0, 183, 10, 196)},  {BottomRight, hx::EdgeRect(294, 183, 304, 196)},
    {TitleBar, hx::EdgeRect(10, 0, 294, 32)},     {LeftSide, hx::EdgeRect(0, 32, 10, 183)},
    {RightSide, hx::EdgeRect(294, 32, 304, 183)}, {Bottom, hx::EdgeRect(10, 183, 294, 196)},
    {Logo, hx::EdgeRect(10, 7, 31, 22)},
};

// The three rows, top to bottom: icon, slider, edit.
struct Row {
    Bitmap icon;
    int top;
    int slider;
    int edit;
};
// Rows sit 40 pixels apart, and each top is shared by its icon, slider and edit.
constexpr Row kRows[3] = {
    {BrightnessIcon, 47, CImageAdjustDialog::IDC_BRIGHTNESS_SLIDER, CImageAdjustDialog::IDC_BRIGHTNESS_EDIT},
    {ContrastIcon, 87, CImageAdjustDialog::IDC_CONTRAST_SLIDER, CImageAdjustDialog::IDC_CONTRAST_EDIT},
    {SaturationIcon, 127, CImageAdjustDialog::IDC_SATURATION_SLIDER, CImageAdjustDialog::IDC_SATURATION_EDIT},
};
constexpr int kIconLeft = 15, kIconSize = 20;
constexpr int kSliderLeft = 60, kSliderWidth = 150;
constexpr int kEditLeft = 240, kEditWidth = 40;

struct ButtonPlace {
    int id;
    QRect rect;
    uint32_t flatName; // string ids of the skin files
    uint32_t overName;
};
// OK, Cancel, Default.
const ButtonPlace kButtons[3] = {
    {CImageAdjustDialog::ID_OK, hx::EdgeRect(125, 160, 213, 185), 4210, 4211},
    {CImageAdjustDialog::ID_CANCEL, hx::EdgeRect(216, 160, 260, 185), 4208, 4209},
    {CImageAdjustDialog::IDC_DEFAULT, hx::EdgeRect(34, 160, 122, 185), 4212, 4213},
};
const QRect kCloseRect = hx::EdgeRect(280, 8, 293, 21);

// Keeps every percentage in 0..100, e.g. -5 becomes 0 and 130 becomes 100.
int ClampPercent(int value)
{
    return std::clamp(value, 0, kPercentMax);
}

QFont SystemFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

} // namespace

CImageAdjustDialog::CImageAdjustDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Halvex"));
}

CImageAdjustDialog::~CImageAdjustDialog() = default;

// Controls are looked up by id on each call; a missing one gives null, which the callers check.
QSlider* CImageAdjustDialog::Slider(int id) const
{
    return hx::DialogControl<QSlider>(this, id);
}

QLineEdit* CImageAdjustDialog::Edit(int id) const
{
    return hx::DialogControl<QLineEdit>(this, id);
}

CKdrButton* CImageAdjustDialog::Button(int id) const
{
    return ButtonWithId(m_buttons, id);
}

int CImageAdjustDialog::DoModal()
{
    // A failed template load ends with ID_CANCEL and nothing shown.
    if (!OnInitDialog()) return ID_CANCEL;
    return exec();
}

bool CImageAdjustDialog::OnInitDialog()
{
    if (m_bInitialised) return true;
    QWidget* form = hx::LoadDialogTemplate(IDD, this);
    if (!form) return false;
    m_bInitialised = true;
    form->move(0, 0);
    form->resize(kWidth, kHeight);

    // Round, sized and centred in the work area, skin or not.
    setFixedSize(kWidth, kHeight);
    setMask(hx::RoundedRectRegion(kWidth, kHeight, kCornerEllipse));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
    // Without a screen the fallback work area equals the dialog's size, which places the dialog at
    // 0,0.
    move(work.left() + (work.width() - kWidth) / 2, work.top() + (work.height() - kHeight) / 2);

    // The template's buttons draw themselves from the skin, or a plain face without it.
    for (size_t i = 0; i < std::size(kButtons); ++i)
        m_buttons[i] = ReplaceWithButton(this, kButtons[i].id);
    // OK, Cancel and Default are connected whether or not the skin loads.
    const std::pair<int, void (CImageAdjustDialog::*)()> handlers[] = {
        {ID_OK, &CImageAdjustDialog::OnOK},
        {ID_CANCEL, &CImageAdjustDialog::OnCancel},
        {IDC_DEFAULT, &CImageAdjustDialog::OnDefault},
    };
    for (const auto& [id, handler] : handlers)
        if (CKdrButton* b = Button(id)) connect(b, &QAbstractButton::clicked, this, handler);

    // Any bitmap that fails to load turns the skin off for the whole dialog and stops the loading
    // of the rest.
    m_bSkinned = true;
    for (size_t i = 0; i < m_bitmaps.size(); ++i) {
        m_bitmaps[i] = hx::LoadProgramBitmap(kBitmapFiles[i]);
        if (m_bitmaps[i].isNull()) {
            m_bSkinned = false;
            break;
        }
    }
    // Only with the skin are the buttons, sliders and edits moved to fixed places and the close
    // button made. Without it the template's layout and buttons stay.
    if (m_bSkinned) {
        for (size_t i = 0; i < std::size(kButtons); ++i) {
            CKdrButton* button = m_buttons[i];
            if (!button) continue;
            button->setGeometry(kButtons[i].rect);
            const std::string flat = hx::LoadString(kButtons[i].flatName);
            const std::string over = hx::LoadString(kButtons[i].overName);
            button->LoadButtonBitmap(flat, over, over, CKdrButton::STYLE_PUSH);
        }
        for (const Row& row : kRows) {
            if (QSlider* s = Slider(row.slider))
                s->setGeometry(kSliderLeft, row.top, kSliderWidth, kIconSize);
            if (QLineEdit* e = Edit(row.edit)) e->setGeometry(kEditLeft, row.top, kEditWidth, kIconSize);
        }
        // The close button exists only with the skin and takes the fourth button slot.
        auto* close = new CKdrButton(this);
        close->setObjectName(QString::number(IDC_CLOSE));
        close->setGeometry(kCloseRect);
        close->setFocusPolicy(Qt::TabFocus);
        close->LoadButtonBitmap("BMP\\Title_Bar_Close.bmp", "BMP\\Title_Bar_Close_a.bmp",
                                "BMP\\Title_Bar_Close_a.bmp", CKdrButton::STYLE_HOVER);
        close->show();
        m_buttons[3] = close;
        connect(close, &QAbstractButton::clicked, this, &CImageAdjustDialog::OnCloseButton);
    }

    // The device's values show whether the skin loaded or not.
    for (const Row& row : kRows) {
        if (QSlider* s = Slider(row.slider)) {
            // Sliders and edits both work in percent, 0 to 100, paged by 10.
            s->setRange(0, kPercentMax);
            s->setPageStep(kPageSize);
            s->setSingleStep(1);
            s->setTickInterval(1);
            s->setTickPosition(QSlider::TicksBelow);
            // During actionTriggered, sliderPosition() already holds the position the action leads
            // to, while value() still holds the old one. Page and end actions pass 0 because
            // OnHScroll works those out from the slider itself.
            connect(s, &QAbstractSlider::actionTriggered, this, [this, s](int action) {
                switch (action) {
                case QAbstractSlider::SliderSingleStepAdd:
                    OnHScroll(SB_LINERIGHT, s->sliderPosition(), s);
                    break;
                case QAbstractSlider::SliderSingleStepSub:
                    OnHScroll(SB_LINELEFT, s->sliderPosition(), s);
                    break;
                case QAbstractSlider::SliderPageStepAdd:
                    OnHScroll(SB_PAGERIGHT, 0, s);
                    break;
                case QAbstractSlider::SliderPageStepSub:
                    OnHScroll(SB_PAGELEFT, 0, s);
                    break;
                case QAbstractSlider::SliderToMinimum:
                    OnHScroll(SB_LEFT, 0, s);
                    break;
                case QAbstractSlider::SliderToMaximum:
                    OnHScroll(SB_RIGHT, 0, s);
                    break;
                case QAbstractSlider::SliderMove:
                    OnHScroll(SB_THUMBTRACK, s->sliderPosition(), s);
                    break;
                default:
                    break;
                }
            });
            // Release sends SB_ENDSCROLL, which OnHScroll ignores because the value was already
            // taken while dragging.
            connect(s, &QAbstractSlider::sliderReleased, this,
                    [this, s] { OnHScroll(SB_ENDSCROLL, s->sliderPosition(), s); });
        }
    }
    const std::pair<int, void (CImageAdjustDialog::*)()> changes[] = {
        {IDC_BRIGHTNESS_EDIT, &CImageAdjustDialog::OnChangeBrightness},
        {IDC_CONTRAST_EDIT, &CImageAdjustDialog::OnChangeContrast},
        {IDC_SATURATION_EDIT, &CImageAdjustDialog::OnChangeSaturation},
    };
    // textChanged also fires for UpdateData's own setText, so a change made by the dialog runs
    // OnChangeRow once more. It stops there because the text then matches.
    for (const auto& [id, handler] : changes)
        if (QLineEdit* e = Edit(id)) connect(e, &QLineEdit::textChanged, this, handler);

    // A value below the device's range shows as 0, not as its digits without the sign.
    m_nBrightnessText = m_nBrightnessPos = ClampPercent((m_iBrightness + 90) * 100 / 180);
    // Contrast 0..192 and saturation 27..227 map the same way, so contrast 96 and saturation 127
    // both give 50.
    m_nContrastText = m_nContrastPos = ClampPercent(m_iContrast * 100 / 192);
    m_nSaturationText = m_nSaturationPos = ClampPercent((m_iSaturation - 27) * 100 / 200);
    // Shows the percentages before the dialog appears.
    UpdateData(false);
    return true;
}

// True reads the controls into the members and false writes the members to the controls. In each
// row the slider holds the position member and the edit holds the text member.
void CImageAdjustDialog::UpdateData(bool saveAndValidate)
{
    struct Binding {
        int slider, edit;
        int *position, *text;
    };
    const Binding rows[3] = {
        {IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_EDIT, &m_nBrightnessPos, &m_nBrightnessText},
        {IDC_CONTRAST_SLIDER, IDC_CONTRAST_EDIT, &m_nContrastPos, &m_nContrastText},
        {IDC_SATURATION_SLIDER, IDC_SATURATION_EDIT, &m_nSaturationPos, &m_nSaturationText},
    };
    for (const Binding& b : rows) {
        QSlider* slider = Slider(b.slider);
        QLineEdit* edit = Edit(b.edit);
        if (saveAndValidate) {
            if (slider) *b.position = slider->value();
            if (edit) hx::ReadDecimalPrefix(hx::FromQString(edit->text()), *b.text);
            continue;
        }
        if (slider && slider->value() != *b.position) slider->setValue(*b.position);
        const QString text = QString::number(*b.text);
        // The same text again raises no change.
        if (edit && edit->text() != text) edit->setText(text);
    }
}

void CImageAdjustDialog::OnHScroll(int code, int position, QSlider* slider)
{
    int* pos = nullptr;
    int* text = nullptr;
    // The row is found by comparing the slider with each row's control, and a slider of no row
    // does nothing.
    if (slider == Slider(IDC_BRIGHTNESS_SLIDER)) {
        pos = &m_nBrightnessPos;
        text = &m_nBrightnessText;
    } else if (slider == Slider(IDC_CONTRAST_SLIDER)) {
        pos = &m_nContrastPos;
        text = &m_nContrastText;
    } else if (slider == Slider(IDC_SATURATION_SLIDER)) {
        pos = &m_nSaturationPos;
        text = &m_nSaturationText;
    }
    if (!pos) return;
    // Paging starts from the current value: at 95 a page right gives 105, which is clamped to 100.
    int next = slider->value();
    switch (code) {
    case SB_LINELEFT:
    case SB_LINERIGHT:
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        next = position;
        break;
    case SB_PAGELEFT:
        next -= slider->pageStep();
        break;
    case SB_PAGERIGHT:
        next += slider->pageStep();
        break;
    case SB_LEFT:
        next = slider->minimum();
        break;
    case SB_RIGHT:
        // The slider's own end, not position 0.
        next = slider->maximum();
        break;
    // SB_ENDSCROLL and any other code change nothing.
    default:
        return;
    }
    *pos = *text = ClampPercent(next);
    UpdateData(false);
}

void CImageAdjustDialog::OnChangeRow(int editId, int& text, int& position)
{
    QLineEdit* edit = Edit(editId);
    if (!edit) return;
    std::string digits = hx::FromQString(edit->text());
    FilterNumericText(digits, 1);
    hx::ReadDecimalPrefix(digits, text);
    // Text such as "150" reads as 150 and is clamped to 100, which is then written back. The
    // edit's next change reads 100 and finds nothing to update.
    text = ClampPercent(text);
    position = text;
    UpdateData(false);
}

void CImageAdjustDialog::OnChangeBrightness()
{
    OnChangeRow(IDC_BRIGHTNESS_EDIT, m_nBrightnessText, m_nBrightnessPos);
}

void CImageAdjustDialog::OnChangeContrast()
{
    OnChangeRow(IDC_CONTRAST_EDIT, m_nContrastText, m_nContrastPos);
}

void CImageAdjustDialog::OnChangeSaturation()
{
    OnChangeRow(IDC_SATURATION_EDIT, m_nSaturationText, m_nSaturationPos);
}

void CImageAdjustDialog::OnDefault()
{
    // Sets every row to 50, which OnOK turns into brightness 0, contrast 96 and saturation 127.
    m_nBrightnessText = m_nContrastText = m_nSaturationText = 50;
    m_nBrightnessPos = m_nContrastPos = m_nSaturationPos = 50;
    UpdateData(false);
}

void CImageAdjustDialog::OnOK()
{
    DeviceRequest request{};
    std::memset(request.bPayload, 0, sizeof request.bPayload);
    // The controls are read first, so OK sends what is shown even if no handler ran.
    UpdateData(true);
    // Percentages go back to the device ranges: 0 gives -90, 0 and 27, 50 gives 0, 96 and 127, and
    // 100 gives 90, 192 and 227.
    m_iBrightness = std::clamp(m_nBrightnessText * 180 / 100 - 90, -90, 90);
    m_iContrast = std::clamp(m_nContrastText * 192 / 100, 0, 192);
    m_iSaturation = std::clamp(m_nSaturationText * 200 / 100 + 27, 27, 227);
    // Through int8_t a negative brightness keeps its two's-complement byte, so -90 is sent as 166.
    request.bPayload[0] = static_cast<uint8_t>(static_cast<int8_t>(m_iBrightness));
    request.bPayload[1] = static_cast<uint8_t>(m_iContrast);
    request.bPayload[2] = static_cast<uint8_t>(m_iSaturation);
    request.bPayload[3] = static_cast<uint8_t>(m_iSaturation * 90 / 127);
    // A failed send shows the video-quality message, and the dialog is not closed here either way.
    if (!SendCommand(CMD_SET_PICTURE_ADJUST, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr,
                     nullptr, 5, 5, 0, 0))
        hx::ShowMessage(Msg::SetVideoQualityFailed);
}

void CImageAdjustDialog::OnCancel()
{
    // The Cancel button, the close button and Esc all end here with ID_CANCEL, and nothing is
    // sent.
    done(ID_CANCEL);
}

void CImageAdjustDialog::OnCloseButton()
{
    OnCancel();
}

void CImageAdjustDialog::reject()
{
    OnCancel();
}

void CImageAdjustDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without the skin the whole window is plain grey, and the row icons and the - and + marks are
    // not drawn.
    if (!m_bSkinned) {
        painter.fillRect(rect(), kBodyGrey);
        return;
    }
    for (const Piece& p : kFrame)
        painter.drawImage(p.rect, m_bitmaps[p.bitmap]);
    painter.setPen(kBodyGrey);
    painter.setBrush(kBodyGrey);
    // The grey body covers 10..294 by 32..183, the inside of the frame pieces.
    const QPoint body[4] = {{10, 32}, {294, 32}, {294, 183}, {10, 183}};
    painter.drawPolygon(body, 4);
    painter.setFont(SystemFont());
    for (const Row& row : kRows) {
        painter.drawImage(QRect(kIconLeft, row.top, kIconSize, kIconSize), m_bitmaps[row.icon]);
        painter.setPen(Qt::black);
        // Placing the baseline one ascent below the row top lines the text's top up with the row.
        const int baseline = row.top + painter.fontMetrics().ascent();
        // The - sits at x 50, just left of the slider at 60. The + sits at 215, between the
        // slider's end at 210 and the edit at 240.
        painter.drawText(QPoint(50, baseline), QStringLiteral("-"));
        painter.drawText(QPoint(215, baseline), QStringLiteral("+"));
    }
}

void RunImageAdjustDialog(int8_t brightness, uint8_t contrast, uint8_t saturation)
{
    // The device values only seed the dialog; neither its result nor the chosen values are
    // returned.
    CImageAdjustDialog dialog;
    dialog.m_iBrightness = brightness;
    dialog.m_iContrast = contrast;
    dialog.m_iSaturation = saturation;
    dialog.DoModal();
}
