#pragma once

#include "insertion/ReplyTargetSnapshot.h"
#include "session/QueuedRecordingSession.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One reply-assistant run started by a spoken reply command, while it holds the result panel
// and the insertion target.
struct ActiveReplyContext {
    // The conversation and its composer as they were when the reply was asked for.
    ReplyTargetSnapshot target;
    QString command;    // the command as recognised
    QString rawCommand; // the transcript as spoken
    QString instruction;
    QueuedRecordingSession session;
    QString systemPrompt;
    int contextLevel = 0; // raw value of the context level the reply's history row records
    std::optional<QString> suggestion;
    std::optional<QUuid> historyRecordingID;
};

} // namespace talvenor
