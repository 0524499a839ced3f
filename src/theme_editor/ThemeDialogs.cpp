/*
 * Shows modal message boxes and a file dialog over the parent window, each blocking until the user
 * answers. The outcome comes back as a plain value, with refusal or cancelling as false or an
 * empty optional.
 */
#include "theme_editor/ThemeDialogs.h"

#include "core/LanguageManager.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

namespace {

const auto kAlertTitle = QStringLiteral("Talvenor");

} // namespace

void WidgetThemeDialogs::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Warning, kAlertTitle, message, QMessageBox::Ok, parentWindow());
    box.exec();
}

bool WidgetThemeDialogs::confirm(const QString &message, const QString &informativeText, const QString &firstButton,
                                 const QString &secondButton)
{
    QMessageBox box(QMessageBox::Question, kAlertTitle, message, QMessageBox::NoButton, parentWindow());
    box.setInformativeText(informativeText);
    QPushButton *first = box.addButton(firstButton, QMessageBox::AcceptRole);
    box.addButton(secondButton, QMessageBox::RejectRole);
    box.exec();
    // Compared by pointer, because the platform arranges buttons by role. Dismissing the box
    // without the first button counts as a refusal.
    return box.clickedButton() == first;
}

std::optional<QString> WidgetThemeDialogs::chooseThemePackage()
{
    QFileDialog dialog(parentWindow(), localizedString(QStringLiteral("theme.gallery.import")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The pattern stays outside the translated text, so no translation can alter which files are
    // offered.
    dialog.setNameFilter(localizedString(QStringLiteral("theme.gallery.package_filter")) + QStringLiteral(" (*.tlvtheme)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace talvenor
