#pragma once
// gtest prints a type it does not know as raw bytes, and a QString as its
// QChars' bytes. Every test file gets these first (CMakeLists.txt), so in any
// failure a text reads as text (a QStringList as a list of them), a colour as
// "#rrggbb" (alpha first when not opaque) and geometry as numbers; and every
// file prints them alike. Declared only: Qt's headers, and with them its
// keyword macros ("slots", "emit"), stay out of the files that do not ask.
#include <ostream>

class QColor;
class QPoint;
class QRect;
class QSize;
class QString;

void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QColor& colour, std::ostream* os);
void PrintTo(const QPoint& point, std::ostream* os);
void PrintTo(const QSize& size, std::ostream* os);
// Where it starts and how big, as QRect(x, y, w, h) is made.
void PrintTo(const QRect& rect, std::ostream* os);
