/*
 * Derives the programs' paths from environment variables, the XDG user configuration and the
 * executable's own location, recomputing each path on every call. The profile name and the test
 * override of the program folder are the only stored state; both are guarded by g_lock and copied
 * out before any file or environment access. The profile getters hand the derived path to the
 * profile reader, so an empty name falls through to the defaults.
 */
#include "platform/Registry.h"

#include "platform/Profile.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace hx
{

namespace
{

std::mutex g_lock;
std::string g_registryName;
// Holds a trailing '/' whenever it is non-empty, because ProgramFolder returns it unchanged.
std::string g_programFolderOverride;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string WithSlash(std::string s)
{
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string WithoutSlash(std::string s)
{
    // Stops at one character, so "/" stays the root instead of becoming empty.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// $XDG_CONFIG_HOME when absolute (a relative one is to be ignored), else ~/.config.
std::string ConfigFolder()
{
    std::string xdg = Env("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return WithoutSlash(xdg);
    std::string home = Env("HOME");
    if (home.empty()) return {};
    return WithoutSlash(home) + "/.config";
}

// The value of one user-dirs.dirs assignment: a quoted, shell-escaped text.
std::string Unquote(const std::string& raw)
{
    // An unquoted value comes back with surrounding blanks trimmed. A quoted one is read up to the
    // next unescaped quote, and each backslash takes the following byte literally, so "My
    // \"Desk\"" gives My "Desk". Text after the closing quote is dropped.
    size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
        ++i;
    if (i >= raw.size() || raw[i] != '"') {
        size_t end = raw.find_last_not_of(" \t");
        return end == std::string::npos ? std::string() : raw.substr(i, end + 1 - i);
    }
    std::string out;
    for (++i; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

// XDG_DESKTOP_DIR from user-dirs.dirs, $HOME expanded; empty when not usable.
std::string XdgDesktopDir(const std::string& home)
{
    std::string config = ConfigFolder();
    if (config.empty()) return {};
    // A missing or unreadable file yields no lines, which leaves value empty and the result empty.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line, value;
    const std::string name = "XDG_DESKTOP_DIR";
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        // The name must come first after blanks and be followed, after optional blanks, by '=', so
        // a line such as XDG_DESKTOP_DIRX=... is skipped.
        if (i == std::string::npos || line.compare(i, name.size(), name) != 0) continue;
        size_t eq = line.find_first_not_of(" \t", i + name.size());
        if (eq == std::string::npos || line[eq] != '=') continue;
        value = Unquote(line.substr(eq + 1)); // the last assignment wins, as in a shell
    }
    // $HOME expands only as the whole value or before a '/': with HOME=/home/u/, "$HOME/Desk"
    // gives /home/u/Desk, while "$HOMEX" stays unexpanded and is then refused as not absolute.
    for (const std::string var : {"$HOME", "${HOME}"}) {
        if (value.compare(0, var.size(), var) == 0 &&
            (value.size() == var.size() || value[var.size()] == '/')) {
            if (home.empty()) return {};
            return WithoutSlash(WithoutSlash(home) + value.substr(var.size()));
        }
    }
    if (value.empty() || value.front() != '/') return {};
    return WithoutSlash(value);
}

} // namespace

void SetRegistryKey(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_registryName = name;
}

std::string ApplicationProfilePath()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The name is copied under the lock so the path is built without holding it; with
        // HOME=/home/u, no XDG_CONFIG_HOME and name "hx", the result is /home/u/.config/hx.ini.
        name = g_registryName;
    }
    std::string config = ConfigFolder();
    if (name.empty() || config.empty()) return {};
    return config + "/" + name + ".ini";
}

// An empty path names no file, so both give their defaults before SetRegistryKey.
std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def)
{
    return GetPrivateProfileString(section, key, def, ApplicationProfilePath());
}

uint32_t GetProfileInt(const std::string& section, const std::string& key, int def)
{
    return GetPrivateProfileInt(section, key, def, ApplicationProfilePath());
}

std::optional<std::string> DesktopFolder()
{
    std::string fixed = Env("HX_DESKTOP_DIR");
    // The variable is taken as given, relative or not, and is never checked for existence.
    if (!fixed.empty()) return WithoutSlash(fixed);
    std::string home = Env("HOME");
    std::string xdg = XdgDesktopDir(home);
    if (!xdg.empty()) return xdg;
    if (home.empty()) return std::nullopt;
    return WithoutSlash(home) + "/Desktop";
}

std::string SystemFolder()
{
    std::string dir = Env("HX_SYSTEM_DIR");
    // Read on every call, so a change to the variable takes effect at once.
    return WithSlash(dir.empty() ? std::string("/etc/halvex") : dir);
}

std::string ProgramFolder()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_programFolderOverride.empty()) return g_programFolderOverride;
    }
    std::string buf(4096, '\0');
    // readlink writes no terminating NUL and returns the byte count; a count equal to the buffer
    // size may mean truncation, so only a shorter one is used.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n > 0 && size_t(n) < buf.size()) {
        buf.resize(size_t(n));
        size_t slash = buf.rfind('/');
        // Keeps the trailing '/' of the executable's folder.
        if (slash != std::string::npos) return buf.substr(0, slash + 1);
    }
    // Without /proc the current folder is the best guess: the scripts start the programs there.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        // getcwd with a null buffer allocates the path, which is freed once it has been copied.
        std::string dir = WithSlash(cwd);
        std::free(cwd);
        return dir;
    }
    return "./";
}

std::string ProgramFile(const std::string& name)
{
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Backslashes become '/' first, so "BMP\\a.bmp" resolves to the program folder plus BMP/a.bmp;
    // an empty name comes back empty.
    if (path.empty() || path.front() == '/') return path;
    return ProgramFolder() + path;
}

QImage LoadProgramBitmap(const std::string& name)
{
    if (name.empty()) return {};
    QImage image;
    // The format is forced to BMP, so a file in another format under that name fails to load.
    if (!image.load(QString::fromStdString(ProgramFile(name)), "BMP")) return {};
    // One conversion here instead of one per paint.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

void SetProgramFolderOverride(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // An empty folder clears the override, so ProgramFolder goes back to the executable's
    // location.
    g_programFolderOverride = folder.empty() ? std::string() : WithSlash(folder);
}

} // namespace hx
