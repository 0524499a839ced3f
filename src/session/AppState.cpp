/*
 * Writes a state as a short name for the log. A shown result adds the length of its text: "abc"
 * gives showingResult(length=3).
 */
#include "session/AppState.h"

namespace talvenor {

QString AppState::logDescription() const
{
    switch (kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::transcribing:
        return QStringLiteral("transcribing");
    case Kind::inserting:
        return QStringLiteral("inserting");
    case Kind::showingResult:
        return QStringLiteral("showingResult(length=%1)").arg(resultText.size());
    }
    return {};
}

} // namespace talvenor
