// Writes the skin bitmaps into <program folder>/BMP/ and "alarm.wav" into the program
// folder. Run by the build; fails it when the table is inconsistent.
//
//   hx_skingen --out DIR [--strings en.txt] [--sheet FILE.png] [--mock DIR]

#include "SkinFiles.h"
#include "SkinPainter.h"
#include "SkinPreview.h"
#include "SkinTable.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace
{

using namespace hxskin;

// Prints the message to standard error under the tool's name and gives the exit status 1 that main
// returns.
int Fail(const QString& what)
{
    std::fprintf(stderr, "hx_skingen: %s\n", qPrintable(what));
    return 1;
}

// Every entry has a size and a name of its own; names are compared without case since
// the program folder may be copied to a file system that ignores it.
bool CheckTable(QStringList* problems)
{
    // Names are stored lowercased, so two names that differ only in case clash. A name seen three
    // times is reported twice.
    QSet<QString> seen;
    for (const SkinEntry& e : SkinTable()) {
        const QString name = QString::fromLatin1(e.name);
        if (e.width <= 0 || e.height <= 0) problems->append(QString("%1 has no size").arg(name));
        if (name.isEmpty()) problems->append("an entry has no name");
        if (seen.contains(name.toLower())) problems->append(QString("%1 appears twice").arg(name));
        seen.insert(name.toLower());
    }
    return problems->isEmpty();
}

// The skin names of the string table (4200-4217) must be bitmaps of the table.
bool CheckStrings(const QString& path, QStringList* problems)
{
    // An unreadable file fails at once. Lines without a number before a tab, or with an id outside
    // 4200–4217, are skipped.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problems->append("cannot read " + path);
        return false;
    }
    QTextStream in(&f);
    int found = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int tab = line.indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (!ok || id < 4200 || id > 4217) continue;
        // Doubled backslashes collapse to one, and then every backslash becomes a slash, so all
        // three spellings of the separator reach the same form.
        QString text = line.mid(tab + 1).replace("\\\\", "\\");
        text.replace('\\', '/');
        if (!text.startsWith("BMP/") || !text.endsWith(".bmp")) {
            problems->append(QString("string %1 is not a skin file: %2").arg(id).arg(text));
            continue;
        }
        // Drops the four characters of "BMP/" and the four of ".bmp": "BMP/Name.bmp" gives "Name".
        const QString name = text.mid(4, text.size() - 8);
        if (!FindSkinEntry(name.toLatin1().constData()))
            problems->append(QString("string %1 names %2, which the skin lacks").arg(id).arg(name));
        // A well-formed string counts even when its bitmap is missing. Only malformed strings are
        // left out of the count.
        ++found;
    }
    // One string per id in 4200–4217 makes 18. A repeated id also raises the count.
    if (found != 18) problems->append(QString("expected 18 skin strings, found %1").arg(found));
    return problems->isEmpty();
}

// A name missing from the table gives a null image, and the comparisons below treat a null image
// as a mismatch.
QImage Piece(const char* name)
{
    const SkinEntry* e = FindSkinEntry(name);
    return e ? DrawSkin(*e) : QImage();
}

// Compares column ax of a with column bx of b, pixel by pixel. Images of different heights never
// match.
bool SameColumn(const QImage& a, int ax, const QImage& b, int bx)
{
    if (a.isNull() || b.isNull() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (a.pixel(ax, y) != b.pixel(bx, y)) return false;
    return true;
}

bool SameRow(const QImage& a, int ay, const QImage& b, int by)
{
    if (a.isNull() || b.isNull() || a.width() != b.width()) return false;
    for (int x = 0; x < a.width(); ++x)
        if (a.pixel(x, ay) != b.pixel(x, by)) return false;
    return true;
}

// The stretched frame and progress pieces must be uniform along the stretch and meet
// their neighbours edge to edge, or the windows would show seams at any size.
void CheckSeams(QStringList* problems)
{
    // These pieces stretch sideways, so every column must equal the first.
    for (const char* name : {"TilteBar_ess", "Bottom_ess", "Progressbar_ess"}) {
        const QImage img = Piece(name);
        for (int x = 1; x < img.width(); ++x)
            if (!SameColumn(img, 0, img, x)) {
                problems->append(QString("%1 is not uniform across").arg(name));
                break;
            }
    }
    // These sides stretch downward, so every row must equal the first.
    for (const char* name : {"LeftSide_ess", "RightSide_ess"}) {
        const QImage img = Piece(name);
        for (int y = 1; y < img.height(); ++y)
            if (!SameRow(img, 0, img, y)) {
                problems->append(QString("%1 is not uniform down").arg(name));
                break;
            }
    }
    struct Join {
        const char *a, *b;
        bool column; // compare columns (a's last, b's first) or rows (a's first, b's first)
    };
    const Join joins[] = {
        {"TitleLeft", "TilteBar_ess", true},        {"TilteBar_ess", "TitleRight", true},
        {"BottomLeft", "Bottom_ess", true},         {"Bottom_ess", "BottomRight", true},
        {"LeftSide_ess", "BottomLeft", false},      {"RightSide_ess", "BottomRight", false},
        {"ProgressbarLS", "Progressbar_ess", true}, {"Progressbar_ess", "ProgressbarRS", true}};
    for (const Join& j : joins) {
        const QImage a = Piece(j.a), b = Piece(j.b);
        // A column join compares a's last column with b's first, for example the right edge of
        // TitleLeft with the left edge of TilteBar_ess. A row join compares the top rows of both.
        const bool ok = j.column ? SameColumn(a, a.width() - 1, b, 0) : SameRow(a, 0, b, 0);
        if (!ok) problems->append(QString("%1 and %2 do not meet without a seam").arg(j.a, j.b));
    }
}

} // namespace

// Parses the options and runs every check. Any problem ends the run before a file is written;
// otherwise it writes the skin, the contact sheet and the mocks that were asked for.
int main(int argc, char** argv)
{
    // Qt wants a private runtime folder and complains on every build without one.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // The user id in the folder name gives each user a folder of their own, and the
        // permissions that follow restrict it to its owner.
        const QString dir = QDir::tempPath() + QString("/runtime-hx-skingen-%1").arg(getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    }
    QGuiApplication app(argc, argv); // fonts
    QString outDir, strings, sheet, mockDir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        // Every option takes a value, so a last argument or an empty value stops the run. This
        // check comes before the option name is looked at, so a trailing unknown option is
        // reported as lacking a value.
        if (next.isEmpty()) return Fail("option without value: " + a);
        if (a == "--out")
            outDir = next;
        else if (a == "--strings")
            strings = next;
        else if (a == "--sheet")
            sheet = next;
        else if (a == "--mock")
            mockDir = next;
        else
            return Fail("unknown option " + a);
        // Steps over the value just consumed.
        ++i;
    }
    // At least one output must be asked for; --strings alone writes nothing.
    if (outDir.isEmpty() && sheet.isEmpty() && mockDir.isEmpty())
        return Fail("usage: hx_skingen --out DIR [--strings FILE] [--sheet FILE.png] [--mock DIR]");

    QStringList problems;
    // Each check appends to the same list, and the list is judged once below, so the return values
    // are not needed.
    CheckTable(&problems);
    if (!strings.isEmpty()) CheckStrings(strings, &problems);
    // The seam checks run only when the table and strings are consistent, since a missing entry
    // would also show up as seam failures.
    if (problems.isEmpty()) CheckSeams(&problems);
    for (const SkinEntry& e : SkinTable()) {
        bool fits = true;
        // Entries without a size are skipped because CheckTable has already reported them. The
        // entry is reported only if DrawSkin sets fits to false.
        if (e.width > 0 && e.height > 0) DrawSkin(e, &fits);
        if (!fits) problems.append(QString("the label of %1 does not fit").arg(e.name));
    }
    // Fail prefixes the first problem and the join prefixes each later one, so every problem
    // stands on its own line under the tool's name.
    if (!problems.isEmpty()) return Fail(problems.join("\nhx_skingen: "));

    if (!outDir.isEmpty()) {
        const QString bmp = outDir + "/BMP";
        if (!QDir().mkpath(bmp)) return Fail("cannot create " + bmp);
        for (const SkinEntry& e : SkinTable()) {
            const QString path = bmp + "/" + e.name + ".bmp";
            // Each bitmap is drawn again for writing. Its header is then read back and must show
            // the table's width and height and 24 bits, or the run stops at that file.
            if (!WriteBmp24(DrawSkin(e), path)) return Fail("cannot write " + path);
            int w = 0, h = 0, bits = 0;
            if (!ReadBmpHeader(path, &w, &h, &bits) || w != e.width || h != e.height || bits != 24)
                return Fail("wrote a bad bitmap " + path);
        }
        // The wave goes into the output folder itself, not under BMP, and only when --out is
        // given.
        if (!WriteAlarmWave(outDir + "/alarm.wav")) return Fail("cannot write " + outDir + "/alarm.wav");
    }
    if (!sheet.isEmpty() && !ContactSheet().save(sheet)) return Fail("cannot write " + sheet);
    if (!mockDir.isEmpty()) {
        if (!QDir().mkpath(mockDir)) return Fail("cannot create " + mockDir);
        // Each mock is saved as a PNG under its own name, and the first failed save ends the run.
        for (const auto& [name, img] : WindowMocks())
            if (!img.save(mockDir + "/" + name + ".png")) return Fail("cannot write mock " + name);
    }
    return 0;
}
