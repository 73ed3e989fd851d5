#pragma once
// Text conversions the program makes in many places: Qt strings, decimal fields.
#include <QString>

#include <string>

namespace hx
{

// The program's texts are UTF-8 in std::string; Qt's are UTF-16.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

// The decimal number at the start of `text` (digits only, no sign), into
// `value`. A number past INT_MAX reads as INT_MAX, so a port or count field
// holding it stays out of range rather than wrapping into range. False, with
// `value` unchanged, when the text does not start with a digit.
bool ReadDecimalPrefix(const std::string& text, int& value);

// A port the user may give a device or a listener: 1 to 65535.
bool IsPortNumber(long long value);

} // namespace hx
