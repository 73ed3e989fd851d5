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

} // namespace hx
