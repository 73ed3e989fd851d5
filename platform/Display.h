#pragma once
// The screen's logical pixels per inch, behind the programs' display scaling.

namespace hx
{

// Logical DPI of the primary screen; 96 without a GUI application or screen.
// An override set by SetLogicalDpiOverride wins.
int LogicalDpiX();
// 0 (or less) removes the override.
void SetLogicalDpiOverride(int dpi);

} // namespace hx
