#pragma once

#include "prompts/GlossaryCapacityPolicy.h"
#include "prompts/GlossarySection.h"
#include "prompts/GlossarySortMode.h"
#include "prompts/PromptConfiguration.h"
#include "providers/MultimodalConfig.h"
#include "transports/GlossaryTermSource.h"

#include <QObject>

#include <functional>
#include <optional>

namespace talvenor {

class Clock;
class PreferenceStore;

// The one owner of the live prompt configuration and the glossary's sort mode. Loads both once
// at construction (an older key and older documents accepted; nothing readable gives the
// moderate default), writes the configuration after every change and the sort mode on every
// assignment, and asks the cloud vocabulary to follow the glossary. Stored values written by
// others later are not read again. Load and save failures are silent: the in-memory value
// stays and the previous document is left in place; a stored document that cannot be read is
// copied aside before a save can replace it. Main thread.
class PromptStore : public QObject, public GlossaryTermSource {
    Q_OBJECT
public:
    struct Dependencies {
        PreferenceStore &sharedPreferences;
        Clock &clock; // dates new glossary items
        // The provider configuration in effect now; its speech route bounds the glossary.
        std::function<MultimodalConfig()> providerConfig;
    };

    // Whether a glossary addition also brings the cloud vocabulary in line.
    enum class VocabularySync { start, skip };

    explicit PromptStore(Dependencies dependencies, QObject *parent = nullptr);

    const PromptConfiguration &config() const { return m_config; }
    // Assigns and saves (also an equal value).
    void setConfig(PromptConfiguration config);
    GlossarySortMode glossarySortMode() const { return m_glossarySortMode; }
    // Assigns and stores the mode (also an unchanged one).
    void setGlossarySortMode(GlossarySortMode mode);

    // Writes the configuration; then, unless an addition asked to skip it, starts the
    // vocabulary synchronisation when the glossary differs from the one last handed over.
    void save();
    void persistGlossarySortMode();

    // The terms in stored order, as stored (what the cloud vocabulary reads).
    QStringList glossaryTermStrings() const override;
    // None while enhancement is off; else the selected level's instruction.
    std::optional<QString> activeBaseInstruction() const;
    // custom: the stored custom instruction; a template: its override, else its text in the
    // interface language of the moment.
    QString instructionText(AIEnhancementLevel level) const;
    // The prompt lines of the first entry for `bundleId`, joined with "；"; none when there is
    // no entry or that entry has no lines.
    std::optional<QString> appPrompt(const std::optional<QString> &bundleId) const;

    QList<GlossaryItem> sortedGlossaryItems() const;
    QList<GlossarySection> glossarySections() const;
    // The terms in display order, one per line, no line feed after the last.
    QString exportGlossaryText() const;

    // Adds the trimmed term when the capacity rules accept it; a refusal changes nothing. A
    // route without a limit of its own still holds no more than the ceiling of terms.
    GlossaryCapacityPolicy::AdditionResult addGlossaryTerm(const QString &term, VocabularySync sync);
    // Removes every item with `id` and saves, also when none matched.
    void removeGlossaryItem(const QUuid &id);
    // Appends what the capacity rules take, a microsecond apart in selection order, in one save.
    GlossaryImportResult importGlossaryTerms(const QStringList &terms);

Q_SIGNALS:
    void configChanged();
    // A save changed the glossary the cloud hot-word vocabulary was last asked to follow: it is
    // to follow it now. Emitted on the event loop's next turn, so that the save returns at once;
    // the receiver reads the terms itself (this store is its GlossaryTermSource) and may do
    // nothing when no vocabulary applies to the speech route.
    void vocabularySyncRequested();
    void glossarySortModeChanged();

private:
    void loadGlossarySortMode();
    void loadConfiguration();
    void scheduleVocabularySync();

    Dependencies m_dependencies;
    PromptConfiguration m_config;
    GlossarySortMode m_glossarySortMode = GlossarySortMode::alphabetical;
    bool m_syncCloudVocabularyOnSave = true;
    // The glossary last handed to the vocabulary; none before the first synchronisation.
    std::optional<QStringList> m_lastSyncedTerms;
};

} // namespace talvenor
