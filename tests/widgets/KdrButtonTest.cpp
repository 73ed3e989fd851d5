#include "widgets/KdrButton.h"

#include "platform/Registry.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

using S = CKdrButton;

constexpr QSize kSize(26, 26);
constexpr int kBoundMs = 5000; // a bound against hanging, never a measured time

// Every fixture bitmap is one solid colour, so a grab tells which face is shown.
const std::map<std::string, QColor> kFaces = {
    {"flat", QColor(200, 40, 40)},    {"focus", QColor(40, 200, 40)},    {"selected", QColor(40, 40, 200)},
    {"s0", QColor(200, 200, 40)},     {"s0_over", QColor(200, 40, 200)}, {"s1", QColor(40, 200, 200)},
    {"s1_over", QColor(120, 60, 20)}, {"s2", QColor(20, 60, 120)},       {"s2_over", QColor(60, 120, 20)},
};

class KdrButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("BMP")));
        // The skin is opened in the program folder; the current directory is
        // that folder too, so the faces can be made under their own names.
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        hx::SetProgramFolderOverride(m_dir.path().toStdString());
        for (const auto& [name, colour] : kFaces)
            MakeBmp(name, colour);

        m_host.resize(120, 80);
        m_button = new CKdrButton(&m_host);
        m_button->setGeometry(QRect(QPoint(10, 10), kSize));
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
        Away();
    }

    void TearDown() override
    {
        Away();
        hx::SetProgramFolderOverride("");
        QDir::setCurrent(m_oldCwd);
    }

    static void MakeBmp(const std::string& name, const QColor& colour, QSize size = kSize)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString("BMP/" + name + ".bmp"), "BMP"));
    }

    // The skin's own spelling: "BMP\name.bmp".
    static std::string Path(const std::string& name) { return "BMP\\" + name + ".bmp"; }

    void LoadSingle(uint16_t style)
    {
        ASSERT_EQ(m_button->LoadButtonBitmap(Path("flat"), Path("focus"), Path("selected"), style), 1);
    }

    void LoadStates(int count, uint16_t style)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(Path("s" + std::to_string(i)));
            names.push_back(Path("s" + std::to_string(i) + "_over"));
        }
        std::vector<const char*> paths;
        for (const auto& n : names)
            paths.push_back(n.c_str());
        ASSERT_EQ(m_button->LoadButtonBitmap(uint16_t(count), paths.data(), style), 1);
    }

    // Which fixture face the button paints now, by a grab of the whole button.
    std::string Face()
    {
        QCoreApplication::processEvents();
        return Name(m_button->grab().toImage());
    }

    // Which face the window shows: what its repaints left in the window's buffer,
    // so a state change that forgot to ask for a repaint shows up here. Repaints
    // come after a few rounds of events: waits (bounded) until `expected` shows.
    std::string ScreenFace(const std::string& expected)
    {
        std::string seen;
        (void)QTest::qWaitFor(
            [&] {
                const QRect at = m_button->geometry();
                seen = Name(m_host.screen()
                                ->grabWindow(m_host.winId(), at.x(), at.y(), at.width(), at.height())
                                .toImage());
                return seen == expected;
            },
            kBoundMs);
        return seen;
    }

    static std::string Name(const QImage& image)
    {
        const QImage shot = image.convertToFormat(QImage::Format_RGB32);
        const QRgb first = shot.pixel(0, 0);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != first) return "mixed";
        for (const auto& [name, colour] : kFaces)
            if (colour.rgb() == first) return name;
        return "unknown " + QColor(first).name().toStdString();
    }

    void Enter(QPoint at = QPoint(5, 5)) { QTest::mouseMove(m_button, at); }
    void Away()
    {
        QCursor::setPos(m_host.mapToGlobal(QPoint(100, 70)));
        QCoreApplication::processEvents();
    }
    void Press(QPoint at = QPoint(5, 5)) { QTest::mousePress(m_button, Qt::LeftButton, {}, at); }
    void Release(QPoint at = QPoint(5, 5)) { QTest::mouseRelease(m_button, Qt::LeftButton, {}, at); }
    void SendLeave()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_button, &leave);
    }

    // The application comes first: widgets need it.
    QApplication& m_app = hxtest::QtApp();
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QWidget m_host;
    CKdrButton* m_button = nullptr;
};

struct SingleCase {
    uint16_t style;
    // Faces after: load, enter, a second move inside, press, release, leave.
    std::vector<std::string> faces;
};

TEST_F(KdrButtonTest, SingleImageStylesShowFocusAndSelectedFacesAtTheRightTimes)
{
    const SingleCase cases[] = {
        {.style = S::STYLE_HOVER, .faces = {"flat", "focus", "focus", "focus", "focus", "flat"}},
        {.style = S::STYLE_PUSH, .faces = {"flat", "flat", "flat", "selected", "flat", "flat"}},
        // The release shows the flat face: the focus face returns with the next entry.
        {.style = S::STYLE_PUSH_HOVER, .faces = {"flat", "focus", "focus", "selected", "flat", "flat"}},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.style);
        LoadSingle(c.style);
        QSignalSpy clicks(m_button, &QAbstractButton::clicked);
        std::vector<std::string> seen{Face()};
        Enter();
        seen.push_back(Face());
        EXPECT_EQ(m_button->IsMouseInside(), c.style != S::STYLE_PUSH);
        Enter(QPoint(20, 20));
        seen.push_back(Face());
        Press();
        seen.push_back(Face());
        EXPECT_EQ(m_button->IsFlat(), c.style == S::STYLE_HOVER);
        Release();
        seen.push_back(Face());
        EXPECT_TRUE(m_button->IsFlat());
        Away();
        seen.push_back(Face());
        EXPECT_FALSE(m_button->IsMouseInside());
        EXPECT_EQ(seen, c.faces);
        EXPECT_EQ(clicks.count(), 1);
    }
}

// Left while held (told by a leave, or seen in the held button's own moves, as
// a press keeps the mouse's events to the button): the main program shows the
// flat face, the player the selected one; back inside, the held button shows
// the selected face again. A release outside never clicks.
TEST_F(KdrButtonTest, HeldPushButtonLeftShowsTheFaceOfItsProgramAndReleaseOutsideDoesNotClick)
{
    struct Case {
        bool player;
        bool dragged;
        const char* outside;
    };
    for (const Case c : {Case{.player = false, .dragged = false, .outside = "flat"},
                         Case{.player = true, .dragged = false, .outside = "selected"},
                         Case{.player = false, .dragged = true, .outside = "flat"},
                         Case{.player = true, .dragged = true, .outside = "selected"}}) {
        SCOPED_TRACE(std::string(c.player ? "player" : "main program") + (c.dragged ? ", dragged off" : ""));
        CKdrButton::SetHeldLeaveShowsSelected(c.player);
        LoadSingle(S::STYLE_PUSH_HOVER);
        QSignalSpy clicks(m_button, &QAbstractButton::clicked);
        Enter();
        Press();
        EXPECT_EQ(Face(), "selected");
        if (c.dragged) {
            const QPoint off(60, 60);
            QMouseEvent move(QEvent::MouseMove, off, m_button->mapToGlobal(off), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(m_button, &move);
        } else {
            SendLeave();
        }
        EXPECT_EQ(Face(), c.outside);
        EXPECT_FALSE(m_button->IsFlat()) << "still held";
        Enter(QPoint(6, 6));
        EXPECT_EQ(Face(), "selected");
        SendLeave();
        Release(QPoint(60, 60));
        EXPECT_EQ(Face(), "flat");
        EXPECT_TRUE(m_button->IsFlat());
        EXPECT_EQ(clicks.count(), 0);
        Away();
    }
    CKdrButton::SetHeldLeaveShowsSelected(false);
}

TEST_F(KdrButtonTest, DisabledButtonShowsNoHoverFace)
{
    LoadSingle(S::STYLE_HOVER);
    m_button->setEnabled(false);
    Enter();
    EXPECT_EQ(Face(), "flat");
    EXPECT_FALSE(m_button->IsMouseInside());
}

TEST_F(KdrButtonTest, CycleButtonAdvancesOnPressBeforeTheOwnerSeesTheClick)
{
    LoadStates(2, S::STYLE_CYCLE);
    std::vector<int> seenByOwner;
    QObject::connect(m_button, &QAbstractButton::clicked,
                     [&] { seenByOwner.push_back(m_button->ImageIndex()); });

    Enter();
    EXPECT_EQ(Face(), "s0_over");
    std::vector<std::string> faces;
    for (int i = 0; i < 3; ++i) {
        Press();
        faces.push_back(Face());
        Release();
    }
    EXPECT_EQ(seenByOwner, (std::vector<int>{1, 0, 1}));
    // Each press shows the new state's normal face, even with the mouse inside.
    EXPECT_EQ(faces, (std::vector<std::string>{"s1", "s0", "s1"}));
    Away();
    EXPECT_EQ(Face(), "s1");
    Enter();
    EXPECT_EQ(Face(), "s1_over");
}

TEST_F(KdrButtonTest, MultiStateButtonChangesStateOnlyThroughTheOwner)
{
    LoadStates(3, S::STYLE_MULTI);
    QSignalSpy clicks(m_button, &QAbstractButton::clicked);
    Enter();
    Press();
    Release();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(m_button->ImageIndex(), 0);
    // The hover face survives repaints while the mouse stays inside.
    m_button->repaint();
    EXPECT_EQ(Face(), "s0_over");

    EXPECT_EQ(m_button->SetState(2), 1);
    EXPECT_EQ(ScreenFace("s2"), "s2");
    EXPECT_EQ(m_button->SetState(5), 1); // out of range: keeps the state and redraws it
    EXPECT_EQ(m_button->ImageIndex(), 2);
    EXPECT_EQ(Face(), "s2");
    EXPECT_EQ(m_button->NextState(), 1);
    EXPECT_EQ(ScreenFace("s0"), "s0");
    Away();
    Enter();
    EXPECT_EQ(Face(), "s0_over");
}

TEST_F(KdrButtonTest, StateCallsWithoutStateImagesDrawNothingAndSayNo)
{
    LoadSingle(S::STYLE_HOVER);
    EXPECT_EQ(m_button->SetState(0), 0);
    EXPECT_EQ(m_button->ImageIndex(), 0);
    EXPECT_EQ(Face(), "flat");
}

TEST_F(KdrButtonTest, PlayerPressedAndReleasedShowStatesOneAndZero)
{
    LoadStates(2, S::STYLE_CYCLE);
    EXPECT_EQ(m_button->SetPressed(), 1);
    EXPECT_EQ(m_button->ImageIndex(), 1);
    EXPECT_EQ(Face(), "s1");
    EXPECT_EQ(m_button->SetReleased(), 1);
    EXPECT_EQ(m_button->ImageIndex(), 0);
    EXPECT_EQ(Face(), "s0");
}

TEST_F(KdrButtonTest, LoadersFollowTheSkinsPathsAndKeepTheStyleOnFailure)
{
    // Backslashes and forward slashes both reach the file; the case must match.
    EXPECT_EQ(
        m_button->LoadButtonBitmap("BMP/flat.bmp", "BMP\\focus.bmp", "BMP\\selected.bmp", S::STYLE_HOVER), 1);
    EXPECT_EQ(m_button->Style(), S::STYLE_HOVER);

    // The second file fails: the first is loaded, the style is the old one.
    EXPECT_EQ(
        m_button->LoadButtonBitmap("BMP\\selected.bmp", "BMP\\FOCUS.bmp", "BMP\\flat.bmp", S::STYLE_PUSH), 0);
    EXPECT_EQ(m_button->Style(), S::STYLE_HOVER);
    EXPECT_EQ(Face(), "selected");
    Enter(); // no focus image any more: the normal face stands in
    EXPECT_EQ(Face(), "selected");
    Away();

    // A file that is not a bitmap fails like a missing one.
    QFile text(QStringLiteral("BMP/text.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a bitmap");
    text.close();
    EXPECT_EQ(m_button->LoadButtonBitmap("BMP\\text.bmp", "BMP\\focus.bmp", "BMP\\flat.bmp", S::STYLE_PUSH),
              0);

    // Multi-image: the new count stands after a failure, the style does not change.
    const char* states[] = {"BMP\\s0.bmp",      "BMP\\s0_over.bmp", "BMP\\s1.bmp",
                            "BMP\\missing.bmp", "BMP\\s2.bmp",      "BMP\\s2_over.bmp"};
    EXPECT_EQ(m_button->LoadButtonBitmap(3, states, S::STYLE_MULTI), 0);
    EXPECT_EQ(m_button->ImageCount(), 3);
    EXPECT_EQ(m_button->Style(), S::STYLE_HOVER);
}

TEST_F(KdrButtonTest, ReloadWithFewerStatesKeepsTheStateInRange)
{
    LoadStates(3, S::STYLE_MULTI);
    m_button->SetState(2);
    LoadStates(2, S::STYLE_MULTI);
    EXPECT_EQ(m_button->ImageIndex(), 0);
    EXPECT_EQ(Face(), "s0");
    // A reload that keeps the index in range leaves it alone.
    m_button->SetState(1);
    LoadStates(2, S::STYLE_MULTI);
    EXPECT_EQ(m_button->ImageIndex(), 1);
}

// The plain face as drawn: the box of the pixels in the label's light colour
// within the face, and the colour at a point of the face away from the label.
struct PlainFace {
    QRect ink;
    QRgb face = 0;
};

PlainFace LookAt(CKdrButton* button)
{
    QCoreApplication::processEvents();
    const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PlainFace f;
    f.face = shot.pixel(3, shot.height() / 2);
    // Inside the edge and the rounded corners, where the host shows through.
    for (int y = 3; y < shot.height() - 3; ++y)
        for (int x = 3; x < shot.width() - 3; ++x)
            if (qGray(shot.pixel(x, y)) > 170) f.ink |= QRect(x, y, 1, 1);
    return f;
}

// Where `text` inks a plain face of `size` when it stands centred, two pixels
// in from each side, in bold Liberation Sans of `px` pixels.
QRect LabelInk(const QString& text, int px, QSize size)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(px);
    const QFontMetrics m(font);
    const QRect area(2, 0, size.width() - 4, size.height());
    const int left = area.left() + (area.width() - m.horizontalAdvance(text)) / 2;
    const int baseline = area.top() + (area.height() - m.height()) / 2 + m.ascent();
    return m.tightBoundingRect(text).translated(left, baseline);
}

// Each edge of the ink within a pixel of the label's box (anti-aliased edges).
void ExpectLabel(const PlainFace& f, const QRect& label)
{
    const auto text = [](const QRect& r) {
        return std::to_string(r.left()) + "," + std::to_string(r.top()) + "-" + std::to_string(r.right()) +
               "," + std::to_string(r.bottom());
    };
    SCOPED_TRACE("ink " + text(f.ink) + ", label " + text(label));
    EXPECT_LE(std::abs(f.ink.left() - label.left()), 1);
    EXPECT_LE(std::abs(f.ink.right() - label.right()), 1);
    EXPECT_LE(std::abs(f.ink.top() - label.top()), 1);
    EXPECT_LE(std::abs(f.ink.bottom() - label.bottom()), 1);
}

TEST_F(KdrButtonTest, MissingBitmapsGiveAPlainLabelledFaceThatStillReacts)
{
    m_button->setGeometry(10, 10, 60, 24);
    m_button->setToolTip(QStringLiteral("Close"));
    // The whole tool tip in the largest size that fits: 24 * 9 / 20 pixels.
    const QRect close = LabelInk(QStringLiteral("Close"), 10, QSize(60, 24));
    // A never-loaded button already has a face.
    ExpectLabel(LookAt(m_button), close);

    // A skin whose files have gone: the load fails, the old style stays.
    LoadSingle(S::STYLE_HOVER);
    EXPECT_EQ(m_button->LoadButtonBitmap("BMP\\none.bmp", "BMP\\none.bmp", "BMP\\none.bmp", S::STYLE_HOVER),
              0);
    const PlainFace normal = LookAt(m_button);
    ExpectLabel(normal, close);
    EXPECT_LT(qGray(normal.face), 90); // dark
    Enter();
    const PlainFace hover = LookAt(m_button);
    EXPECT_NE(hover.face, normal.face);
    ExpectLabel(hover, close);
    Away();
    EXPECT_EQ(LookAt(m_button).face, normal.face);
}

TEST_F(KdrButtonTest, PlainFaceOfAPushButtonShowsThePress)
{
    m_button->setText(QStringLiteral("OK"));
    LoadSingle(S::STYLE_PUSH);
    EXPECT_EQ(m_button->LoadButtonBitmap("", "", "", S::STYLE_PUSH), 0);
    const PlainFace up = LookAt(m_button);
    ExpectLabel(up, LabelInk(QStringLiteral("OK"), 11, kSize)); // the text before the tool tip
    Press();
    EXPECT_NE(LookAt(m_button).face, up.face);
    Release();
    EXPECT_EQ(LookAt(m_button).face, up.face);
}

TEST_F(KdrButtonTest, ReplaceControlTakesTheTemplateControlsPlace)
{
    QWidget dialog;
    auto* plain = new QPushButton(QStringLiteral("OK"), &dialog);
    plain->setObjectName(QStringLiteral("1"));
    plain->setGeometry(27, 200, 36, 25);
    plain->setToolTip(QStringLiteral("tip"));
    auto* next = new QPushButton(&dialog);
    QPointer<QPushButton> gone(plain);

    CKdrButton button; // a member of its dialog, bound when the dialog starts
    ASSERT_TRUE(button.ReplaceControl(plain));
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(button.parentWidget(), &dialog);
    EXPECT_EQ(dialog.findChild<QWidget*>(QStringLiteral("1")), &button);
    EXPECT_EQ(button.geometry(), QRect(27, 200, 36, 25));
    EXPECT_EQ(button.toolTip(), QStringLiteral("tip"));
    EXPECT_EQ(button.text(), QStringLiteral("OK"));
    EXPECT_EQ(button.nextInFocusChain(), next);
    EXPECT_FALSE(button.ReplaceControl(nullptr));
}

} // namespace
