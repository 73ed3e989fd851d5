#pragma once
// The language of the resources: a language library is a Qt binary resource
// file with the same tree as the program's own resources, laid over them while
// it is loaded.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace hx
{

constexpr uint16_t LANG_ID_ENGLISH_US = 1033;
constexpr uint16_t LANG_ID_CHINESE_TAIWAN = 1028;

// 1028 when the message locale (LC_ALL, else LC_MESSAGES, else LANG) begins
// "zh_TW", else 1033.
uint16_t GetSystemDefaultLangID();
// Tests: a fixed answer for GetSystemDefaultLangID; nullopt goes back to the locale.
void SetSystemDefaultLangIDOverride(std::optional<uint16_t> id);

// Registers the resource file at `path`; nullptr when it is missing or is not
// a resource file.
void* LoadLanguageLibrary(const std::string& path);
// Unregisters a library; null or unknown handles are ignored.
void FreeLanguageLibrary(void* library);

// ":/lang/<relPath>" when a loaded language library holds that file, else
// ":/<relPath>", the program's own.
QString ActiveResource(const QString& relPath);
// Changes each time a language library is loaded or freed, so that parsed
// resources know to read them again.
uint64_t LanguageResourcesGeneration();

} // namespace hx
