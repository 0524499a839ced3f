#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// The state of a target's latest write.
enum class TextWriteState {
    idle,           // no write yet
    inFlight,       // a write is being performed
    verified,       // the last write read back as expected
    provisional,    // keyboard events were sent and a continuity lease predicts the text
    completeEvents, // keyboard events were fully sent but never read back
    uncertain,      // the last write may have changed the field, and how is not confirmed
};

// The case name used in log lines, and back.
QString textWriteStateName(TextWriteState state);
std::optional<TextWriteState> textWriteStateFromName(const QString &name);

// How an Accessibility write ended.
enum class TextAXWriteResult {
    accepted,    // the element took the write
    unsupported, // the element does not take this kind of write; nothing changed
    uncertain,   // the write failed in a way that may or may not have changed the field
};

// How far the posting of synthetic keyboard events got.
enum class TextEventWriteResult {
    notSent, // no event was posted
    sent,    // every event was posted
    partial, // some but not all events were posted
};

// The case names used in log lines.
QString textAXWriteResultName(TextAXWriteResult result);
QString textEventWriteResultName(TextEventWriteResult result);

} // namespace talvenor
