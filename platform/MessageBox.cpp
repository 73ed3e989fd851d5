#include "platform/MessageBox.h"

#include "platform/Strings.h"
#include "platform/UiBridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>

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

} // namespace

struct MessageBoxAccess {
    static bool TryRecord(uint32_t id, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(g_recorderLock);
        if (!g_recorder) return false;
        g_recorder->Record({id, text, IsUiThread()});
        return true;
    }

    // The recorder's answer to a question, when one records it.
    static bool TryRecordQuestion(uint32_t id, const std::string& text, int& answer)
    {
        std::lock_guard<std::mutex> lock(g_recorderLock);
        if (!g_recorder) return false;
        g_recorder->Record({id, text, IsUiThread()});
        std::lock_guard<std::mutex> inner(g_recorder->m_lock);
        answer = g_recorder->m_questionAnswer;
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

int ShowBox(uint32_t id, const std::string& text)
{
    if (MessageBoxAccess::TryRecord(id, text)) return IDOK;
    if (LogInsteadOfShowing(id, text)) return IDOK;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "Halvex: %s\n", text.c_str());
        return IDOK;
    }
    auto state = std::make_shared<BoxState>();
    bool shown = CallOnUi([state, text] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Halvex"), QString::fromStdString(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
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

int AskBox(uint32_t id, const std::string& text)
{
    int answer = IDNO;
    if (MessageBoxAccess::TryRecordQuestion(id, text, answer)) return answer;
    if (LogInsteadOfShowing(id, text)) return IDYES;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "Halvex: %s\n", text.c_str());
        return IDNO;
    }
    auto state = std::make_shared<BoxState>();
    state->result = IDNO;
    const bool shown = CallOnUi([state, text] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Halvex"), QString::fromStdString(text),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        state->box = &box;
        state->result = box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    });
    if (shown) return state->result;
    PostToUi([state] {
        if (state->box) state->box->done(0);
    });
    return IDNO;
}

} // namespace

int ShowMessage(uint32_t stringId)
{
    return ShowBox(stringId, LoadString(stringId));
}

int ShowMessageText(const std::string& text)
{
    return ShowBox(0, text);
}

int AskMessage(uint32_t stringId)
{
    return AskBox(stringId, LoadString(stringId));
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

void MessageRecorder::SetQuestionAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_questionAnswer = answer;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.clear();
}

} // namespace hx
