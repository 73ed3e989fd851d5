/*
 * Keeps a list of registered Qt resource files under one global lock, each mounted at /lang over
 * the program's own resources. Loading or freeing one bumps a generation counter that callers
 * compare to notice a change. ActiveResource prefers the /lang copy of a path while any library is
 * loaded, else the program's own. The default language is a test override when one is set, else
 * the message locale.
 */
#include "platform/Language.h"

#include <QFileInfo>
#include <QResource>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace hx
{

namespace
{

// Libraries appear under this root, so the program's own resources stay reachable beside them.
const QString kLanguageRoot = QStringLiteral("/lang");

struct LanguageLibrary {
    QString file;
};

std::mutex g_lock;
std::vector<std::unique_ptr<LanguageLibrary>> g_libraries;
// Atomic so LanguageResourcesGeneration reads it without taking g_lock; it starts at 1 and only
// grows.
std::atomic<uint64_t> g_generation{1};
std::optional<uint16_t> g_langOverride;

std::string MessageLocale()
{
    // The first non-empty variable wins: with LC_ALL empty and LANG "zh_TW.UTF-8", LANG decides.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return {};
}

} // namespace

uint16_t GetSystemDefaultLangID()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_langOverride) return *g_langOverride;
    }
    // A locale shorter than five characters, such as "zh" or an empty one, compares unequal and
    // gives English.
    return MessageLocale().compare(0, 5, "zh_TW") == 0 ? LANG_ID_CHINESE_TAIWAN : LANG_ID_ENGLISH_US;
}

void SetSystemDefaultLangIDOverride(std::optional<uint16_t> id)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_langOverride = id;
}

void* LoadLanguageLibrary(const std::string& path)
{
    QFileInfo info(QString::fromStdString(path));
    if (!info.isFile()) return nullptr;
    auto library = std::make_unique<LanguageLibrary>();
    library->file = info.absoluteFilePath();
    // Registration happens before the lock; on failure the list and the generation stay unchanged
    // and the record is freed with its unique_ptr.
    if (!QResource::registerResource(library->file, kLanguageRoot)) return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    g_libraries.push_back(std::move(library));
    ++g_generation;
    // The handle is the record's own address, which stays put as the vector grows because the
    // vector holds pointers; FreeLanguageLibrary finds the record by it.
    return g_libraries.back().get();
}

void FreeLanguageLibrary(void* library)
{
    if (!library) return;
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_libraries.begin(); it != g_libraries.end(); ++it) {
        if (it->get() == library) {
            QResource::unregisterResource((*it)->file, kLanguageRoot);
            g_libraries.erase(it);
            ++g_generation;
            return;
        }
    }
}

QString ActiveResource(const QString& relPath)
{
    bool anyLoaded;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        anyLoaded = !g_libraries.empty();
    }
    if (anyLoaded) {
        // For relPath "menu.xml" this tries ":/lang/menu.xml" before falling back to ":/menu.xml".
        QString translated = QStringLiteral(":") + kLanguageRoot + QStringLiteral("/") + relPath;
        if (QFileInfo::exists(translated)) return translated;
    }
    return QStringLiteral(":/") + relPath;
}

uint64_t LanguageResourcesGeneration()
{
    return g_generation.load();
}

} // namespace hx
