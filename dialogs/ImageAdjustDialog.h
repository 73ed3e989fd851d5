#pragma once
// The picture adjustment dialog: the device's brightness, contrast and
// saturation as percentages on three sliders, each with an edit kept in step.
// OK sends them (command 5) and leaves the dialog open; Cancel and the close
// button end it. A skinned, captionless popup of 304 x 196 pixels.
#include "widgets/WindowDrag.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <cstdint>

class CKdrButton;
class QLineEdit;
class QSlider;

class CImageAdjustDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 278 };
    enum : int {
        IDC_BRIGHTNESS_EDIT = 1040,
        IDC_CONTRAST_EDIT = 1041,
        IDC_SATURATION_EDIT = 1042,
        IDC_BRIGHTNESS_SLIDER = 1313,
        IDC_CONTRAST_SLIDER = 1315,
        IDC_SATURATION_SLIDER = 1314,
        IDC_DEFAULT = 1306,
        IDC_CLOSE = 8300,
        ID_OK = 1,
        ID_CANCEL = 2,
    };
    // Scroll codes of OnHScroll.
    enum ScrollCode {
        SB_LINELEFT,
        SB_LINERIGHT,
        SB_PAGELEFT,
        SB_PAGERIGHT,
        SB_THUMBPOSITION,
        SB_THUMBTRACK,
        SB_LEFT,
        SB_RIGHT,
        SB_ENDSCROLL
    };
    static constexpr int kWidth = 304;
    static constexpr int kHeight = 196;

    explicit CImageAdjustDialog(QWidget* parent = nullptr);
    ~CImageAdjustDialog() override;

    // OnInitDialog, then the modal run: IDCANCEL from Cancel, the close button or Escape.
    int DoModal();
    bool OnInitDialog();
    void OnHScroll(int code, int position, QSlider* slider);
    void OnChangeBrightness();
    void OnChangeContrast();
    void OnChangeSaturation();
    void OnDefault();
    void OnOK();
    void OnCancel();
    void OnCloseButton();

    // Device values: set by the caller before the run, and by each OK.
    int m_iBrightness = 0;
    int m_iContrast = 96;
    int m_iSaturation = 0;
    // Percentages in the edits and slider positions.
    int m_nBrightnessText = 0;
    int m_nContrastText = 96;
    int m_nSaturationText = 0;
    int m_nBrightnessPos = 0;
    int m_nContrastPos = 0;
    int m_nSaturationPos = 0;

    QSlider* Slider(int id) const;
    QLineEdit* Edit(int id) const;
    CKdrButton* Button(int id) const;
    bool Skinned() const { return m_bSkinned; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateData(bool saveAndValidate);
    void OnChangeRow(int editId, int& text, int& position);

    bool m_bInitialised = false;
    bool m_bSkinned = false;
    // Frame pieces, logo and the three icons, in their loading order.
    std::array<QImage, 12> m_bitmaps;
    // OK, Cancel, Default, close.
    std::array<CKdrButton*, 4> m_buttons{};
    // The whole body drags the window, as a title bar would.
    CWindowDrag* m_pDrag = new CWindowDrag(this);
};

// Runs the dialog for the device values of a command 12 reply.
void RunImageAdjustDialog(int8_t brightness, uint8_t contrast, uint8_t saturation);
