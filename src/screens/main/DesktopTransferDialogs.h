#pragma once

#include "prompts/GlossaryTransferDialogs.h"

class QWidget;

namespace talvenor {

// The glossary transfer's panels and alerts as the desktop's modal file dialogs and message
// boxes, over `parent`'s window.
class DesktopTransferDialogs final : public GlossaryTransferDialogs {
public:
    explicit DesktopTransferDialogs(QWidget *parent)
        : m_parent(parent)
    {
    }

    std::optional<QString> chooseImportFile() override;
    std::optional<QString> chooseExportFile(const QString &proposedName) override;
    int runAlert(const Alert &alert) override;

private:
    QWidget *m_parent;
};

} // namespace talvenor
