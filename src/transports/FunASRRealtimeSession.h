#pragma once

#include "transports/DashScopeEndpoint.h"
#include "transports/FunASRRequestProfile.h"
#include "transports/FunASRSentenceAccumulator.h"
#include "transports/RealtimeRecognition.h"

#include <QPointer>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>

class QWebSocket;

namespace talvenor {

class Clock;
class ClockTimer;

// A step of a realtime recognition, for whoever watches its progress.
struct FunASRSessionTrace {
    enum class Kind { audioSent, started, inputFinished, finished };

    Kind kind = Kind::started;
    qint64 samples = 0; // audioSent: the samples of the frame whose send completed

    friend bool operator==(const FunASRSessionTrace &, const FunASRSessionTrace &) = default;
};

// One realtime recognition over DashScope's duplex socket: opens the socket, starts the task,
// sends audio frames one at a time as blocks arrive (each only after the previous one has left
// the socket's buffer), ends the input once capture has finished, collects the final sentences
// and completes exactly once with the joined transcript or an error. The socket is always
// closed with code 1000 on completion.
//
// Watchdogs run on the given clock: 15 s from opening until "task-started", 30 s from the sent
// "finish-task" until "task-finished"; none while audio streams. More than 480 000 samples
// (30 s) waiting to be sent end the session. Nothing is retried; nothing is logged. Main thread.
class FunASRRealtimeSession final : public RealtimeRecognitionSession {
    Q_OBJECT
public:
    static constexpr qsizetype kBacklogLimitSamples = 480'000;
    static constexpr std::chrono::seconds kStartTimeout{15};
    static constexpr std::chrono::seconds kFinishTimeout{30};

    FunASRRealtimeSession(QString apiKey, FunASRRequestProfile profile, DashScopeEndpoint endpoint, Clock &clock,
                          QObject *parent = nullptr);
    // An unfinished session completes with a cancellation, so no waiter is left suspended.
    ~FunASRRealtimeSession() override;

    // The task id of every frame: the session's id in upper-case canonical form.
    QString taskId() const;
    const FunASRRequestProfile &profile() const { return m_profile; }

    void openSocket() override;
    void appendSamples(std::span<const float> samples) override;
    void finishCapture() override;
    QCoro::Task<TextResult> finalText() override;
    void finish(CloudRequestError error) override;
    // Completes with `result` unless already completed.
    void complete(TextResult result);

    bool isCompleted() const { return m_completion->result.has_value(); }
    qsizetype pendingSamples() const { return m_pendingSamples; }

Q_SIGNALS:
    void traced(const talvenor::FunASRSessionTrace &trace);

private:
    struct Completion {
        std::optional<TextResult> result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    enum class Sending { nothing, audio, finishTask };

    void onConnected();
    void onTextMessage(const QString &text);
    void onSocketError();
    void onDisconnected();
    void onBytesWritten();
    void handle(const FunASRServerEvent &event);

    void startPumpIfNeeded();
    void pumpNext();
    // Sends `frame` and waits for it to leave the socket's buffer.
    void send(const QByteArray &frame, bool isBinary, Sending what, qint64 samples);
    void onSendFlushed();

    void armWatchdog(std::chrono::seconds timeout);
    void releaseSocket();

    const QUuid m_id;
    const QString m_apiKey;
    const FunASRRequestProfile m_profile;
    const DashScopeEndpoint m_endpoint;
    Clock &m_clock;

    QPointer<QWebSocket> m_socket;
    std::unique_ptr<ClockTimer> m_watchdog;
    std::deque<QByteArray> m_pending;
    qsizetype m_pendingSamples = 0;
    bool m_isStarted = false;
    bool m_isCaptureFinished = false;
    bool m_isFinishSent = false;
    bool m_isPumping = false;
    Sending m_sending = Sending::nothing;
    qint64 m_sendingSamples = 0;
    FunASRSentenceAccumulator m_sentences;
    std::shared_ptr<Completion> m_completion = std::make_shared<Completion>();
};

} // namespace talvenor
