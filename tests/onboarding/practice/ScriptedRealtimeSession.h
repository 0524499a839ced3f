/*
 * Lets a test play the part of a live recognition session: incoming calls go into a shared log,
 * and complete() supplies the result that finalText() waits for.
 */
#pragma once

#include "transports/FunASRProtocol.h"
#include "transports/RealtimeRecognition.h"

#include <QCoro/QCoroSignal>

#include <memory>
#include <optional>

namespace talvenor::testing {

// A realtime session the test scripts: it records what it was fed and ends when told.
class ScriptedRealtimeSession final : public RealtimeRecognitionSession {
public:
    // Shared ownership lets a test read it after the session is gone.
    struct Log {
        bool opened = false;
        std::size_t samples = 0;
        int captureFinishes = 0;
        bool finishedWithError = false;
    };
    explicit ScriptedRealtimeSession(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
    }

    void openSocket() override { m_log->opened = true; }
    void appendSamples(std::span<const float> samples) override { m_log->samples += samples.size(); }
    void finishCapture() override { ++m_log->captureFinishes; }
    QCoro::Task<TextResult> finalText() override
    {
        // A result may already be there; awaiting a signal that has already fired would hang.
        if (!m_result)
            co_await qCoro(this, &RealtimeRecognitionSession::completed);
        co_return *m_result;
    }
    void finish(CloudRequestError error) override
    {
        m_log->finishedWithError = true;
        complete(std::move(error));
    }

    void sentence(qint64 id, const QString &text) { Q_EMIT sentenceAccepted(FunASRFinalSentence{id, text, 0}); }
    void complete(TextResult result)
    {
        // The first result wins, even over a later finish().
        if (m_result)
            return;
        // Stored before the signal, because the resumed coroutine reads it.
        m_result = std::move(result);
        Q_EMIT completed();
    }

private:
    std::shared_ptr<Log> m_log;
    std::optional<TextResult> m_result;
};

} // namespace talvenor::testing
