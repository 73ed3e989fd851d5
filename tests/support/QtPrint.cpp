/*
 * Writes Qt text, colours, points, sizes and rectangles into the stream gtest hands a printer,
 * each in a short readable form.
 */
#include "support/QtPrint.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <gtest/gtest-printers.h>

void PrintTo(const QString& text, std::ostream* os)
{
    // Quoted and escaped as gtest prints a std::string.
    *os << ::testing::PrintToString(text.toStdString());
}

void PrintTo(const QColor& colour, std::ostream* os)
{
    // An invalid colour has no name to print, so it gets a fixed text instead.
    if (!colour.isValid()) {
        *os << "invalid colour";
        return;
    }
    *os << colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}

void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}

void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << "x" << size.height();
}

void PrintTo(const QRect& rect, std::ostream* os)
{
    *os << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << "x" << rect.height();
}
