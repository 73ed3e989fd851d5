#pragma once
// The skinned bitmap button of both programs: its face is one of a few bitmap
// files, with a hover face while the mouse is over it, a pressed face while it
// is held, or a row of states of which one is current.
//
// A widget like any other: every call, loads and state changes included, is the
// GUI thread's. Workers that change a button post the change to the GUI thread.
#include <QAbstractButton>
#include <QImage>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CKdrButton : public QAbstractButton
{
    Q_OBJECT

public:
    // Style bits: the loaders' last argument; callers pass exactly one.
    static constexpr uint16_t STYLE_HOVER = 0x01;      // flat, focus while inside
    static constexpr uint16_t STYLE_PUSH = 0x02;       // flat, selected while held
    static constexpr uint16_t STYLE_CYCLE = 0x10;      // each press advances the state
    static constexpr uint16_t STYLE_PUSH_HOVER = 0x20; // flat, focus while inside, selected while held
    static constexpr uint16_t STYLE_MULTI = 0x40;      // the owner sets the state

    explicit CKdrButton(QWidget* parent = nullptr);
    ~CKdrButton() override;

    // Takes the place of a control made from a dialog template (parent, geometry,
    // name, texts, enabled and shown state, tab order) and deletes that control.
    // False, with nothing changed, for a null control or the button itself.
    bool ReplaceControl(QWidget* control);

    // Single images. Paths as the skin names them ('\' separators, relative to
    // the program folder, exact case), loaded at their natural size. Returns 1,
    // or 0 at the first file that does not load: the images before it stay
    // loaded and the style is left as it was.
    int LoadButtonBitmap(const char* flatPath, const char* focusPath, const char* selectedPath,
                         uint16_t style);
    int LoadButtonBitmap(const std::string& flatPath, const std::string& focusPath,
                         const std::string& selectedPath, uint16_t style);
    // A row of `count` states: paths[2i] is the normal and paths[2i+1] the hover
    // face of state i. Returns 1, or 0 at the first file that does not load: the
    // new count stands, later faces stay empty and the style is left as it was.
    int LoadButtonBitmap(uint16_t count, const char* const* paths, uint16_t style);

    // Makes n current when it is below the count (else the state
    // stays) and shows its normal face. 0 when no state images are loaded.
    int SetState(uint16_t n);
    // The next state, after the last the first; shows its normal face.
    int NextState();
    // Inverts m_bFlat and shows the flat or the selected face.
    int ToggleState();
    // For two-state cycle buttons: state 1 (pressed) or 0 (released).
    int SetPressed();
    int SetReleased();

    uint16_t ImageIndex() const { return m_wImageIndex; }
    uint16_t ImageCount() const { return m_wImageCount; }
    uint16_t Style() const { return m_wStyle; }
    bool IsFlat() const { return m_bFlat != 0; }
    bool IsMouseInside() const { return m_bMouseInside != 0; }

    // What a push-with-hover button shows when the mouse leaves it while it is
    // held: the flat face in the main program (the default), the selected face in
    // the player, whose start-up sets this once for all its buttons.
    static void SetHeldLeaveShowsSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static bool HasHoverFace(uint16_t style);
    void MouseAt(const QPoint& pos);
    void MouseLeft();
    // Repaints; `normalFace` drops the hover face, as every state change does.
    void Redraw(bool normalFace);
    void DrawPlainFace(QPainter& painter, bool hover, bool pressed);

    QImage m_hFlatBitmap;
    QImage m_hFocusBitmap;
    QImage m_hSelectedBitmap;
    std::vector<QImage> m_phStateBitmaps;
    std::vector<QImage> m_phStateHoverBitmaps;
    uint16_t m_wImageCount = 0;
    uint16_t m_wStyle = 0;
    uint16_t m_wImageIndex = 0;

    int m_bFlat = 1;
    int m_bMouseInside = 0;
    bool m_bShowingHover = false;  // the last face shown was the hover face
    bool m_bLeftWhileHeld = false; // held, and the mouse left: the flat face stands in
};

// A skinned button in place of the dialog's control `id` (see ReplaceControl);
// nullptr when the dialog has no such control.
CKdrButton* ReplaceWithButton(QWidget* dialog, int id);

// The button among `buttons` whose object name is control id `id`; nullptr when none.
CKdrButton* ButtonWithId(std::span<CKdrButton* const> buttons, int id);
