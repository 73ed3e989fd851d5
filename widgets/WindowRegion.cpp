/*
 * Builds a rounded-rectangle region from a full-width middle band plus inset one-pixel rows,
 * mirrored at top and bottom.
 */
#include "widgets/WindowRegion.h"

#include <algorithm>
#include <cmath>

namespace hx
{

QRegion RoundedRectRegion(int width, int height, int corner)
{
    const double radius = corner / 2.0;
    const int rows = std::min({corner / 2 + 1, width / 2, height / 2});
    QRegion region(0, rows, width, std::max(0, height - 2 * rows));
    for (int y = 0; y < rows; ++y) {
        const double dy = radius - (y + 0.5);
        const double dx = std::sqrt(std::max(0.0, radius * radius - dy * dy));
        // Counts the pixels whose centre lies outside the circle: corner 8, row 0 gives dy 3.5, dx
        // about 1.94, inset 2.
        const int inset = std::max(0, int(std::ceil(radius - dx - 0.5)));
        const int span = std::max(0, width - 2 * inset);
        region += QRect(inset, y, span, 1);
        region += QRect(inset, height - 1 - y, span, 1);
    }
    return region;
}

} // namespace hx
