// Draws one skin bitmap from its table entry.
#pragma once

#include "SkinTable.h"

#include <QColor>
#include <QImage>

namespace hxskin
{

// The palette of the skin, shared with the previews so a mock shows what the programs do.
namespace colour
{
inline const QColor body(0x20, 0x24, 0x28);
inline const QColor band(0x2A, 0x2F, 0x35);
inline const QColor rim(0x3C, 0x43, 0x4A);
inline const QColor shadow(0x12, 0x14, 0x17);
inline const QColor lightBody(0xDD, 0xDD, 0xDD); // the dialogs paint their body in this grey
inline const QColor strip(0xCD, 0xD3, 0xD8);
inline const QColor text(0xE6, 0xEA, 0xEE);
inline const QColor green(0x41, 0xC4, 0x6A);
inline const QColor red(0xE5, 0x48, 0x4D);
inline const QColor amber(0xF2, 0xA5, 0x2B);
inline const QColor blue(0x4C, 0x9A, 0xFF);
} // namespace colour

// labelFits, when given, tells whether every label fitted its face at a legible size.
QImage DrawSkin(const SkinEntry& entry, bool* labelFits = nullptr);

} // namespace hxskin
