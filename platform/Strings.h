#pragma once
// The string table: texts by number, from the active resources'
// "strings/en.txt" (lines "NUMBER<TAB>text", '#' comments, escapes \n \t \\).
#include <cstdint>
#include <string>

class QString;

namespace hx
{

// The text of string `id`, empty when the table has none. Any thread; the table
// is read once and again after a language library is loaded or freed.
std::string LoadString(uint32_t id);

// Tests: answers from the table at `resourcePath` (a ":/" resource or a file)
// from now on; an empty path goes back to the active resources. False, with
// the table unchanged, when the file cannot be read.
bool LoadStringTableFrom(const QString& resourcePath);

} // namespace hx
