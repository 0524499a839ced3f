#pragma once

#include "prompts/GlossaryTransferService.h"

#include <QDate>

#include <functional>

namespace talvenor {

class GlossaryTransferDialogs;
class PromptStore;

// The glossary's import and export as the user goes through them: the panels, the checks of the
// chosen file, the confirmation of skipped lines and every alert. The glossary changes only
// through the store's import, which applies the capacity rules: an import refused anywhere on
// the way changes nothing. Main thread; each flow runs modally to its end.
class GlossaryTransferFlow {
public:
    struct Dependencies {
        PromptStore &promptStore;
        GlossaryTransferDialogs &dialogs;
        const GlossaryTransferService &transferService;
        std::function<QDate()> today = &QDate::currentDate; // names the exported file
    };

    explicit GlossaryTransferFlow(Dependencies dependencies)
        : m_dependencies(std::move(dependencies))
    {
    }

    void importGlossary();
    void exportGlossary();

private:
    void showImportFailed();

    Dependencies m_dependencies;
};

} // namespace talvenor
