#pragma once
// Profile (INI) files: "[section]" lines followed by "key=value" lines.
// Section and key names match in any letter case; values come back without
// surrounding blanks. Every call reads or rewrites the whole file, so a change
// made by one call is seen by the next.
#include <cstdint>
#include <string>

namespace hx
{

// The value of `key` in `section` of `file`, at most 255 bytes, as read into a
// 256-byte buffer; `def` (cut the same way) when the file, section or key is
// missing. Only a regular file of at most kOwnFileSizeLimit bytes is read;
// anything else (a FIFO, a device) reads as a missing file.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file);

// The value read as a decimal integer (blanks, optional sign, digits up to the
// first non-digit), wrapped into 32 unsigned bits: "-5" gives 0xFFFFFFFB. A value
// without digits gives 0; a missing key or an empty value gives `def`.
uint32_t GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                              const std::string& file);

// Sets `key` in `section` to `value`, creating the file and the section when
// missing. An existing key is changed in place; a new key goes to the end of its
// section. Every other line, comment, order and line end is kept. The file is
// replaced through a temporary file in its folder, so a failure leaves it whole.
// False, with nothing written, for a name or value holding a line break (or a
// key holding '=', a section holding ']'), when the file or its folder is
// read-only (IsWritableFile, for root too), when the name is anything but a
// regular file, and for a link that points nowhere.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file);

} // namespace hx
