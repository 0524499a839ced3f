/*
 * Leads the user through import and export as straight runs of modal steps, where an early return
 * ends the run. An import passes from the chosen path through the transfer service, which parses
 * it, to the store, whose result picks the closing alert. An export takes the store's text and
 * hands it to the transfer service for writing.
 */
#include "prompts/GlossaryTransferFlow.h"

#include "core/LanguageManager.h"
#include "prompts/GlossaryTransferDialogs.h"
#include "prompts/PromptStore.h"

namespace talvenor {

namespace {

using Alert = GlossaryTransferDialogs::Alert;
using AlertStyle = GlossaryTransferDialogs::AlertStyle;

// Button order matters to callers that read the answer, since runAlert returns an index into this
// list.
Alert transferAlert(AlertStyle style, const char *titleKey, const QString &text, QStringList buttons)
{
    return Alert{style, localizedString(titleKey), text, std::move(buttons)};
}

QString okButton()
{
    return localizedString("common.ok");
}

} // namespace

void GlossaryTransferFlow::showImportFailed()
{
    m_dependencies.dialogs.runAlert(transferAlert(AlertStyle::informational, "prompts.import_failed_title",
                                                  localizedString("prompts.import_failed_message"), {okButton()}));
}

void GlossaryTransferFlow::importGlossary()
{
    const std::optional<QString> path = m_dependencies.dialogs.chooseImportFile();
    if (!path || path->isEmpty())
        return;
    auto read = m_dependencies.transferService.readImport(*path);
    if (std::holds_alternative<GlossaryTransferError>(read)) {
        showImportFailed();
        return;
    }
    // This refers into the local variant, which must stay unchanged until the terms have reached
    // the store.
    const auto &parsed = std::get<GlossaryTransferService::ParsedImport>(read);
    if (parsed.skippedCount > 0) {
        const int answer = m_dependencies.dialogs.runAlert(transferAlert(
            AlertStyle::warning, "prompts.import_warning_title",
            localizedString("prompts.import_warning_message_fmt").arg(parsed.skippedCount),
            {localizedString("prompts.import_continue"), localizedString("prompts.import_abort")}));
        // Continue is button 0; abort (1) and a dismissed alert (any other number) both stop here.
        if (answer != 0)
            return;
    }
    // Tested after the warning, so a file holding nothing but skipped lines shows the warning
    // first and, if the user continues, the failure alert.
    if (parsed.terms.isEmpty()) {
        showImportFailed();
        return;
    }
    const GlossaryImportResult result = m_dependencies.promptStore.importGlossaryTerms(parsed.terms);
    if (result.exceedsCharacterLimit) {
        // This alert's button is a fixed text in every language.
        m_dependencies.dialogs.runAlert(transferAlert(AlertStyle::informational, "glossary.import_limit_title",
                                                      localizedString("glossary.import_character_limit"),
                                                      {QStringLiteral("OK")}));
        return;
    }
    // The added count fills the lowest-numbered place marker and the count left out for room the
    // next. Duplicates appear in neither number.
    m_dependencies.dialogs.runAlert(
        transferAlert(AlertStyle::informational, "glossary.import_result_title",
                      localizedString("glossary.import_result_fmt").arg(result.addedCount).arg(result.skippedDueToLimit),
                      {okButton()}));
}

void GlossaryTransferFlow::exportGlossary()
{
    const std::optional<QString> path =
        m_dependencies.dialogs.chooseExportFile(glossaryExportFileName(m_dependencies.today()));
    if (!path || path->isEmpty())
        return;
    // The text is built after the path is known, so a cancelled dialog costs no export work.
    // Success shows no alert.
    if (!GlossaryTransferService::writeExportFile(*path, m_dependencies.promptStore.exportGlossaryText())) {
        m_dependencies.dialogs.runAlert(transferAlert(AlertStyle::informational, "prompts.export_failed_title",
                                                      localizedString("prompts.export_failed_message"), {okButton()}));
    }
}

} // namespace talvenor
