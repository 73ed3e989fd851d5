#pragma once
// The window region of the skinned, captionless windows of both programs.
#include <QRegion>

namespace hx
{

// A rectangle of width x height whose corners are quarter ellipses of
// `corner` x `corner` pixels: a corner pixel belongs to it when its centre
// lies inside the ellipse.
QRegion RoundedRectRegion(int width, int height, int corner);

} // namespace hx
