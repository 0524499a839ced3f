#pragma once

#include "platform/Clock.h"
#include "session/SessionTaskHandle.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class TextInserter;
class TextInsertionTarget;

// What live typing of one capture has recognised and typed into the field focused when the
// recording started, and whether that typing can still be trusted. Shared by the coordinator,
// the queued session and the tasks that feed and type it. Main thread only.
//
// The typing loop writes the not yet typed rest of `recognizedText` as soon as it exists and goes
// on at once after each successful write, so a burst of recognised text costs one write. It
// pauses only before retrying a write that may succeed later (100, 200, 400, 400 ms ...), and once
// `recoveryDeadline` has passed, or on any other failure, it stops for good and blocks the target.
class LiveTranscriptionDeliveryState final : public std::enable_shared_from_this<LiveTranscriptionDeliveryState> {
public:
    enum class InsertionState {
        none,        // nothing typed yet
        verified,    // the last write was read back and confirmed
        provisional, // the last write was accepted but could not be confirmed
    };

    static constexpr std::chrono::milliseconds kFirstRetryDelay{100};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{400};
    // After the capture stopped, a failing write is retried this long after the first failure.
    static constexpr std::chrono::milliseconds kRecoveryWindow{1000};

    LiveTranscriptionDeliveryState(std::shared_ptr<TextInsertionTarget> target, bool reduceMotion,
                                   bool characterByCharacterEnabled);
    ~LiveTranscriptionDeliveryState();
    LiveTranscriptionDeliveryState(const LiveTranscriptionDeliveryState &) = delete;
    LiveTranscriptionDeliveryState &operator=(const LiveTranscriptionDeliveryState &) = delete;

    const std::shared_ptr<TextInsertionTarget> target;
    QString deliveredText;  // what this state believes it typed into the target so far
    QString recognizedText; // everything recognised so far, or after processing the final text
    std::int64_t recognizedSamples = 0;
    // The typing loop (its run is the recovery task).
    const std::shared_ptr<SessionTaskHandle> recoveryTask = std::make_shared<SessionTaskHandle>();
    // After this, a retryable write is no longer retried.
    std::optional<MonotonicTime> recoveryDeadline;
    bool previewDismissed = false;
    // recognizedSamples as it was when deliveredText last caught up with recognizedText.
    std::int64_t committedSamples = 0;
    InsertionState insertionState = InsertionState::none;
    bool stopped = false;      // typing has ended for good
    bool uncertain = false;    // the write that stopped typing may have left text in the target
    bool writeBlocked = false; // nothing more may be written into this target (set with stopped)
    // The task that reads the segment stream into recognizedText.
    const std::shared_ptr<SessionTaskHandle> deliveryTask = std::make_shared<SessionTaskHandle>();
    bool captureFinished = false;
    const bool reduceMotion;
    const bool characterByCharacterEnabled; // one Character per write instead of the whole rest

    // Starts the typing loop unless one runs or typing has stopped. `onRetry` follows every
    // failed write, `onIdle` the moment everything is typed. The loop holds this state weakly;
    // `inserter` and `clock` must outlive it.
    void startDelivery(TextInserter &inserter, Clock &clock, std::function<void()> onRetry,
                       std::function<void()> onIdle);
    // Ends typing for good and blocks the target, as a newer recording does to older ones.
    void stopAndBlock();

    // Adds a recognised segment's text: trimmed, ignored when empty, and separated by one space
    // when an ASCII text is followed by ASCII that is not punctuation (Latin words), else joined
    // directly (Chinese, or a segment that starts with punctuation).
    static QString joinRecognized(const QString &recognized, const QString &segmentText);
    // The Characters (grapheme clusters) of `text` after its first `count`.
    static QString dropCharacters(const QString &text, qsizetype count);
    static qsizetype characterCount(const QString &text);

private:
    static QCoro::Task<> runTypingLoop(std::weak_ptr<LiveTranscriptionDeliveryState> weakState,
                                       std::shared_ptr<SessionTaskHandle> task, TextInserter &inserter, Clock &clock,
                                       std::function<void()> onRetry, std::function<void()> onIdle);
};

} // namespace talvenor
