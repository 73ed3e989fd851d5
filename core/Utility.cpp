/*
 * Small stateless text helpers: two-digit formatting, a name-or-address test, in-place digit
 * filtering and word picking.
 */
#include "core/Utility.h"

#include <sstream>

std::string FormatTwoDigits(int value)
{
    // For example, 2024 gives "24" and 7 gives "07".
    const int rest = value % 100;
    std::string text = std::to_string(rest);
    if (rest < 10) text.insert(text.begin(), '0');
    return text;
}

int JudgeIsServerNameOrIPAddress(const std::string& text)
{
    for (char c : text) {
        // An empty text has no other character, so it counts as an address (2).
        if ((c < '0' || c > '9') && c != '.') return 1;
    }
    return 2;
}

bool FilterNumericText(std::string& text, int mode)
{
    if (text.size() > 255) return false;
    std::string kept;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            kept += c;
        else if (mode == 0 && c == '-' && kept.empty())
            kept += c;
    }
    text = std::move(kept);
    return true;
}

void DebugTrace(const char*, ...) {}

std::string TwoWordTip(const std::string& entry, int n)
{
    std::istringstream in(entry);
    std::string word;
    // Reads n+1 whitespace-separated words and keeps the last, so a newline separates words as a
    // space does.
    for (int i = 0; i <= n; ++i)
        if (!(in >> word)) return {};
    return word;
}
