#pragma once

#include "dictation/processing/FinalDeliveryOutcome.h"
#include "platform/Clock.h"
#include "session/QueuedRecordingSession.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace talvenor {

class DictationRun;
class LiveTranscriptionDeliveryState;
class TextInserter;
class TextInsertionTarget;

// Writes a processed session's final text into the field captured when its recording started,
// reconciled with what live typing already put there: it replaces the live text, keeps it when
// an unconfirmed live text already equals the final one, refuses a field live typing gave up on,
// or, when nothing was typed live, types the final text through the live-typing loop (retrying a
// retryable write for at most 1 s). Main thread only.
class FinalTextDelivery {
public:
    struct Dependencies {
        TextInserter &inserter;
        Clock &clock;
        // The system's reduce-motion setting, for the typing of the final text.
        std::function<bool()> isReduceMotionEnabled = [] { return false; };
        std::function<void(const QString &)> log = [](const QString &) {};
    };

    explicit FinalTextDelivery(Dependencies dependencies);

    // `noWritableTarget`: the session has no target, goes to the result panel, or its target has
    // no focused element. `failed`: the speech request failed; the text is then not written. The
    // inserting stage is reported through `run` (may be null).
    QCoro::Task<FinalDeliveryOutcome> deliverFinalText(QString text, QueuedRecordingSession session,
                                                       bool noWritableTarget, bool failed, QPointer<DictationRun> run);

    static QString insertionLine(const QString &text, bool replacesLive, InsertionResult result);

private:
    // A `provisional` write once the field has settled: `verified` when it holds exactly the
    // typed text, else still `provisional`. Any other result as it is.
    QCoro::Task<InsertionResult> settled(InsertionResult result, std::shared_ptr<TextInsertionTarget> target);
    // Replaces the live text with `text`, writing only the range where the two differ. Live text
    // still only predicted is settled first; where the field does not come to hold it, nothing
    // is written (`provisional`).
    QCoro::Task<InsertionResult> replaceLiveText(QString text, LiveTranscriptionDeliveryState &live);
    QCoro::Task<InsertionResult> typeThroughLiveLoop(const QString &text, const QueuedRecordingSession &session,
                                                     bool &typedSomething);

    Dependencies m_dependencies;
};

} // namespace talvenor
