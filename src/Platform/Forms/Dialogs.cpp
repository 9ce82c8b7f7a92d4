#include "Platform/Forms/Dialogs.h"

#include "Platform/Forms/Forms.h"

#include <QMessageBox>

namespace Platform {

void ShowMessage(std::string_view text)
{
    const std::string title = Application->Title();
    // No parent: Qt centres a box without one on the screen.
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromUtf8(text.data(), qsizetype(text.size())), QMessageBox::Ok);
    box.exec();
}

} // namespace Platform
