/*
 * Holds the typed term and whether its addition was refused for lack of room, and derives the
 * status message from both stores at each call. addTerm passes the input to the prompt store and
 * records the outcome. A change signal from either store always leads to statusChanged, but it
 * clears a standing refusal only if the limit or the terms differ from those last remembered.
 */
#include "prompts/GlossaryEditor.h"

#include "core/LanguageManager.h"
#include "prompts/PromptStore.h"
#include "providers/MultimodalConfigStore.h"

namespace talvenor {

// limit() reads m_providerStore, so that member must be declared, and thereby initialised, before
// m_lastLimit.
GlossaryEditor::GlossaryEditor(PromptStore &promptStore, MultimodalConfigStore &providerStore, QObject *parent)
    : QObject(parent)
    , m_promptStore(promptStore)
    , m_providerStore(providerStore)
    , m_lastLimit(limit())
    , m_lastTerms(promptStore.glossaryTermStrings())
{
    connect(&providerStore, &MultimodalConfigStore::configChanged, this, &GlossaryEditor::providerConfigChanged);
    connect(&promptStore, &PromptStore::configChanged, this, &GlossaryEditor::glossaryMayHaveChanged);
}

void GlossaryEditor::setInput(const QString &input)
{
    if (input == m_input)
        return;
    m_input = input;
    Q_EMIT inputChanged();
}

bool GlossaryEditor::canAdd() const
{
    return !m_input.trimmed().isEmpty();
}

bool GlossaryEditor::canExport() const
{
    return !m_promptStore.config().glossaryTerms.isEmpty();
}

void GlossaryEditor::addTerm()
{
    const auto outcome = m_promptStore.addGlossaryTerm(m_input, PromptStore::VocabularySync::start);
    // Only a refusal for room keeps the input, so the user can try again. A blank or duplicate
    // term is cleared like an accepted one.
    if (outcome == GlossaryCapacityPolicy::AdditionResult::overLimit) {
        setAdditionRejected(true);
        return;
    }
    setInput({});
    setAdditionRejected(false);
}

std::optional<GlossaryCapacityPolicy::Limit> GlossaryEditor::limit() const
{
    return GlossaryCapacityPolicy::limit(m_providerStore.effectiveConfig());
}

std::optional<QString> GlossaryEditor::statusMessage() const
{
    using Kind = GlossaryCapacityPolicy::Limit::Kind;
    const auto currentLimit = limit();
    // A refusal outranks the fill level, but shows only while the route has a limit.
    if (m_additionRejected && currentLimit) {
        if (currentLimit->kind == Kind::characters)
            return localizedString("glossary.add_character_limit");
        return localizedString("glossary.limit_reached_message_fmt").arg(currentLimit->value);
    }
    // For a terms limit the state is always normal, so the refusal above is its only message.
    switch (GlossaryCapacityPolicy::state(m_promptStore.glossaryTermStrings(), currentLimit)) {
    case GlossaryCapacityPolicy::CapacityState::approaching:
        return localizedString("glossary.capacity_approaching");
    case GlossaryCapacityPolicy::CapacityState::reached:
        return localizedString("glossary.capacity_reached");
    case GlossaryCapacityPolicy::CapacityState::exceeded:
        return localizedString("glossary.capacity_exceeded");
    case GlossaryCapacityPolicy::CapacityState::normal:
        break;
    }
    return std::nullopt;
}

void GlossaryEditor::setAdditionRejected(bool rejected)
{
    // Signals even when the flag stays the same, since an accepted term may have changed the fill
    // level.
    m_additionRejected = rejected;
    Q_EMIT statusChanged();
}

void GlossaryEditor::providerConfigChanged()
{
    const auto currentLimit = limit();
    if (currentLimit != m_lastLimit) {
        m_lastLimit = currentLimit;
        m_additionRejected = false;
    }
    // The fill level follows the limit even when the refusal stands.
    Q_EMIT statusChanged();
}

void GlossaryEditor::glossaryMayHaveChanged()
{
    // Compares the terms because the signal does not tell what changed; a change elsewhere in the
    // configuration leaves the refusal standing.
    const QStringList terms = m_promptStore.glossaryTermStrings();
    if (terms != m_lastTerms) {
        m_lastTerms = terms;
        m_additionRejected = false;
    }
    Q_EMIT statusChanged();
}

} // namespace talvenor
