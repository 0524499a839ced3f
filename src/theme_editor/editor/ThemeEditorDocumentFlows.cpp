/*
 * Carries out the editor's document commands: previewing, starting, opening, exporting and
 * installing the theme held in the draft. Starting and opening replace the draft's content and
 * raise m_documentGeneration; package reads and installs answer through callbacks, which compare
 * that number to tell whether their document is still there. newTheme and confirmBeforeOpen ask
 * about unsaved edits, while openThemePackage and openLibraryTheme replace without asking, so the
 * question has to come before them. Export and install pass the definition through
 * assetBoundDefinition first and mark the draft saved only on success.
 */
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"

#include "core/LanguageManager.h"
#include "platform/MotionPreferences.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"
#include "theme/ThemeStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeDisplayName.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"

#include <QFileInfo>
#include <QPointer>

namespace talvenor {

namespace {

ThemeAssetRoleSet assetRolesOf(const ThemeEditorSnapshot::Assets &assets)
{
    ThemeAssetRoleSet roles;
    for (const auto &entry : assets)
        roles.insert(entry.first);
    return roles;
}

} // namespace

ThemeEditorDocumentFlows::ThemeEditorDocumentFlows(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // exportTheme passes writePackage on without checking it, so it has to be set from here on.
    if (!m_dependencies.writePackage)
        m_dependencies.writePackage = &themePackage::write;
}

void ThemeEditorDocumentFlows::togglePreview()
{
    if (m_dependencies.previewAudio.isPreviewing())
        m_dependencies.previewAudio.stopPreview();
    else
        startPreview();
}

void ThemeEditorDocumentFlows::startPreview()
{
    const ThemeEditorDraft &draft = m_dependencies.draft;
    // Only a copy is bound and checked, so a preview records no change in the draft. A blank
    // author becomes "Preview" in that copy, so a theme without an author yet can still be
    // previewed.
    ThemeDefinition check = themeEditorDocument::assetBoundDefinition(draft.definition(), draft.assets());
    if (check.author.trimmed().isEmpty())
        check.author = QStringLiteral("Preview");
    try {
        themeDefinitionValidator::validate(check, assetRolesOf(draft.assets()));
        m_dependencies.previewAudio.startPreview(!m_dependencies.motion.reduceMotion());
    } catch (const ThemeError &error) {
        Q_EMIT statusReported(error.message());
    }
}

void ThemeEditorDocumentFlows::saveBeforeReplace(const QString &titleKey, const QString &messageKey,
                                        const std::function<void()> &replace)
{
    const std::optional<int> answer = m_dependencies.dialogs.ask(
        localizedString(titleKey), localizedString(messageKey),
        {localizedString(QStringLiteral("theme.editor.export")), localizedString(QStringLiteral("theme.editor.discard_action")),
         localizedString(QStringLiteral("common.cancel"))});
    // The answer is the index of the chosen button: 0 exports, 1 discards, and 2 or no answer
    // leaves the draft as it is. After 0, `replace` runs only when exportTheme returned true, so a
    // cancelled or failed export does not cost the unsaved edits.
    if (answer == 0) {
        if (exportTheme())
            replace();
    } else if (answer == 1) {
        replace();
    }
}

void ThemeEditorDocumentFlows::newTheme()
{
    if (!m_dependencies.draft.isDirty()) {
        startUntitledTheme();
        return;
    }
    saveBeforeReplace(QStringLiteral("theme.editor.save_before_new_title"),
                      QStringLiteral("theme.editor.save_before_new_message"), [this] { startUntitledTheme(); });
}

void ThemeEditorDocumentFlows::startUntitledTheme()
{
    m_dependencies.previewAudio.stopPreview();
    const QString author =
        m_dependencies.preferences.value(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor)).toString();
    m_dependencies.draft.startUntitled(author);
    // A package read still under way is dropped when it ends, and an install under way does not
    // mark this new theme as saved, because both compare this number.
    ++m_documentGeneration;
    Q_EMIT documentReplaced();
    Q_EMIT statusReported(std::nullopt);
}

void ThemeEditorDocumentFlows::confirmBeforeOpen(const std::function<void()> &open)
{
    if (!m_dependencies.draft.isDirty()) {
        open();
        return;
    }
    saveBeforeReplace(QStringLiteral("theme.editor.save_before_open_title"),
                      QStringLiteral("theme.editor.save_before_open_message"), open);
}

void ThemeEditorDocumentFlows::openThemePackage()
{
    const std::optional<QString> file = m_dependencies.dialogs.chooseThemePackage();
    if (!file)
        return;
    m_dependencies.previewAudio.stopPreview();
    const QString fileName = QFileInfo(*file).fileName();
    QPointer<ThemeEditorDocumentFlows> self(this);
    // Tells whether the document is still the same when the read ends. With 4 taken here, a new
    // theme started meanwhile makes it 5, and the outcome is dropped, errors included.
    const quint64 generation = m_documentGeneration;
    // The library reads and checks the file (off the main thread in the program), refusing an
    // oversized file before reading it.
    m_dependencies.store.readPackage(*file, [self, generation, fileName](const ThemePackageOutcome &read) {
        if (!self || self->m_documentGeneration != generation)
            return;
        // A failed read leaves the draft as it was, though the preview has already stopped.
        if (!read.succeeded()) {
            Q_EMIT self->statusReported(read.error);
            return;
        }
        self->m_dependencies.draft.load(*read.record, std::nullopt);
        ++self->m_documentGeneration;
        Q_EMIT self->documentReplaced();
        Q_EMIT self->statusReported(fileName);
    });
}

void ThemeEditorDocumentFlows::openLibraryTheme(const ThemeRecord &record)
{
    m_dependencies.previewAudio.stopPreview();
    // The record's own id becomes the source theme, unlike a package opened from a file, which has
    // none.
    m_dependencies.draft.load(record, record.id());
    ++m_documentGeneration;
    Q_EMIT documentReplaced();
    Q_EMIT statusReported(record.definition.name + QStringLiteral(" \u2014 ") + record.id());
}

QList<ThemeRecord> ThemeEditorDocumentFlows::libraryThemes() const
{
    // A library that reads in the background answers with what it holds; the reload shows next time.
    m_dependencies.store.reload();
    return inDisplayOrder(m_dependencies.store.themes());
}

bool ThemeEditorDocumentFlows::exportTheme()
{
    ThemeEditorDraft &draft = m_dependencies.draft;
    const std::optional<QString> path =
        m_dependencies.dialogs.chooseExportLocation(themeEditorDocument::proposedExportFileName(draft.definition().id));
    if (!path)
        return false;
    const ThemeDefinition bound = themeEditorDocument::assetBoundDefinition(draft.definition(), draft.assets());
    // The bound definition goes into the draft before the write, so the file, the draft and the
    // baseline set by markSaved hold the same one. Comparing first avoids a needless edit. If the
    // write fails, the binding stays in the draft.
    if (bound != draft.definition())
        draft.setDefinition(bound);
    try {
        themeEditorDocument::writePackageReplacing(m_dependencies.writePackage, draft.definition(), draft.assets(),
                                                   draft.fontAsset(), *path);
    } catch (const ThemeFileError &error) {
        // The system's reason alone ("Operation not permitted") names neither the file nor what failed.
        Q_EMIT statusReported(localizedString(QStringLiteral("theme.editor.export_failed"))
                      .arg(QFileInfo(*path).fileName(), error.message()));
        return false;
    } catch (const ThemeError &error) {
        Q_EMIT statusReported(error.message());
        return false;
    }
    // Reached only after the write succeeded; the true returned below lets saveBeforeReplace go on
    // to replace the draft.
    draft.markSaved();
    rememberAuthor();
    Q_EMIT statusReported(QFileInfo(*path).fileName());
    return true;
}

void ThemeEditorDocumentFlows::addToThemes()
{
    ThemeStore &store = m_dependencies.store;
    store.reload();
    ThemeEditorDraft &draft = m_dependencies.draft;
    const QString id = draft.definition().id;
    std::optional<QString> installedVersion;
    // No match leaves installedVersion empty, which means the id is new to the library and makes
    // isReplacing false below.
    for (const ThemeRecord &record : store.themes()) {
        if (record.id() == id) {
            installedVersion = record.definition.version;
            break;
        }
    }
    const QString draftVersion = draft.definition().version;
    using Decision = themeEditorDocument::AddDecision;
    const Decision decision = themeEditorDocument::addDecision(id, draftVersion, installedVersion);
    if (decision == Decision::refuse) {
        m_dependencies.dialogs.showError(QStringLiteral("Default Theme cannot be replaced."));
        return;
    }
    // Any decision left here asks first, and the message reads *installedVersion, so addDecision
    // may ask for confirmation only when it was given a version. The installed version fills the
    // first place in the text, the draft's the second.
    if (decision != Decision::install) {
        const bool isDowngrade = decision == Decision::confirmDowngrade;
        const QString title = isDowngrade ? QStringLiteral("theme.editor.downgrade_title") : QStringLiteral("theme.replace.title");
        const QString message = isDowngrade ? QStringLiteral("theme.editor.downgrade_message")
                                            : QStringLiteral("theme.editor.replace_versions_message");
        if (!m_dependencies.dialogs.confirm(localizedString(title),
                                            localizedString(message).arg(*installedVersion, draftVersion),
                                            localizedString(QStringLiteral("theme.replace.action")),
                                            localizedString(QStringLiteral("common.cancel"))))
            return;
    }
    // Binding waits until the refusal and the question are past, so backing out leaves the draft
    // unchanged.
    const ThemeDefinition bound = themeEditorDocument::assetBoundDefinition(draft.definition(), draft.assets());
    if (bound != draft.definition())
        draft.setDefinition(bound);
    installDraft(installedVersion.has_value());
}

void ThemeEditorDocumentFlows::installDraft(bool isReplacing)
{
    ThemeEditorDraft &draft = m_dependencies.draft;
    // One copy serves both as the record's content and as the state to compare with in the
    // callback, when the draft may hold something else.
    const ThemeEditorSnapshot installed = draft.snapshot();
    ThemeRecord record;
    record.definition = installed.definition;
    record.provenance = ThemeProvenance::installed;
    record.assets = installed.assets;
    record.fontAsset = installed.fontAsset;
    QPointer<ThemeEditorDocumentFlows> self(this);
    const quint64 generation = m_documentGeneration;
    m_dependencies.store.installPackage(
        std::move(record), isReplacing, [self, generation, installed](const ThemePackageOutcome &outcome) {
            if (!self)
                return;
            if (!outcome.succeeded()) {
                self->m_dependencies.dialogs.showError(outcome.error);
                return;
            }
            // Edits made while the library worked are not in the installed theme: they stay unsaved.
            ThemeEditorDraft &draft = self->m_dependencies.draft;
            // The generation catches another document opened meanwhile, even one with equal
            // content; the comparison catches edits to this one. An edit undone before the library
            // answers leaves the snapshots equal, and the draft is marked saved.
            if (self->m_documentGeneration == generation && draft.snapshot() == installed)
                draft.markSaved();
            // The author comes from `installed` and not through rememberAuthor, which reads the
            // draft as it is now. These last steps run even when the document was replaced, since
            // the library did change.
            self->m_dependencies.preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor),
                                                      installed.definition.author);
            Q_EMIT self->statusReported(localizedString(QStringLiteral("theme.editor.added_to_themes")).arg(installed.definition.name));
            Q_EMIT self->themeLibraryChanged(installed.definition.id);
        });
}

void ThemeEditorDocumentFlows::rememberAuthor()
{
    // startUntitledTheme reads this value back as the author of the next new theme.
    m_dependencies.preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor),
                                        m_dependencies.draft.definition().author);
}

} // namespace talvenor
