/*
 * Recovers the provider configuration behind a session's base-class pointer; a null pointer or
 * another derived type yields one with the transcription route disabled.
 */
#include "dictation/take/SessionModelConfiguration.h"

#include "session/QueuedRecordingSession.h"

namespace talvenor {

MultimodalConfig SessionModelConfiguration::of(const QueuedRecordingSession &session)
{
    if (const auto *captured = dynamic_cast<const SessionModelConfiguration *>(session.modelConfiguration.get()))
        return captured->configuration();
    MultimodalConfig none;
    none.transcriptionRoute = TranscriptionRoute::disabled;
    return none;
}

} // namespace talvenor
