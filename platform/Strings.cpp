/*
 * Keeps the string table as an immutable map behind a shared pointer. LoadString copies the
 * pointer under g_lock and looks up outside it, so a reload swaps in a new table while earlier
 * readers keep theirs. The table is reread when the language resources' generation moves on,
 * unless a test path set through LoadStringTableFrom pins it. ReadTable parses the file line by
 * line, warning about and skipping malformed lines.
 */
#include "platform/Strings.h"

#include "platform/Language.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace hx
{

namespace
{

using Table = std::unordered_map<uint32_t, std::string>;

std::mutex g_lock;
std::shared_ptr<const Table> g_table;
uint64_t g_tableGeneration = 0; // the language generation g_table was read for
QString g_overridePath;         // non-empty: a test's table, kept across language changes

std::string Unescape(const QByteArray& raw)
{
    std::string out;
    out.reserve(size_t(raw.size()));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool ParseId(const QByteArray& digits, uint32_t& id)
{
    // At most ten digits, summed in 64 bits so the range check cannot overflow: 4294967295 is
    // accepted and 4294967296 refused.
    if (digits.isEmpty() || digits.size() > 10) return false;
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    id = uint32_t(v);
    return true;
}

bool ReadTable(const QString& path, Table& table)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    // lineNo counts every line, comments and blanks included, so warnings name the file's real
    // line.
    int lineNo = 0;
    for (QByteArray line : data.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        qsizetype tab = line.indexOf('\t');
        uint32_t id = 0;
        if (tab < 0 || !ParseId(line.left(tab), id)) {
            qWarning("%s:%d: not a string table line", qPrintable(path), lineNo);
            continue;
        }
        // emplace leaves an existing entry alone, so the first line for a number is kept.
        if (!table.emplace(id, Unescape(line.mid(tab + 1))).second)
            qWarning("%s:%d: string %u given twice, the first is kept", qPrintable(path), lineNo, id);
    }
    // An unreadable file is the only failure; a file with no valid lines still succeeds, with an
    // empty table.
    return true;
}

} // namespace

std::string LoadString(uint32_t id)
{
    std::shared_ptr<const Table> table;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        uint64_t generation = LanguageResourcesGeneration();
        // Rebuilt when no table is held, or when the generation changed and no test path pins the
        // table.
        if (!g_table || (g_overridePath.isEmpty() && g_tableGeneration != generation)) {
            auto fresh = std::make_shared<Table>();
            QString path = ActiveResource(QStringLiteral("strings/en.txt"));
            // A failed read still installs the empty table with the current generation, so the
            // file is not retried until the generation changes, and every id reads empty until
            // then.
            if (!ReadTable(path, *fresh)) qWarning("string table %s cannot be read", qPrintable(path));
            g_table = std::move(fresh);
            g_tableGeneration = generation;
        }
        table = g_table;
    }
    auto it = table->find(id);
    return it == table->end() ? std::string() : it->second;
}

bool LoadStringTableFrom(const QString& resourcePath)
{
    if (resourcePath.isEmpty()) {
        std::lock_guard<std::mutex> lock(g_lock);
        // Dropping the table makes the next LoadString read the active resources again.
        g_overridePath.clear();
        g_table.reset();
        return true;
    }
    auto fresh = std::make_shared<Table>();
    // The file is read before the lock is taken, and a failed read returns before the held table
    // is touched.
    if (!ReadTable(resourcePath, *fresh)) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    g_overridePath = resourcePath;
    g_table = std::move(fresh);
    return true;
}

} // namespace hx
