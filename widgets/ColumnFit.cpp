#include "widgets/ColumnFit.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>
#include <climits>
#include <numeric>

namespace hx
{

std::vector<int> FitColumnWidths(const std::vector<int>& needs, const std::vector<int>& leasts, int room)
{
    const size_t n = needs.size();
    auto least = [&](size_t i) { return i < leasts.size() ? leasts[i] : 0; };
    std::vector<int> want(n);
    int widest = 0;
    for (size_t i = 0; i < n; ++i) {
        want[i] = std::max(needs[i], least(i));
        widest = std::max(widest, want[i]);
    }
    auto capped = [&](int cap) {
        std::vector<int> widths(n);
        for (size_t i = 0; i < n; ++i)
            widths[i] = std::max(least(i), std::min(want[i], cap));
        return widths;
    };
    auto sum = [](const std::vector<int>& widths) {
        return std::accumulate(widths.begin(), widths.end(), 0);
    };
    if (sum(want) <= room) return want;
    // Leasts that do not fit are kept all the same: a column is never narrower.
    if (sum(capped(0)) >= room) return capped(0);
    // The largest common width that keeps within the room.
    int fits = 0, over = widest;
    while (over - fits > 1) {
        const int mid = fits + (over - fits) / 2;
        (sum(capped(mid)) <= room ? fits : over) = mid;
    }
    std::vector<int> widths = capped(fits);
    // What the common width leaves goes a pixel each to the columns it cuts.
    int left = room - sum(widths);
    for (size_t i = 0; i < n && left > 0; ++i)
        if (widths[i] < want[i]) {
            ++widths[i];
            --left;
        }
    return widths;
}

QRect AvailableArea(const QWidget* window)
{
    const QWidget* top = window ? window->window() : nullptr;
    QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

int AvailableWidth(const QWidget* window)
{
    const QRect area = AvailableArea(window);
    // Without a screen nothing bounds it.
    if (area.isEmpty() || !window) return INT_MAX / 4;
    const QWidget* top = window->window();
    return area.width() - (top->frameGeometry().width() - top->width());
}

void KeepInsideScreen(QWidget* window)
{
    QWidget* top = window ? window->window() : nullptr;
    // Before its first show the window is placed inside the screen by the show.
    if (!top || !top->isVisible()) return;
    const QRect area = AvailableArea(top);
    if (area.isEmpty()) return;
    const QRect frame = top->frameGeometry();
    QPoint shift;
    if (frame.right() > area.right()) shift.rx() = area.right() - frame.right();
    if (frame.left() + shift.x() < area.left()) shift.rx() = area.left() - frame.left();
    if (frame.bottom() > area.bottom()) shift.ry() = area.bottom() - frame.bottom();
    if (frame.top() + shift.y() < area.top()) shift.ry() = area.top() - frame.top();
    if (!shift.isNull()) top->move(top->pos() + shift);
}

int ListTextWidth(const QListWidget* list)
{
    return list->sizeHintForColumn(0) + 2 * list->frameWidth();
}

void TipCutItems(QListWidget* list)
{
    // The width the list is given, not its viewport's, which follows only on its next layout.
    const int room = list->width() - 2 * list->frameWidth();
    for (int r = 0; r < list->count(); ++r) {
        QListWidgetItem* item = list->item(r);
        const bool cut = list->sizeHintForIndex(list->model()->index(r, 0)).width() > room;
        item->setToolTip(cut ? item->text() : QString());
    }
}

void FitTreeColumns(QTreeWidget* tree, const std::vector<int>& leasts, int room)
{
    const int count = tree->columnCount();
    QHeaderView* header = tree->header();
    // The tree's own measure of a column, which it keeps to itself.
    const QAbstractItemView* view = tree;
    std::vector<int> needs(static_cast<size_t>(count)), floors(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        needs[size_t(c)] = view->sizeHintForColumn(c);
        // A header is never cut.
        floors[size_t(c)] =
            std::max(c < int(leasts.size()) ? leasts[size_t(c)] : 0, header->sectionSizeHint(c));
    }
    const std::vector<int> widths = FitColumnWidths(needs, floors, room);
    for (int c = 0; c < count; ++c)
        tree->setColumnWidth(c, widths[size_t(c)]);
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = tree->topLevelItem(r);
        for (int c = 0; c < count; ++c) {
            const QModelIndex index = tree->model()->index(r, c);
            const bool cut = tree->sizeHintForIndex(index).width() > widths[size_t(c)];
            item->setToolTip(c, cut ? item->text(c) : QString());
        }
    }
}

} // namespace hx
