// The window's system menu: the frameless window draws no caption of its own,
// so Alt+Space and a right click on the title band open the menu that a
// caption would carry. Its one item sends the About command.
#include "viewer/MirvaneDlg.h"

#include "viewer/DialogLayout.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <functional>
#include <utility>

namespace
{

constexpr uint32_t kAboutCommand = 0x10;
const char kSystemMenuName[] = "systemMenu";

std::function<void(QWidget*)>& AboutDialog()
{
    static std::function<void(QWidget*)> run;
    return run;
}

} // namespace

void CMirvaneDlg::SetAboutDialog(std::function<void(QWidget* owner)> run)
{
    AboutDialog() = std::move(run);
}

void CMirvaneDlg::OnSysCommand(uint32_t nID, intptr_t)
{
    // The low four bits belong to the platform.
    if ((nID & ~0xFu) != kAboutCommand) return;
    if (const auto& run = AboutDialog()) run(this);
}

QMenu* CMirvaneDlg::SystemMenu()
{
    if (auto* menu = findChild<QMenu*>(QLatin1String(kSystemMenuName))) return menu;
    auto* menu = new QMenu(this);
    menu->setObjectName(QLatin1String(kSystemMenuName));
    // Once the menu has closed: the About box runs its modal loop outside the menu.
    connect(
        menu->addAction(QStringLiteral("About Mirvane...")), &QAction::triggered, this,
        [this] { OnSysCommand(kAboutCommand, 0); }, Qt::QueuedConnection);
    return menu;
}

bool CMirvaneDlg::OpenSystemMenuFor(const QEvent* event)
{
    QPoint at;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::AltModifier) return false;
        at = mapToGlobal(QPoint(0, TitleBandRect(CurrentLayout()).bottom() + 1));
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // In full screen the title band is hidden with its buttons.
        if (mouse->button() != Qt::RightButton || m_bFullScreen) return false;
        if (!TitleBandRect(CurrentLayout()).contains(mapFromGlobal(mouse->globalPosition().toPoint())))
            return false;
        at = mouse->globalPosition().toPoint();
    } else {
        return false;
    }
    SystemMenu()->popup(at);
    return true;
}
