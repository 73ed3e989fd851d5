/*
 * Builds numbered Qt Designer forms with QUiLoader from the file ActiveResource names, either
 * alone or as a dialog's whole body.
 */
#include "platform/DialogTemplate.h"

#include "platform/Language.h"

#include <QFile>
#include <QUiLoader>

namespace hx
{

QWidget* LoadDialogTemplate(int number, QWidget* parent)
{
    QFile file(ActiveResource(QStringLiteral("dialogs/%1.ui").arg(number)));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QUiLoader loader;
    return loader.load(&file, parent);
}

QWidget* LoadDialogBody(int number, QWidget* dialog)
{
    QWidget* form = LoadDialogTemplate(number, dialog);
    if (!form) return nullptr;
    form->move(0, 0);
    // The dialog takes the form's designed size and cannot be resized.
    dialog->setFixedSize(form->size());
    if (!form->windowTitle().isEmpty()) dialog->setWindowTitle(form->windowTitle());
    return form;
}

} // namespace hx
