#pragma once

#include "session/QueuedRecordingSession.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One reply-assistant run started by a spoken reply command, while it holds the result panel
// and the insertion target.
struct ActiveReplyContext {
    QString command;    // the command as recognised
    QString rawCommand; // the transcript as spoken
    QString instruction;
    QueuedRecordingSession session;
    QString systemPrompt;
    std::optional<QString> suggestion;
    std::optional<QUuid> historyRecordingID;
};

} // namespace talvenor
