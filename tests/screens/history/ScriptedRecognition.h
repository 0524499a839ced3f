#pragma once

#include "screens/history/HistoryRetrySession.h"
#include "transports/RequestContext.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QObject>

namespace talvenor::testing {

// A retry's recognition whose answer the test hands over when it chooses. Like a service that
// answers late, it does not end when its run is cancelled; whatever still waits when it goes is
// answered with nothing, so no run is left suspended.
class ScriptedRecognition : public QObject {
    Q_OBJECT
public:
    ~ScriptedRecognition() override
    {
        if (waiting > 0)
            answerWith(std::nullopt);
    }

    HistoryRetrySession::Operation operation()
    {
        return [this](std::shared_ptr<CancellationFlag> cancellation)
                   -> QCoro::Task<std::optional<HistoryRetryCandidate>> {
            ++started;
            ++waiting;
            lastCancellation = cancellation;
            co_await qCoro(this, &ScriptedRecognition::answered);
            --waiting;
            co_return answer;
        };
    }

    void answerWith(std::optional<HistoryRetryCandidate> next)
    {
        answer = std::move(next);
        Q_EMIT answered();
        // The waiting run resumes from the event loop.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    int started = 0;
    int waiting = 0; // runs not answered yet
    std::shared_ptr<CancellationFlag> lastCancellation;
    std::optional<HistoryRetryCandidate> answer;

Q_SIGNALS:
    void answered();
};

inline HistoryRetryCandidate candidateWith(const QString &text)
{
    HistoryRetryCandidate candidate;
    candidate.text = text;
    candidate.modelName = QStringLiteral("model-x");
    candidate.processingMode = QStringLiteral("plainMultimodal");
    return candidate;
}

} // namespace talvenor::testing
