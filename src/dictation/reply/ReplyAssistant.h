#pragma once

#include "dictation/processing/ReplyCommandHandler.h"
#include "dictation/reply/ReplyDraftRun.h"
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

class CancellationFlag;
class HistoryStore;
class LiveTranscriptionDeliveryState;
class ResultPresenter;
class TextDeliveryService;

// The spoken reply command carried out: the conversation window of the take's target becomes
// the reply target, its draft is requested (read from the window's accessible text, or from a
// picture of the window) and kept in history, and the panel's retry asks for another. What
// becomes of the reply is reported by signals, which the dictation connects to the result
// presenter that shows it. A take with a segmentation session has its draft request queued
// beside its segments and retried on rate limits; any other is sent at once. Every outcome is
// dropped when the reply it belongs to is no longer the one shown. Main thread; the
// collaborators outlive it.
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
        // What the result panel shows: whether an outcome still belongs to the reply shown.
        const ResultPresenter &presenter;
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
    // The panel's retry: another draft for the same reply (or, after a picture refused for want
    // of the screen permission, that permission's settings).
    QCoro::Task<> retry();
    // The reply stopped being shown (closed, written back, or the queue cancelled): a draft
    // still requested for it is not wanted any more.
    void dropPendingDraft();

    QCoro::Task<bool> removeLiveTypedCommand(std::shared_ptr<LiveTranscriptionDeliveryState> live) override;

    // The history labels of a reply row.
    static QString speechModelLabel(const MultimodalConfig &configuration);
    static QString languageModelLabel(const MultimodalConfig &configuration, const QString &contextSource);

Q_SIGNALS:
    // The take's reply command took the insertion target, and the reply waits for its draft:
    // for `context`, or for none when the target's conversation could not be read (a failure
    // follows at once). `targetAppName` is the application replied to, `action` what applying
    // the draft would do.
    void replyStarted(const std::optional<talvenor::ActiveReplyContext> &context,
                      const std::optional<QString> &targetAppName, talvenor::TextResultAction action);
    // Another draft is requested for the reply shown.
    void draftRequested();
    // The reply of `context` has its draft (its suggestion); applying it does `action`.
    void draftWritten(const talvenor::ActiveReplyContext &context, talvenor::TextResultAction action);
    // The reply shown got no draft, for the reason given.
    void draftFailed(const QString &message);
    // The reply of the take `sessionID` was kept in history as `rowID` (none: it could not be).
    void draftSaved(const QUuid &sessionID, const std::optional<QUuid> &rowID);

private:
    QCoro::Task<> completeDraft(ActiveReplyContext runContext, bool isRepeat, QString draft, QString contextSource,
                                MultimodalConfig configuration);
    QCoro::Task<std::optional<QUuid>> saveToHistory(const ActiveReplyContext &context, const QString &draft,
                                                    const QString &contextSource,
                                                    const MultimodalConfig &configuration);
    bool isCurrent(const QUuid &sessionID) const;
    TextResultAction writebackAvailability(const std::optional<ActiveReplyContext> &reply) const;

    Dependencies m_dependencies;
    // Cancelled when the reply it was made for stops being shown: a draft still requested for it
    // is not wanted any more.
    std::shared_ptr<CancellationFlag> m_cancellation;
    // The latest draft of the reply shown failed because the picture of its window was refused
    // for want of the screen permission: a retry opens that permission's settings instead.
    bool m_isScreenPermissionDenied = false;
};

} // namespace talvenor
