/*
 * Keeps the prompt configuration and glossary sort mode in memory and mirrors them to the shared
 * preferences. Construction loads both without emitting signals. Glossary edits change a copy of
 * the configuration and pass it to setConfig(), which assigns it, announces it and calls save().
 * save() writes the JSON and then compares the glossary with the one last handed to the cloud
 * vocabulary, queueing a request if they differ. A flag that addGlossaryTerm() sets for the length
 * of one call decides whether that comparison takes place.
 */
#include "prompts/PromptStore.h"

#include "prompts/GlossaryDisplayOrder.h"
#include "prompts/PromptConfigurationCoding.h"
#include "prompts/PromptPreferenceKeys.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"
#include "providers/TextTrimming.h"

namespace talvenor {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

PromptStore::PromptStore(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    loadGlossarySortMode();
    loadConfiguration();
}

// Until the migration flag is set, a stored mode is overwritten without being read. Afterwards the
// stored mode counts, and a value that is not a string or not a known name gives alphabetical
// without being written back.
void PromptStore::loadGlossarySortMode()
{
    PreferenceStore &preferences = m_dependencies.sharedPreferences;
    // Alphabetical became the default once for every installation, whatever it had chosen.
    if (!preferences.value(key(promptPreferenceKeys::kGlossaryAlphabeticalDefaultMigration)).toBool()) {
        preferences.setValue(key(promptPreferenceKeys::kGlossarySortMode),
                             kGlossarySortModeTable.text(GlossarySortMode::alphabetical));
        preferences.setValue(key(promptPreferenceKeys::kGlossaryAlphabeticalDefaultMigration), true);
        m_glossarySortMode = GlossarySortMode::alphabetical;
        return;
    }
    const QVariant stored = preferences.value(key(promptPreferenceKeys::kGlossarySortMode));
    m_glossarySortMode = stored.typeId() == QMetaType::QString
                             ? kGlossarySortModeTable.value(stored.toString()).value_or(GlossarySortMode::alphabetical)
                             : GlossarySortMode::alphabetical;
}

// Tries the current key, then the older key, then the moderate default. The default stays in
// memory until something saves it.
void PromptStore::loadConfiguration()
{
    PreferenceStore &preferences = m_dependencies.sharedPreferences;
    // Taken once, so both attempts date converted glossary items from the same moment. Items made
    // from plain texts get fresh ids and dates at each load until a save stores them as items.
    const ReferenceDate now = ReferenceDate::fromDateTime(m_dependencies.clock.wallNow());
    const QString storedKey = key(promptPreferenceKeys::kPromptConfiguration);
    if (preferences.contains(storedKey)) {
        // The copy aside has to happen before the older key is tried, because a readable older
        // document is written over this one.
        const QByteArray storedData = preferences.value(storedKey).toByteArray();
        if (auto stored = PromptConfigurationCoding::decode(storedData, now)) {
            m_config = std::move(*stored);
            return;
        }
        // The next save replaces the document, and with it the user's glossary: keep a copy.
        preferences.setValue(key(promptPreferenceKeys::kUnreadablePromptConfiguration), storedData);
    }
    const QString legacyKey = key(promptPreferenceKeys::kLegacyPromptConfiguration);
    if (preferences.contains(legacyKey)) {
        const QByteArray legacyData = preferences.value(legacyKey).toByteArray();
        if (auto legacy = PromptConfigurationCoding::decode(legacyData, now)) {
            m_config = std::move(*legacy);
            // The same bytes move to the new key; the older key stays for older versions.
            preferences.setValue(storedKey, legacyData);
            return;
        }
    }
    m_config = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::moderate);
}

// Listeners connected directly run before the write. If one of them sets another configuration,
// the outer save still writes the newest state, because save() reads the member and not the
// argument.
void PromptStore::setConfig(PromptConfiguration config)
{
    m_config = std::move(config);
    Q_EMIT configChanged();
    save();
}

void PromptStore::setGlossarySortMode(GlossarySortMode mode)
{
    m_glossarySortMode = mode;
    Q_EMIT glossarySortModeChanged();
    persistGlossarySortMode();
}

void PromptStore::save()
{
    const bool startsSync = m_syncCloudVocabularyOnSave;
    // When encoding fails nothing is written, yet the vocabulary may still be asked to follow the
    // glossary in memory.
    if (const auto data = PromptConfigurationCoding::encode(m_config))
        m_dependencies.sharedPreferences.setValue(key(promptPreferenceKeys::kPromptConfiguration), *data);
    if (startsSync)
        scheduleVocabularySync();
}

void PromptStore::scheduleVocabularySync()
{
    // The editors save on every keystroke; the vocabulary only cares about the glossary.
    const QStringList terms = glossaryTermStrings();
    // Before the first hand-over the optional is empty and equals no list, so the first save that
    // may synchronise requests it even for an empty glossary. Order counts too: {"A", "B"} and
    // {"B", "A"} differ.
    if (m_lastSyncedTerms == terms)
        return;
    // Recorded when the request is queued, not when the receiver has finished, so a failed
    // synchronisation is not repeated by saving the same glossary again.
    m_lastSyncedTerms = terms;
    // Later, on its own turn of the event loop, so that save() returns at once.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT vocabularySyncRequested(); }, Qt::QueuedConnection);
}

void PromptStore::persistGlossarySortMode()
{
    m_dependencies.sharedPreferences.setValue(key(promptPreferenceKeys::kGlossarySortMode),
                                              kGlossarySortModeTable.text(m_glossarySortMode));
}

QStringList PromptStore::glossaryTermStrings() const
{
    QStringList terms;
    terms.reserve(m_config.glossaryTerms.size());
    for (const GlossaryItem &item : m_config.glossaryTerms)
        terms.append(item.term);
    return terms;
}

std::optional<QString> PromptStore::activeBaseInstruction() const
{
    if (!m_config.aiEnhancementEnabled)
        return std::nullopt;
    return instructionText(m_config.selectedEnhancementLevel);
}

// An override wins even when its text is empty, because only its presence is checked. The
// configuration's baseInstruction is not consulted.
QString PromptStore::instructionText(AIEnhancementLevel level) const
{
    const auto instructionTemplate = aiEnhancementLevel::instructionTemplate(level);
    if (!instructionTemplate)
        return m_config.customInstruction;
    const auto override = m_config.templateOverrides.find(*instructionTemplate);
    if (override != m_config.templateOverrides.end())
        return override->second;
    return baseInstructionTemplate::localizedText(*instructionTemplate);
}

std::optional<QString> PromptStore::appPrompt(const std::optional<QString> &bundleId) const
{
    // Without this check an absent id would compare equal to entries that have no bundle id and
    // pick up their prompts.
    if (!bundleId)
        return std::nullopt;
    for (const AppPrompt &prompt : m_config.appPrompts) {
        if (prompt.appBundleId != bundleId)
            continue;
        // The first matching entry ends the search: if it has no lines, a later entry for the same
        // application is not considered.
        if (prompt.prompts.isEmpty())
            return std::nullopt;
        return prompt.prompts.join(QStringLiteral("；"));
    }
    return std::nullopt;
}

QList<GlossaryItem> PromptStore::sortedGlossaryItems() const
{
    return glossaryDisplayOrder::sortedItems(m_config.glossaryTerms, m_glossarySortMode);
}

// Takes no sort mode, so the sections are the same whichever mode is selected.
QList<GlossarySection> PromptStore::glossarySections() const
{
    return glossaryDisplayOrder::sections(m_config.glossaryTerms);
}

QString PromptStore::exportGlossaryText() const
{
    return glossaryDisplayOrder::exportText(m_config.glossaryTerms, m_glossarySortMode);
}

// The limit is worked out from the provider configuration at the moment of the call, so the same
// term may be accepted on one route and refused on another.
GlossaryCapacityPolicy::AdditionResult PromptStore::addGlossaryTerm(const QString &term, VocabularySync sync)
{
    const auto limit = GlossaryCapacityPolicy::storeLimit(m_dependencies.providerConfig());
    const auto result = GlossaryCapacityPolicy::evaluateAddition(term, glossaryTermStrings(), limit);
    if (result != GlossaryCapacityPolicy::AdditionResult::accepted)
        return result;

    // save() reads this flag inside setConfig(), so it is set before and restored after. A skipped
    // addition leaves the last handed-over list as it was: after adding "B" to {"A"} with skip,
    // the next ordinary save still sees a difference and requests the synchronisation.
    const bool remembered = m_syncCloudVocabularyOnSave;
    m_syncCloudVocabularyOnSave = sync == VocabularySync::start;
    PromptConfiguration changed = m_config;
    changed.glossaryTerms.append({QUuid::createUuid(), textTrimming::trimmed(term),
                                  ReferenceDate::fromDateTime(m_dependencies.clock.wallNow())});
    setConfig(std::move(changed));
    m_syncCloudVocabularyOnSave = remembered;
    return result;
}

void PromptStore::removeGlossaryItem(const QUuid &id)
{
    PromptConfiguration changed = m_config;
    changed.glossaryTerms.removeIf([&id](const GlossaryItem &item) { return item.id == id; });
    setConfig(std::move(changed));
}

// An empty input returns a default result before the provider configuration is asked for. If no
// term is selected nothing is saved or announced, but the result still reports the outcome.
GlossaryImportResult PromptStore::importGlossaryTerms(const QStringList &terms)
{
    if (terms.isEmpty())
        return {};
    const auto limit = GlossaryCapacityPolicy::storeLimit(m_dependencies.providerConfig());
    const GlossaryImportSelection selection = GlossaryCapacityPolicy::evaluateImport(glossaryTermStrings(), terms, limit);
    if (!selection.terms.isEmpty()) {
        const ReferenceDate now = ReferenceDate::fromDateTime(m_dependencies.clock.wallNow());
        PromptConfiguration changed = m_config;
        // Three terms are dated now, now + 0.000001 and now + 0.000002 seconds, which keeps their
        // order when sorting by time. Collecting them in one copy means one change signal and at
        // most one synchronisation request.
        for (qsizetype i = 0; i < selection.terms.size(); ++i)
            changed.glossaryTerms.append({QUuid::createUuid(), selection.terms.at(i), now.addingSeconds(i * 0.000001)});
        setConfig(std::move(changed));
    }
    return selection.result;
}

} // namespace talvenor
