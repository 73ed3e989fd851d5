#pragma once
// The simulator's log: one line per request received and per event, to stderr
// or a file, flushed at once so tests can read it while the device runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace devsim
{

class SimLog
{
public:
    SimLog() = default;
    ~SimLog();
    SimLog(const SimLog&) = delete;
    SimLog& operator=(const SimLog&) = delete;

    // Empty path: stderr. False when the file cannot be opened.
    bool Open(const std::string& path);
    // "HH:MM:SS.mmm <peer> <text>"; `peer` may be empty.
    void Write(const std::string& peer, const std::string& text);

private:
    std::mutex m_mutex;
    std::FILE* m_file = stderr;
    bool m_owned = false;
};

// What a log line shows for a password: never the password itself.
inline constexpr char kMaskedPassword[] = "****";

// Bytes as "0A FF ..." for the log; printable text stays readable elsewhere.
std::string HexBytes(const uint8_t* data, size_t length);
// A received text field for the log: printable characters kept, others as \xNN.
std::string PrintableText(const char* data, size_t length);

} // namespace devsim
