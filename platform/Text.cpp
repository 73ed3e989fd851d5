/*
 * Converts UTF-8 std::string to and from QString, reads a clamped leading decimal number, and
 * checks port ranges.
 */
#include "platform/Text.h"

#include <climits>

namespace hx
{

QString ToQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text)
{
    return text.toUtf8().toStdString();
}

bool ReadDecimalPrefix(const std::string& text, int& value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        // Clamping at each digit keeps v small, so "99999999999999999999" never overflows long
        // long and reads as INT_MAX.
        if (v > INT_MAX) v = INT_MAX;
    }
    value = static_cast<int>(v);
    return true;
}

bool IsPortNumber(long long value)
{
    return value >= 1 && value <= 65535;
}

} // namespace hx
