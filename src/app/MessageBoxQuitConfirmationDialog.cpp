#include "app/MessageBoxQuitConfirmationDialog.h"

#include "core/LanguageManager.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

QuitConfirmationDialog::Answer MessageBoxQuitConfirmationDialog::ask()
{
    QMessageBox box(QMessageBox::Warning, localizedString(QStringLiteral("quit.confirm_title")), {});
    box.setText(localizedString(QStringLiteral("quit.confirm_title")));
    box.setInformativeText(localizedString(QStringLiteral("quit.confirm_message")));
    QPushButton *quit = box.addButton(localizedString(QStringLiteral("quit.yes")), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(localizedString(QStringLiteral("quit.cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(cancel);
    auto *suppression = new QCheckBox(localizedString(QStringLiteral("quit.dont_ask_again")));
    box.setCheckBox(suppression);
    box.exec();
    return Answer{box.clickedButton() == quit, true, suppression->isChecked()};
}

} // namespace talvenor
