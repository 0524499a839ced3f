/*
 * Runs the theme screens' message boxes and file dialogs modally and turns each answer into a
 * plain value. Cancelling a file dialog gives nullopt. Import and export both end in
 * chosenPackageFile(), which opens in the shared package folder and updates it on acceptance. The
 * font and image dialogs leave that folder alone.
 */
#include "theme_editor/dialogs/ThemeDialogs.h"

#include "core/LanguageManager.h"
#include "ui/ProgramMessageBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

namespace {

const auto kAlertTitle = QStringLiteral("Talvenor");

} // namespace

void WidgetThemeDialogs::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Warning, kAlertTitle, message, QMessageBox::Ok, parentWindow());
    showProgramIcon(box);
    box.exec();
}

bool WidgetThemeDialogs::confirm(const QString &message, const QString &informativeText, const QString &firstButton,
                                 const QString &secondButton)
{
    QMessageBox box(QMessageBox::Question, kAlertTitle, message, QMessageBox::NoButton, parentWindow());
    showProgramIcon(box);
    box.setInformativeText(informativeText);
    QPushButton *first = box.addButton(firstButton, QMessageBox::AcceptRole);
    box.addButton(secondButton, QMessageBox::RejectRole);
    box.exec();
    // Compared by pointer, so every ending other than the first button, Escape included, counts as
    // no.
    return box.clickedButton() == first;
}

// Defined in the base class, so an implementation that does not override it still gets a working
// dialog; it needs nothing but the parent window.
std::optional<QString> ThemeDialogs::chooseFontFile()
{
    QFileDialog dialog(parentWindow(), localizedString(QStringLiteral("theme.editor.locate_font")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt reads the patterns from the brackets, so the localised text carries the description
    // alone.
    dialog.setNameFilter(localizedString(QStringLiteral("theme.editor.font_filter")) + QStringLiteral(" (*.ttf *.otf)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> WidgetThemeDialogs::chooseThemePackage()
{
    QFileDialog dialog(parentWindow(), localizedString(QStringLiteral("theme.gallery.import")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(localizedString(QStringLiteral("theme.gallery.package_filter")) + QStringLiteral(" (*.tlvtheme)"));
    return chosenPackageFile(dialog);
}

// The last step of both package dialogs; the caller has already set the mode, filter and title.
// The folder is a reference to a string owned elsewhere, which must outlive this object.
std::optional<QString> WidgetThemeDialogs::chosenPackageFile(QFileDialog &dialog)
{
    if (!m_packageFolder.isEmpty())
        dialog.setDirectory(m_packageFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Reached on acceptance, so a cancelled dialog keeps the old folder. Choosing
    // "/themes/fern.tlvtheme" stores "/themes".
    m_packageFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> WidgetThemeDialogs::chooseExportLocation(const QString &proposedFileName)
{
    QFileDialog dialog(parentWindow(), localizedString(QStringLiteral("theme.editor.export")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(localizedString(QStringLiteral("theme.gallery.package_filter")) + QStringLiteral(" (*.tlvtheme)"));
    // Added to a name typed without a suffix: "fern" becomes "fern.tlvtheme".
    dialog.setDefaultSuffix(QStringLiteral("tlvtheme"));
    // The folder is set before the name, so the name is proposed inside it; chosenPackageFile()
    // then sets the same folder once more.
    if (!m_packageFolder.isEmpty())
        dialog.setDirectory(m_packageFolder);
    dialog.selectFile(proposedFileName);
    return chosenPackageFile(dialog);
}

std::optional<QString> WidgetThemeDialogs::chooseImage()
{
    QFileDialog dialog(parentWindow(), localizedString(QStringLiteral("theme.editor.choose_image")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The suffixes appear in lower and upper case because a file dialog may match patterns by
    // case.
    dialog.setNameFilter(localizedString(QStringLiteral("theme.editor.image_filter"))
                         + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.PNG *.JPG *.JPEG *.WEBP)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<int> WidgetThemeDialogs::ask(const QString &message, const QString &informativeText,
                                           const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Question, kAlertTitle, message, QMessageBox::NoButton, parentWindow());
    showProgramIcon(box);
    box.setInformativeText(informativeText);
    // Kept in the order of `buttons`, so a position here is the index returned, wherever the
    // desktop places the button. Three buttons get the accept, destructive and reject roles; a
    // single one gets accept.
    QList<QAbstractButton *> added;
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        // Qt orders the buttons by role as the desktop expects; the meaning stays with the index.
        const QMessageBox::ButtonRole role = index == 0                   ? QMessageBox::AcceptRole
                                             : index == buttons.size() - 1 ? QMessageBox::RejectRole
                                                                           : QMessageBox::DestructiveRole;
        added.append(box.addButton(buttons.at(index), role));
    }
    // Enter then picks the first button. The cast is needed because the list holds the base type
    // that clickedButton() returns.
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.constFirst()));
    box.exec();
    // Escape presses the single reject button, so with three buttons it answers 2. A box closed
    // with no listed button clicked gives -1, hence none; an empty list can give nothing else.
    const qsizetype chosen = added.indexOf(box.clickedButton());
    if (chosen < 0)
        return std::nullopt;
    return int(chosen);
}

} // namespace talvenor
