/*
 * Writes timestamped lines to stderr or to a file opened for appending, and formats raw bytes and
 * received text fields for those lines. Open is called once, before any Write. Write flushes each
 * line as it is written.
 */
#include "devsim/SimLog.h"

#include "platform/Clock.h"

#include <cstdint>

namespace devsim
{

SimLog::~SimLog()
{
    // Closes only a file that Open opened; the default stderr stays open.
    if (m_owned) std::fclose(m_file);
}

bool SimLog::Open(const std::string& path)
{
    if (path.empty()) return true;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    m_file = f;
    m_owned = true;
    return true;
}

void SimLog::Write(const std::string& peer, const std::string& text)
{
    const hx::LocalTime t = hx::GetLocalTime();
    // The mutex keeps lines written by several threads whole and in one piece each.
    std::lock_guard g(m_mutex);
    std::fprintf(m_file, "%02u:%02u:%02u.%03u %s%s%s\n", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                 peer.c_str(), peer.empty() ? "" : " ", text.c_str());
    std::fflush(m_file);
}

std::string HexBytes(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string PrintableText(const char* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(data[i]);
        // A backslash is escaped as \x5C too, so every backslash in the output begins an escape.
        if (c >= 32 && c < 127 && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += digits[c >> 4];
            s += digits[c & 15];
        }
    }
    return s;
}

} // namespace devsim
