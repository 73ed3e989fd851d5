#pragma once
// Dialog templates: Qt Designer files dialogs/<number>.ui in the active
// resources (the language library's when one is loaded), each control's
// objectName its control id.
#include <QString>
#include <QWidget>

namespace hx
{

// Builds template `number` as a child widget tree of `parent`; nullptr when the
// template is missing or does not load.
QWidget* LoadDialogTemplate(int number, QWidget* parent = nullptr);

// Template `number` as the whole body of `dialog`: placed at its origin, its
// size the dialog's fixed size and its caption, when it has one, the dialog's.
QWidget* LoadDialogBody(int number, QWidget* dialog);

// The control with id `id` in a loaded template, or nullptr.
template <class T = QWidget> T* DialogControl(const QWidget* dialog, int id)
{
    return dialog ? dialog->findChild<T*>(QString::number(id)) : nullptr;
}

// Dialog units of the dialogs' 8-point font to pixels (4 horizontal units per
// average character width of 6 pixels, 8 vertical units per 13-pixel line).
inline int DialogUnitsToPixelsX(int units)
{
    return (units * 6 + 2) / 4;
}
inline int DialogUnitsToPixelsY(int units)
{
    return (units * 13 + 4) / 8;
}

} // namespace hx
