/*
 * Converts the text forms of IPv4 and MAC addresses to and from the byte arrays of SearchPacket.
 * Both parsers write `out` only after the whole string has been accepted, so a rejected string
 * leaves the caller's array untouched.
 */
#include "devlink/SearchPacket.h"

#include <cctype>
#include <cstdio>

bool ParseDottedQuad(const std::string& text, uint8_t out[4])
{
    uint8_t parts[4] = {};
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Stopping at four digits lets "0001" be rejected as too long before the value can grow.
        // Leading zeros pass, so "010" gives 10, while "256", an empty part, a sign or a space
        // fails.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
            value = value * 10 + unsigned(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        parts[i] = static_cast<uint8_t>(value);
    }
    // Text after the fourth number, such as "1.2.3.4.5", is rejected.
    if (at != text.size()) return false;
    for (int i = 0; i < 4; ++i)
        out[i] = parts[i];
    return true;
}

std::string FormatDottedQuad(const uint8_t address[4])
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

std::string FormatMacText(const uint8_t mac[6])
{
    // Gives 17 lowercase characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

bool ParseMacText(const std::string& text, uint8_t out[6])
{
    // The fixed length of 17 puts the colons at offsets 2, 5, 8, 11 and 14; uppercase digits pass,
    // so "0A" gives 10.
    if (text.size() != 17) return false;
    uint8_t parts[6] = {};
    for (int i = 0; i < 6; ++i) {
        const size_t at = size_t(i) * 3;
        if (i > 0 && text[at - 1] != ':') return false;
        unsigned value = 0;
        for (int d = 0; d < 2; ++d) {
            const char c = text[at + d];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c))
                                              ? c - '0'
                                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        parts[i] = static_cast<uint8_t>(value);
    }
    for (int i = 0; i < 6; ++i)
        out[i] = parts[i];
    return true;
}
