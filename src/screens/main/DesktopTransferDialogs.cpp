/*
 * Asks the user for a file or an answer through Qt's modal dialogs and returns a plain value once
 * the dialog has closed. Both file choosers start in the home folder and report a cancelled
 * dialog, which Qt answers with an empty path, as no value.
 */
#include "screens/main/DesktopTransferDialogs.h"
#include "ui/ProgramMessageBox.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

namespace {

QString plainTextFilter()
{
    return QStringLiteral("Text (*.txt *.TXT)");
}

} // namespace

std::optional<QString> DesktopTransferDialogs::chooseImportFile()
{
    const QString path = QFileDialog::getOpenFileName(m_parent, {}, QDir::homePath(), plainTextFilter());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> DesktopTransferDialogs::chooseExportFile(const QString &proposedName)
{
    const QString path =
        QFileDialog::getSaveFileName(m_parent, {}, QDir(QDir::homePath()).filePath(proposedName), plainTextFilter());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

int DesktopTransferDialogs::runAlert(const Alert &alert)
{
    QMessageBox box(alert.style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information, alert.title,
                    alert.title, QMessageBox::NoButton, m_parent);
    box.setInformativeText(alert.text);
    showProgramIcon(box);
    QList<QAbstractButton *> buttons;
    // The first text becomes the accepting button and the default one; later texts get the reject
    // role.
    for (const QString &text : alert.buttons)
        buttons.append(box.addButton(text, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.front()));
    box.exec();
    // A box given no texts answers -1, since the button Qt adds by itself is not in the list.
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace talvenor
