#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// The modal panels and alerts of the glossary's file transfer. The screen gives the desktop's
// dialogs; tests script the answers.
class GlossaryTransferDialogs {
public:
    enum class AlertStyle { informational, warning };

    struct Alert {
        AlertStyle style = AlertStyle::informational;
        QString title;
        QString text;
        QStringList buttons; // the first is the default

        friend bool operator==(const Alert &, const Alert &) = default;
    };

    virtual ~GlossaryTransferDialogs() = default;

    // An existing plain-text file to read; none when the user cancels.
    virtual std::optional<QString> chooseImportFile() = 0;
    // Where to write, `proposedName` offered; none when the user cancels.
    virtual std::optional<QString> chooseExportFile(const QString &proposedName) = 0;
    // The index of the button the user chose; any other number when the alert was dismissed.
    virtual int runAlert(const Alert &alert) = 0;
};

} // namespace talvenor
