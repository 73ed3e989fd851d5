/*
 * Reads and edits INI-style profile files as whole texts. A file is split into lines that keep
 * their own line ends, each line is classified when needed, and lookups walk the lines while
 * tracking the current section. Reads hold the shared lock only while loading the file and then
 * parse their own copy. A write holds it from the existence check through the replacement, so two
 * writes in this program never interleave. An edit changes or inserts single lines and joins every
 * text and line end back in order, so comments, order and CR/LF choice survive.
 */
#include "platform/Profile.h"

#include "platform/Files.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace hx
{

namespace
{

// Reads and rewrites of profile files are serialised, so two threads changing
// keys of one file never lose each other's change.
std::mutex g_profileLock;

// The size of the buffer that values are read into; one byte stays free, so CutToBuffer keeps at
// most 255.
constexpr size_t kValueBufferSize = 256;
// A UTF-8 byte order mark, skipped only at the start of the first line so it never becomes part of
// a section or key name.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line without its end; joining text and eol of every line in order rebuilds the file byte for
// byte.
struct Line {
    std::string text;
    std::string eol; // "", "\n" or "\r\n"
};

enum class Kind { Blank, Comment, Section, Key, Other };

// name and value are views into the text given to Classify, so a Parsed must not outlive that
// string.
struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
    size_t valueOffset = 0; // where the value's text begins in the line (keys only)
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII-only lowering: bytes of UTF-8 characters compare as they are, so names match in any case
// only for A to Z.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Blank, comment and section are judged on the trimmed text, but a key on the untrimmed body, so
// offsets stay true to the line. Only ';' opens a comment, and a line with '=' that is neither
// comment nor section is a key. Example: "  name = value " gives name "name", value "value" and
// valueOffset 9 (eq 7, plus 1, plus one blank).
Parsed Classify(const std::string& text, bool firstLine)
{
    Parsed p;
    std::string_view body = text;
    size_t skipped = 0;
    // skipped is added back into valueOffset so a rewrite of the first line keeps its BOM.
    if (firstLine && body.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        body.remove_prefix(kUtf8Bom.size());
        skipped = kUtf8Bom.size();
    }
    std::string_view t = Trim(body);
    if (t.empty()) {
        p.kind = Kind::Blank;
    } else if (t.front() == ';') {
        p.kind = Kind::Comment;
    } else if (t.front() == '[') {
        p.kind = Kind::Section;
        std::string_view inner = t.substr(1);
        // Without a ']' find gives npos and the rest of the line is the name; text after ']' is
        // ignored, so "[ Main ] ;x" names Main.
        size_t close = inner.find(']');
        p.name = Trim(inner.substr(0, close));
    } else if (size_t eq = body.find('='); eq != std::string_view::npos) {
        p.kind = Kind::Key;
        p.name = Trim(body.substr(0, eq));
        std::string_view rest = body.substr(eq + 1);
        p.value = Trim(rest);
        // Leading blanks are counted only for a non-empty value; with an empty one the offset
        // stays just past '=', so a rewrite also drops any blanks after it.
        size_t lead = 0;
        if (!p.value.empty())
            while (lead < rest.size() && IsBlank(rest[lead]))
                ++lead;
        p.valueOffset = skipped + eq + 1 + lead;
    }
    return p;
}

// Splits at each LF and moves a CR just before it into eol; a CR elsewhere stays in the text. A
// final LF makes no extra empty line and empty data gives no lines, so "a\r\nb" yields
// ("a","\r\n") and ("b","").
std::vector<Line> SplitLines(const std::string& data)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        Line l;
        if (nl == std::string::npos) {
            l.text = data.substr(pos);
            pos = data.size();
        } else {
            size_t end = nl;
            if (end > pos && data[end - 1] == '\r') {
                --end;
                l.eol = "\r\n";
            } else {
                l.eol = "\n";
            }
            l.text = data.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// Index of the line holding `key` in the first matching section that has it.
std::optional<size_t> FindKeyLine(const std::vector<Line>& lines, std::string_view section,
                                  std::string_view key)
{
    // Keys before the first section header belong to no section and never match; a section that
    // appears again later is searched again, so the first matching key in file order wins.
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = Classify(lines[i].text, i == 0);
        if (p.kind == Kind::Section)
            inSection = EqualNoCase(p.name, section);
        else if (inSection && p.kind == Kind::Key && EqualNoCase(p.name, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::string& file)
{
    std::string data;
    {
        // Only the file read is locked; parsing works on the local copy.
        std::lock_guard<std::mutex> lock(g_profileLock);
        if (!ReadRegularFile(file, data)) return std::nullopt;
    }
    std::vector<Line> lines = SplitLines(data);
    std::optional<size_t> at = FindKeyLine(lines, section, key);
    if (!at) return std::nullopt;
    // The view Classify returns points into lines, so it is copied out before lines goes away.
    return std::string(Classify(lines[*at].text, *at == 0).value);
}

// What a 256-byte buffer keeps, without splitting a UTF-8 character.
std::string CutToBuffer(std::string s)
{
    // Index 255 is the first byte past the limit. When it is a UTF-8 continuation byte (10xxxxxx),
    // cut moves back to the lead byte and the whole character is dropped. Example: a three-byte
    // character at 254..256 gives cut 254 and 254 bytes kept.
    size_t cut = kValueBufferSize - 1;
    if (s.size() <= cut) return s;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
    return s;
}

bool HasLineBreak(const std::string& s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

void ApplyWrite(std::vector<Line>& lines, const std::string& section, const std::string& key,
                const std::string& value)
{
    // New lines copy the end of the first line that has one, so a CRLF file stays CRLF; a file
    // without any line end uses LF.
    std::string eol = "\n";
    for (const Line& l : lines)
        if (!l.eol.empty()) {
            eol = l.eol;
            break;
        }

    if (std::optional<size_t> at = FindKeyLine(lines, section, key)) {
        Line& l = lines[*at];
        // Keeps everything up to where the old value began (name, '=', spacing, BOM) and drops the
        // old value along with anything after it.
        l.text = l.text.substr(0, Classify(l.text, *at == 0).valueOffset) + value;
        return;
    }

    std::optional<size_t> header;
    for (size_t i = 0; i < lines.size() && !header; ++i) {
        Parsed p = Classify(lines[i].text, i == 0);
        if (p.kind == Kind::Section && EqualNoCase(p.name, section)) header = i;
    }
    if (header) {
        // end first reaches the next section header or the end of the file.
        size_t end = *header + 1;
        while (end < lines.size() && Classify(lines[end].text, false).kind != Kind::Section)
            ++end;
        // A new key goes before the blank lines that separate the section from the next.
        while (end > *header + 1 && Classify(lines[end - 1].text, false).kind == Kind::Blank)
            --end;
        // The line before the insertion point may be the file's last line, with no end; giving it
        // one keeps the new key on its own line.
        if (lines[end - 1].eol.empty()) lines[end - 1].eol = eol;
        lines.insert(lines.begin() + std::ptrdiff_t(end), Line{key + "=" + value, eol});
        return;
    }

    // With no section of that name, a blank separator line is added unless the file already ends
    // with one, and the header and key follow at the end; an empty file gets just those two lines.
    if (!lines.empty()) {
        if (lines.back().eol.empty()) lines.back().eol = eol;
        if (Classify(lines.back().text, lines.size() == 1).kind != Kind::Blank)
            lines.push_back(Line{"", eol});
    }
    lines.push_back(Line{"[" + section + "]", eol});
    lines.push_back(Line{key + "=" + value, eol});
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file)
{
    // A missing key and a missing file both fall back to def, which passes through the same
    // 255-byte cut.
    return CutToBuffer(ReadValue(section, key, file).value_or(def));
}

uint32_t GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                              const std::string& file)
{
    std::optional<std::string> v = ReadValue(section, key, file);
    // An empty value counts as missing, as the private-profile call has it.
    if (!v || v->empty()) return static_cast<uint32_t>(def);
    // Parsing reads the cut text, so digits past byte 255 are ignored.
    std::string s = CutToBuffer(std::move(*v));
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint32_t n = 0;
    // Digits accumulate modulo 2^32, so a value too large for 32 bits wraps instead of failing;
    // "12abc" gives 12.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        n = n * 10u + uint32_t(s[i] - '0');
    // Negating in unsigned arithmetic gives the two's-complement bits of -n, so "-1" gives
    // 0xFFFFFFFF.
    return negative ? 0u - n : n;
}

bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file)
{
    // All name checks come before any file access, so a refused call touches nothing.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
    // Such names would be written but never found again.
    if (key.empty() || key.find('=') != std::string::npos || section.find(']') != std::string::npos)
        return false;

    namespace fs = std::filesystem;
    std::string target = file;
    std::error_code ec;
    // symlink_status looks at the name itself; a plain file or a missing name goes on unchanged.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        // Replace what the link points at, not the link itself; a dangling link
        // is refused rather than followed to create a file somewhere else.
        fs::path resolved = fs::canonical(target, ec);
        if (ec) return false;
        target = resolved.string();
    }

    // Held from the stat to ReplaceFile, so writers in this program read, edit and replace in
    // turn, and neither loses the other's key.
    std::lock_guard<std::mutex> lock(g_profileLock);
    struct stat st = {};
    // A stat failure for any reason counts as a missing file, which NameIsFree then has to accept.
    const bool exists = ::stat(target.c_str(), &st) == 0;
    std::string data;
    if (exists) {
        if (!IsWritableFile(target) || !ReadRegularFile(target, data)) return false;
    } else if (!NameIsFree(target)) {
        return false;
    }

    std::vector<Line> lines = SplitLines(data);
    ApplyWrite(lines, section, key, value);
    std::string out;
    // Room for the old text plus a new key, value and section header with brackets, '=' and line
    // ends.
    out.reserve(data.size() + key.size() + value.size() + section.size() + 8);
    for (const Line& l : lines) {
        out += l.text;
        out += l.eol;
    }
    // The existing file's stat goes along to ReplaceFile; a new file passes none.
    return ReplaceFile(target, out.data(), out.size(), exists ? &st : nullptr);
}

} // namespace hx
