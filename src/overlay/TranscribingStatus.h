#pragma once

#include "session/QualityWaitStage.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// What the transcribing capsule says on its one line: the recording's length, the pipeline
// step it waits for, a rotating waiting message while a language model works, or, while the
// pointer rests on the capsule, the offer to cancel. The first
// dictation to report a wait after a reset owns the line until the next reset. Main thread only.
class TranscribingStatus {
public:
    // A new transcribing capsule for a recording of `durationSeconds`; any wait, message and
    // the hover are dropped.
    void begin(double durationSeconds);
    // A finished line shown in place of the recording's length (none for the length).
    void setMessage(std::optional<QString> message) { m_message = std::move(message); }
    // Takes the stage and the message key of `sessionID` unless another dictation owns the
    // line; returns whether what is shown changed.
    bool updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                           std::optional<QString> messageKey);
    // Forgets the owner, the stage and the message.
    void stopQualityWait();
    // The pointer entered or left the capsule; returns whether that changed anything.
    bool setHovering(bool hovering);
    bool isHovering() const { return m_isHovering; }

    std::optional<QualityWaitStage> stage() const { return m_stage; }
    std::optional<QString> messageKey() const { return m_messageKey; }

    // The line in the interface language, the first that applies: the offer to cancel while
    // hovered, the waiting message, the stage's text, the message, the recording's length.
    QString text() const;

    // The text key of the stage's waiting text.
    static QString stageMessageKey(QualityWaitStage stage);
    // The recording's length as the capsule writes it; empty for a length no clock can give.
    static QString formattedDuration(double durationSeconds);

private:
    double m_durationSeconds = 0;
    bool m_isHovering = false;
    std::optional<QUuid> m_sessionID;
    std::optional<QualityWaitStage> m_stage;
    std::optional<QString> m_messageKey;
    std::optional<QString> m_message;
};

} // namespace talvenor
