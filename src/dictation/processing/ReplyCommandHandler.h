#pragma once

#include "providers/ContextLevel.h"
#include "session/QueuedRecordingSession.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace talvenor {

class LiveTranscriptionDeliveryState;

// The reply command of one take, as its processing hands it over.
struct ReplyCommand {
    QString instruction;
    QString command;
    QString rawCommand;
    QueuedRecordingSession session;
    ContextLevel contextLevel = ContextLevel::realtime;
    QString systemPrompt;
};

// What carries out a spoken reply command for the processing of a take. Main thread.
class ReplyCommandHandler {
public:
    virtual ~ReplyCommandHandler() = default;

    // Takes the take's target and the result panel for the reply and drafts it once; returns once
    // that first draft ended, drafted or not. The take gets no delivery and no history row of its
    // own.
    virtual QCoro::Task<> begin(ReplyCommand command) = 0;
    // Takes out of the target what live typing wrote of the spoken command, before the reply
    // runs; false when that could not be done (live typing then writes nothing more there).
    virtual QCoro::Task<bool> removeLiveTypedCommand(std::shared_ptr<LiveTranscriptionDeliveryState> live) = 0;
};

} // namespace talvenor
