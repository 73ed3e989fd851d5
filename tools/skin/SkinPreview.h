// Pictures for looking at the skin: a contact sheet of every bitmap and mocks of the
// windows composed from the bitmaps at their places. A debugging aid, never installed.
#pragma once

#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace hxskin
{

QImage ContactSheet();

// Named mocks: the four main-window layouts with the key pad open and closed, the login
// dialog, the picture adjustment dialog and the player.
std::vector<std::pair<QString, QImage>> WindowMocks();

} // namespace hxskin
