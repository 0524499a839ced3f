/*
 * Asks the quit question in a message box that lives for one call, and turns the pressed button
 * and the check box into an Answer.
 */
#include "app/MessageBoxQuitConfirmationDialog.h"

#include "core/LanguageManager.h"
#include "ui/ProgramMessageBox.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

QuitConfirmationDialog::Answer MessageBoxQuitConfirmationDialog::ask()
{
    // The question is the box's text; a title bar this narrow would cut it short.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvenor"), {});
    showProgramIcon(box);
    box.setText(localizedString(QStringLiteral("quit.confirm_title")));
    box.setInformativeText(localizedString(QStringLiteral("quit.confirm_message")));
    QPushButton *quit = box.addButton(localizedString(QStringLiteral("quit.yes")), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(localizedString(QStringLiteral("quit.cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(cancel);
    // Created without a parent; setCheckBox places it in the box, which then deletes it with
    // itself.
    auto *suppression = new QCheckBox(localizedString(QStringLiteral("quit.dont_ask_again")));
    box.setCheckBox(suppression);
    box.exec();
    // Escape counts as a click on cancel. The check box is read whichever button ended the
    // question.
    return Answer{box.clickedButton() == quit, true, suppression->isChecked()};
}

} // namespace talvenor
