#pragma once
// Skin pieces are placed by their edges, right and bottom exclusive.
#include <QPoint>
#include <QRect>

namespace hx
{

inline QRect EdgeRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace hx
