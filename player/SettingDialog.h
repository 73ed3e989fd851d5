#pragma once
// The player's settings: the snapshot folder and the three on-screen text
// colours, in a small skinned dialog scaled to the display.
#include <QDialog>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <string>

class QLineEdit;

class CSettingDialog : public QDialog
{
    Q_OBJECT

public:
    enum Piece {
        TitleLeft,
        TitleRight,
        BottomLeft,
        BottomRight,
        Logo,
        TextSwatch,
        ProgressSwatch,
        ChannelSwatch
    };

    explicit CSettingDialog(QWidget* parent = nullptr);
    ~CSettingDialog() override;

    // Starts the dialog and runs it modally; the dialog's result.
    int DoModal();
    // The start of a modal run; false when a skin bitmap is missing.
    bool OnInitDialog();

    void OnPath();
    void OnTextColor();
    void OnProgressColor();
    void OnChannelColor();

    // The rectangle of a piece, scaled.
    QRect Rect(Piece piece) const { return m_rc[piece]; }
    QLineEdit* PathEdit() const { return m_pPathEdit; }
    QWidget* Control(int id) const;

    // Tests: the colour chooser and the folder chooser are replaced; each
    // returns false for Cancel.
    static void SetColourChooser(bool (*chooser)(uint32_t& colour));
    static void SetFolderChooser(bool (*chooser)(std::string& folder));

    std::string m_strSnapshotFolder;
    uint32_t clr_ChannelText = 0;
    uint32_t clr_OsdText = 0;
    uint32_t clr_PercentText = 0;
    float flt_DpiScale = 1.0f;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool ChooseColour(uint32_t& colour);
    int Scaled(int value) const;
    QRect ScaledRect(int left, int top, int width, int height) const;

    QWidget* m_pTemplate = nullptr;
    QLineEdit* m_pPathEdit = nullptr;
    std::array<QRect, 8> m_rc{};
    std::array<QImage, 9> m_Skin;
    int m_iSkinLoaded = 0;
    bool m_bDragging = false;
    QPoint m_ptDragStart;
    QPoint m_ptDragWindow;
};
