#pragma once
// The programs' message boxes: modal, one OK button, the program's caption.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hx
{

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The caption of every box of this program; "Halvex" until set.
void SetMessageCaption(const std::string& caption);

// Shows string `stringId` of the string table. From any thread: a worker waits
// on the GUI thread's box until it is closed or the worker is asked to stop
// (then the box closes and 0 comes back). Without a widget application the text
// goes to stderr and IDOK comes back at once.
int ShowMessage(uint32_t stringId);
// The same with a literal text.
int ShowMessageText(const std::string& text);
// A question with OK and Cancel: IDOK or IDCANCEL. A box left unanswered for
// `timeoutMs` of program time closes as IDCANCEL, and so does a stop request
// of the asking worker (0 then). Without a widget application: IDCANCEL.
int AskMessageText(const std::string& text, uint32_t timeoutMs);

// Tests: while one lives, every box is recorded instead of shown and answered
// IDOK at once. The youngest recorder takes the boxes.
class MessageRecorder
{
public:
    struct Entry {
        uint32_t id; // 0 for a literal text
        std::string text;
        bool onUiThread;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<uint32_t> Ids() const;
    std::vector<std::string> Texts() const;
    std::vector<Entry> Entries() const;
    void Clear();
    // What recorded questions are answered (IDOK unless set).
    void SetAnswer(int answer);
    int Answer() const;

private:
    friend struct MessageBoxAccess;
    void Record(Entry e);

    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    int m_answer = IDOK;
    MessageRecorder* m_previous = nullptr;
};

} // namespace hx
