#pragma once
// Where the programs' per-user and system-wide places live on this platform.
#include <cstdint>
#include <optional>
#include <string>

class QImage;

namespace hx
{

// Names the application profile: "<config>/<name>.ini", where <config> is
// $XDG_CONFIG_HOME, else ~/.config.
void SetRegistryKey(const std::string& name);
// The profile file SetRegistryKey named; empty before it was called or when no
// configuration folder is known.
std::string ApplicationProfilePath();
// Values of the application profile; a missing profile gives the defaults.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def);
uint32_t GetProfileInt(const std::string& section, const std::string& key, int def);

// The user's desktop folder without a trailing '/': $HX_DESKTOP_DIR when set,
// else XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop. Nullopt when neither
// gives a folder (no HOME).
std::optional<std::string> DesktopFolder();

// The system-wide folder, with a trailing '/': $HX_SYSTEM_DIR, else /etc/halvex/.
std::string SystemFolder();

// The executable's folder, with a trailing '/'.
std::string ProgramFolder();
// A file that ships in the program folder, named as the program names it
// ("BMP\\name.bmp", either separator): its path there, '/'-separated, so it is
// found whatever the current folder is. An absolute name stays as it is.
std::string ProgramFile(const std::string& name);
// A skin bitmap of the program folder (named as for ProgramFile) at its natural
// size, converted once for painting; a null image when it does not load.
QImage LoadProgramBitmap(const std::string& name);
// Tests: makes ProgramFolder() answer `folder` (a '/' is added when missing);
// an empty text goes back to the executable's folder.
void SetProgramFolderOverride(const std::string& folder);

} // namespace hx
