#include "app/ThemePackageLibrary.h"

#include "core/LanguageManager.h"

#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

ThemePackageRecord UnavailableThemePackageLibrary::read(const QUrl &)
{
    throw ThemeImportError(localizedString(QStringLiteral("theme.import.unavailable")));
}

ThemePackageRecord UnavailableThemePackageLibrary::install(const QUrl &, const ThemePackageRecord &, bool)
{
    throw ThemeImportError(localizedString(QStringLiteral("theme.import.unavailable")));
}

void MessageBoxAlertPresenter::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Talvenor"), message);
    box.exec();
}

bool MessageBoxAlertPresenter::confirm(const QString &message, const QString &informativeText,
                                       const QString &firstButton, const QString &secondButton)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Talvenor"), message);
    box.setInformativeText(informativeText);
    QPushButton *first = box.addButton(firstButton, QMessageBox::AcceptRole);
    box.addButton(secondButton, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == first;
}

} // namespace talvenor
