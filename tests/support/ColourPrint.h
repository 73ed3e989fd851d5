#pragma once
// gtest prints a type it does not know as raw bytes: a colour in a failure
// reads as its name instead, "#rrggbb" (alpha first when not opaque).
#include <QColor>

#include <ostream>

inline void PrintTo(const QColor& colour, std::ostream* os)
{
    if (!colour.isValid()) {
        *os << "invalid colour";
        return;
    }
    *os << colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}
