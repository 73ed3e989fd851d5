#pragma once
// Columns that grow to their texts only as far as there is room: a text its
// column cuts ends in "…" (the views elide on the right) and shows whole in its
// tooltip. The address book, the online-user list and the search list share it.
#include <QRect>

#include <vector>

class QListWidget;
class QTreeWidget;
class QWidget;

namespace hx
{

// Widths for columns that want `needs`, each at least its `leasts`. Together
// they keep within `room` as far as the leasts allow: the widest are cut first,
// to one common width, so that the narrow ones stay whole.
std::vector<int> FitColumnWidths(const std::vector<int>& needs, const std::vector<int>& leasts, int room);

// The available area of the screen the window is on (the primary one before it is shown).
QRect AvailableArea(const QWidget* window);
// How wide the window itself may be on that screen: the area less its frame.
int AvailableWidth(const QWidget* window);
// A shown window that reaches past the available area moves back inside it.
void KeepInsideScreen(QWidget* window);

// What a single-column list needs to show its widest text whole, its frame included.
int ListTextWidth(const QListWidget* list);
// Each item the list's width cuts gets its whole text as tooltip; the others none.
void TipCutItems(QListWidget* list);

// The tree's columns grown to their headers and texts, `leasts` at least, all
// of them together within `room` pixels, and the cut cells tipped.
void FitTreeColumns(QTreeWidget* tree, const std::vector<int>& leasts, int room);

} // namespace hx
