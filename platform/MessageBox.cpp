#include "platform/MessageBox.h"

#include "platform/Clock.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/UiBridge.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace hx
{

namespace
{

std::mutex g_recorderLock;
MessageRecorder* g_recorder = nullptr;

std::mutex g_captionLock;
std::string g_caption = "Halvex";

std::string Caption()
{
    std::lock_guard<std::mutex> lock(g_captionLock);
    return g_caption;
}

} // namespace

void SetMessageCaption(const std::string& caption)
{
    std::lock_guard<std::mutex> lock(g_captionLock);
    g_caption = caption;
}

struct MessageBoxAccess {
    static bool TryRecord(uint32_t id, const std::string& text, int* answer = nullptr)
    {
        std::lock_guard<std::mutex> lock(g_recorderLock);
        if (!g_recorder) return false;
        g_recorder->Record({id, text, IsUiThread()});
        if (answer) *answer = g_recorder->Answer();
        return true;
    }

    static void Install(MessageRecorder* r)
    {
        std::lock_guard<std::mutex> lock(g_recorderLock);
        r->m_previous = g_recorder;
        g_recorder = r;
    }

    static void Remove(MessageRecorder* r)
    {
        std::lock_guard<std::mutex> lock(g_recorderLock);
        for (MessageRecorder** p = &g_recorder; *p; p = &(*p)->m_previous) {
            if (*p == r) {
                *p = r->m_previous;
                return;
            }
        }
    }
};

namespace
{

struct BoxState {
    QPointer<QMessageBox> box; // GUI thread only
    int result = 0;
};

// Test runs of the real programs set HX_MESSAGE_LOG: each box becomes a line
// "id<TAB>text" in that file and is answered at once.
bool LogInsteadOfShowing(uint32_t id, const std::string& text)
{
    const char* path = std::getenv("HX_MESSAGE_LOG");
    if (!path || !*path) return false;
    std::string line = std::to_string(id) + '\t';
    for (char c : text)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    line += '\n';
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
    return true;
}

// The window that raised a box, which the box is centred on: the modal dialog
// on top, else the active window, else the one window the program shows (a
// dialog that just closed can leave no window active for a moment).
QWidget* BoxOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    QWidget* only = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog) || qobject_cast<QMessageBox*>(w))
            continue;
        if (only) return nullptr;
        only = w;
    }
    return only;
}

// Keeps a box centred on its owner: the box settles its size only as it shows,
// after the platform placed it by the size it had before.
class CentreOnOwner : public QObject
{
public:
    explicit CentreOnOwner(QMessageBox& box) : QObject(&box) { box.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Resize && box->parentWidget()) {
            const QRect owner = box->parentWidget()->window()->frameGeometry();
            const QSize frame = box->frameGeometry().size();
            box->move(owner.center() - QPoint(frame.width() / 2, frame.height() / 2));
        }
        return false;
    }
};

// The frame draws the caption beside its icon and three buttons: a box with a
// short text is made wide enough for all of them, so the caption shows whole.
void MakeRoomForCaption(QMessageBox& box)
{
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    const int square = title.height() + 10; // the frame's icon and each of its buttons
    const int need = title.horizontalAdvance(box.windowTitle()) + 4 * square;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(need, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                      0, 1, grid->columnCount());
}

// Plain text, room for the caption, over the window that raised it.
void PrepareBox(QMessageBox& box)
{
    box.setTextFormat(Qt::PlainText);
    MakeRoomForCaption(box);
    new CentreOnOwner(box);
}

int ShowBox(uint32_t id, const std::string& text)
{
    if (MessageBoxAccess::TryRecord(id, text)) return IDOK;
    if (LogInsteadOfShowing(id, text)) return IDOK;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", Caption().c_str(), text.c_str());
        return IDOK;
    }
    auto state = std::make_shared<BoxState>();
    bool shown = CallOnUi([state, text] {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Caption()), QString::fromStdString(text),
                        QMessageBox::Ok, BoxOwner());
        PrepareBox(box);
        state->box = &box;
        box.exec();
        state->result = IDOK;
    });
    if (shown) return state->result;
    // The waiting worker is being stopped: its box, if already up, goes with it.
    PostToUi([state] {
        if (state->box) state->box->done(0);
    });
    return 0;
}

struct QuestionState {
    QPointer<QMessageBox> box; // GUI thread only
    std::atomic<int> result{IDCANCEL};
    EventHandle answered = CreateManualEvent();
};

} // namespace

int AskMessageText(const std::string& text, uint32_t timeoutMs)
{
    int answer = IDOK;
    if (MessageBoxAccess::TryRecord(0, text, &answer)) return answer;
    if (LogInsteadOfShowing(0, text)) return IDOK;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s (no one to answer)\n", Caption().c_str(), text.c_str());
        return IDCANCEL;
    }
    auto state = std::make_shared<QuestionState>();
    auto open = [state, text] {
        auto* box =
            new QMessageBox(QMessageBox::Question, QString::fromStdString(Caption()),
                            QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Cancel, BoxOwner());
        PrepareBox(*box);
        box->setDefaultButton(QMessageBox::Cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(true);
        state->box = box;
        QObject::connect(box, &QMessageBox::finished, [state](int r) {
            state->result = r == QMessageBox::Ok ? IDOK : IDCANCEL;
            state->answered->Set();
        });
        box->show();
    };
    if (IsUiThread()) {
        // Here the user must be able to answer: the box runs its own loop.
        open();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(timeoutMs / Clock::Scale()), &loop, &QEventLoop::quit);
        QObject::connect(state->box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        PostToUi(open);
        const uint32_t r = WaitFor(state->answered, timeoutMs);
        if (r == WAIT_STOPPED) {
            PostToUi([state] {
                if (state->box) state->box->done(QMessageBox::Cancel);
            });
            return 0;
        }
    }
    if (state->answered->IsSet()) return state->result;
    // Unanswered in time: the question goes away as refused.
    PostToUi([state] {
        if (state->box) state->box->done(QMessageBox::Cancel);
    });
    return IDCANCEL;
}

int ShowMessage(uint32_t stringId)
{
    return ShowBox(stringId, LoadString(stringId));
}

int ShowMessageText(const std::string& text)
{
    return ShowBox(0, text);
}

MessageRecorder::MessageRecorder()
{
    MessageBoxAccess::Install(this);
}

MessageRecorder::~MessageRecorder()
{
    MessageBoxAccess::Remove(this);
}

void MessageRecorder::Record(Entry e)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back(std::move(e));
}

std::vector<uint32_t> MessageRecorder::Ids() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<uint32_t> ids;
    for (const Entry& e : m_entries)
        ids.push_back(e.id);
    return ids;
}

std::vector<std::string> MessageRecorder::Texts() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> texts;
    for (const Entry& e : m_entries)
        texts.push_back(e.text);
    return texts;
}

std::vector<MessageRecorder::Entry> MessageRecorder::Entries() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

void MessageRecorder::SetAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answer = answer;
}

int MessageRecorder::Answer() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answer;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

} // namespace hx
