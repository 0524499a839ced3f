#pragma once

#include "prompts/GlossaryCapacityPolicy.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace talvenor {

class MultimodalConfigStore;
class PromptStore;

// What the glossary screen keeps between keystrokes: the add field's text and whether the last
// addition was refused for lack of room, with the message the screen shows under the field. The
// refusal is forgotten when the speech route's limit changes or the glossary changes, from this
// screen or any other. Main thread.
class GlossaryEditor : public QObject {
    Q_OBJECT
public:
    GlossaryEditor(PromptStore &promptStore, MultimodalConfigStore &providerStore, QObject *parent = nullptr);

    const QString &input() const { return m_input; }
    void setInput(const QString &input);
    bool additionRejected() const { return m_additionRejected; }
    // Blank input (white space and line breaks only) cannot be added.
    bool canAdd() const;
    bool canExport() const;

    // Hands the field's text to the store (which trims it) and asks the cloud vocabulary to
    // follow. Refused for room: the text stays and the refusal shows; otherwise, a duplicate
    // included, the field empties.
    void addTerm();

    // The refusal first, then the fill level of a character-limited glossary; none otherwise.
    std::optional<QString> statusMessage() const;
    std::optional<GlossaryCapacityPolicy::Limit> limit() const;

Q_SIGNALS:
    void inputChanged();
    void statusChanged();

private:
    void setAdditionRejected(bool rejected);
    void providerConfigChanged();
    void glossaryMayHaveChanged();

    PromptStore &m_promptStore;
    MultimodalConfigStore &m_providerStore;
    QString m_input;
    bool m_additionRejected = false;
    std::optional<GlossaryCapacityPolicy::Limit> m_lastLimit;
    QStringList m_lastTerms;
};

} // namespace talvenor
