#pragma once

#include "dictation/ReplyCommandHandler.h"
#include "dictation/ReplyDraftRun.h"
#include "insertion/TextResultAction.h"
#include "segmentation/ScheduledPostprocessRequest.h"
#include "session/ActiveReplyContext.h"
#include "session/QueuedRecordingSession.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class CapsulePresenter;
class CancellationFlag;
class HistoryStore;
class LiveTranscriptionDeliveryState;
class ResultPresenter;
class TextDeliveryService;

// The spoken reply command carried out: the conversation window of the take's target becomes
// the reply target, the result panel shows the reply while its draft is requested (read from
// the window's accessible text, or from a picture of the window), the draft is shown and kept in
// history, and the panel's close and retry act on it. A take with a segmentation session has
// its draft request queued beside its segments and retried on rate limits; any other is sent at
// once. Every outcome is dropped when the reply it belongs to is no longer the one shown. Main
// thread; the collaborators outlive it.
class ReplyAssistant final : public QObject, public ReplyCommandHandler {
    Q_OBJECT
public:
    // What the program lends the reply assistant beyond the dictation's own parts.
    struct Services {
        const ReplyAccessibilityContextReader &reader;
        const ReplyWindowCaptureService &capture;
        // One draft request, sent as it is.
        ReplyDraftRun::DraftRequest draft;
        // Where the draft of a take with a segmentation session queues: beside that session's
        // segments; none for a take without one (or whose session is gone), whose draft is sent
        // at once.
        std::function<std::optional<PostprocessScheduling>(const QUuid &accelerationID)> scheduling;
        // Seconds since boot, for the latency of the context lines.
        std::function<double()> uptimeSeconds;
        // Opens the system's page for the screen-capture permission; false when there is none.
        // Empty where no such permission exists: a retry then always drafts again.
        std::function<bool()> openScreenCaptureSettings = {};
    };

    struct Dependencies {
        Services services;
        // The result panel the reply is shown on, with the text results it holds.
        ResultPresenter &presenter;
        CapsulePresenter &capsule;
        TextDeliveryService &delivery;
        HistoryStore &history;
        std::function<void(const QString &)> log;
    };

    explicit ReplyAssistant(Dependencies dependencies, QObject *parent = nullptr);
    ~ReplyAssistant() override;

    // Takes the reply target and the panel, then runs the first draft; returns once it ended,
    // drafted or not.
    QCoro::Task<> begin(ReplyCommand request) override;
    // One draft for the reply shown now.
    QCoro::Task<> run();
    // The panel's close (it has dismissed itself already).
    void close();
    // The panel's retry: another draft for the same reply.
    QCoro::Task<> retry();

    QCoro::Task<bool> removeLiveTypedCommand(std::shared_ptr<LiveTranscriptionDeliveryState> live) override;

    // The history labels of a reply row.
    static QString speechModelLabel(const MultimodalConfig &configuration);
    static QString languageModelLabel(const MultimodalConfig &configuration, const QString &contextSource);

Q_SIGNALS:
    // The reply's presentation ended at the user's close: idle, then the queue or the next result.
    void presentationEnded();

private:
    void presentReplyPanel();
    QCoro::Task<> completeDraft(ActiveReplyContext runContext, bool isRepeat, QString draft, QString contextSource,
                                MultimodalConfig configuration);
    QCoro::Task<std::optional<QUuid>> saveToHistory(const ActiveReplyContext &context, const QString &draft,
                                                    const QString &contextSource,
                                                    const MultimodalConfig &configuration);
    bool isCurrent(const QUuid &sessionID) const;
    TextResultAction writebackAvailability() const;

    Dependencies m_dependencies;
    // Cancelled when the reply it was made for stops being shown: a draft still requested for it
    // is not wanted any more.
    std::shared_ptr<CancellationFlag> m_cancellation;
};

} // namespace talvenor
