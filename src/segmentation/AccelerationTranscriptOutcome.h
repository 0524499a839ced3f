#pragma once

#include "transports/CloudRequestError.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace talvenor {

// The final result of a segmented recording: its transcript, or no speech at all.
struct AccelerationTranscriptOutcome {
    enum class Kind { text, noSpeech };

    Kind kind = Kind::noSpeech;
    QString text; // text only

    static AccelerationTranscriptOutcome noSpeech() { return {}; }
    // No speech when `text` is blank; otherwise the text as given, untrimmed.
    static AccelerationTranscriptOutcome fromText(const QString &text);

    friend bool operator==(const AccelerationTranscriptOutcome &, const AccelerationTranscriptOutcome &) = default;
};

using AccelerationTranscriptResult = std::variant<AccelerationTranscriptOutcome, CloudRequestError>;

namespace accelerationTranscript {

// `base` followed by `piece` trimmed, with one space between them only where two ASCII words
// meet (base ends in ASCII, piece starts with ASCII that is not punctuation). A blank piece
// leaves base as it is; base itself is never trimmed.
QString joined(const QString &piece, const QString &base);
// The texts joined one after the other, from the empty text.
QString joined(const QStringList &pieces);

} // namespace accelerationTranscript
} // namespace talvenor
