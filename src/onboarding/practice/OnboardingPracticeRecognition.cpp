/*
 * Connects captured audio to a realtime session and turns its sentences and final text into
 * callbacks and an awaited result. start opens the session and launches watchFinalText, which
 * stores the outcome and emits finalTextArrived; awaitTranscript waits for that signal. m_isActive
 * gates all reporting: start sets it, and taking the final text or calling stop clears it for
 * good.
 */
#include "onboarding/practice/OnboardingPracticeRecognition.h"

#include "transports/FunASRProtocol.h"
#include "transports/FunASRSentenceAccumulator.h"

#include <QCoro/QCoroSignal>

namespace talvenor {

OnboardingPracticeRecognition::OnboardingPracticeRecognition(std::unique_ptr<RealtimeRecognitionSession> session,
                                                             std::function<void(const QString &)> onTranscript,
                                                             std::function<void(const CloudRequestError &)> onFailure,
                                                             QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_onTranscript(std::move(onTranscript))
    , m_onFailure(std::move(onFailure))
{
    // The bridge is shared and can outlive this object, so its callbacks hold a guarded pointer
    // and also check that the recognition is still active.
    QPointer<OnboardingPracticeRecognition> self(this);
    m_audioBridge = FunASRAudioBridge::create(
        [self](const FunASRAudioBridge::Block &block) {
            if (self && self->m_isActive)
                self->m_session->appendSamples(block);
        },
        [self] {
            if (self && self->m_isActive)
                self->m_session->finishCapture();
        });
}

OnboardingPracticeRecognition::~OnboardingPracticeRecognition()
{
    if (m_isActive)
        stop();
    // The final-text wait may still be resuming inside the session.
    m_session.release()->deleteLater();
}

void OnboardingPracticeRecognition::start()
{
    if (m_hasStarted)
        return;
    m_hasStarted = true;
    m_isActive = true;
    m_sentenceConnection = connect(m_session.get(), &RealtimeRecognitionSession::sentenceAccepted, this,
                                   &OnboardingPracticeRecognition::handleSentence);
    m_session->openSocket();
    // The watcher gets the session as a plain pointer because it may resume after this object is
    // gone; the destructor therefore defers the session's deletion.
    watchFinalText(this, m_session.get());
}

QCoro::Task<> OnboardingPracticeRecognition::watchFinalText(QPointer<OnboardingPracticeRecognition> self,
                                                            RealtimeRecognitionSession *session)
{
    TextResult result = co_await session->finalText();
    if (!self)
        co_return;
    if (const auto *error = std::get_if<CloudRequestError>(&result); error && self->m_isActive && self->m_onFailure) {
        // A copy: the handler may end the take and release this recognition.
        const auto onFailure = self->m_onFailure;
        onFailure(*error);
    }
    // Checked a second time because the failure handler may have destroyed the recognition.
    if (!self)
        co_return;
    self->m_finalText = std::move(result);
    Q_EMIT self->finalTextArrived();
}

void OnboardingPracticeRecognition::handleSentence(const FunASRFinalSentence &sentence)
{
    // The first text for a sentence ID stands, and a repeat is dropped. The map keeps sentences
    // ordered by ID, so one that arrives late is still joined in its place.
    if (!m_isActive || m_sentences.contains(sentence.id))
        return;
    m_sentences.emplace(sentence.id, sentence.text);
    m_onTranscript(joinTranscriptPieces(m_sentences));
}

QCoro::Task<TextResult> OnboardingPracticeRecognition::awaitTranscript()
{
    if (!m_isActive)
        co_return CloudRequestError{RequestCancelled{}};
    QPointer<OnboardingPracticeRecognition> self(this);
    m_audioBridge->takeSamples();
    // The final text may have arrived before the call, and its signal would not come again, so
    // waiting is skipped then.
    if (!m_finalText)
        co_await qCoro(this, &OnboardingPracticeRecognition::finalTextArrived);
    if (!self || !self->m_isActive)
        co_return CloudRequestError{RequestCancelled{}};
    // Turned inactive before the last report, so a later stop or sentence cannot add to a
    // transcript already taken.
    m_isActive = false;
    disconnect(m_sentenceConnection);
    const TextResult result = *m_finalText;
    if (const auto *text = std::get_if<QString>(&result))
        m_onTranscript(*text);
    co_return result;
}

void OnboardingPracticeRecognition::stop()
{
    const bool wasActive = m_isActive;
    // Cleared before the session is finished, so the cancellation is not passed to m_onFailure as
    // a failed take.
    m_isActive = false;
    disconnect(m_sentenceConnection);
    if (wasActive || !m_finalText)
        m_session->finish(CloudRequestError{RequestCancelled{}});
    m_audioBridge->takeSamples();
    // A waiter resumes and finds the recognition inactive.
    if (!m_finalText) {
        m_finalText = CloudRequestError{RequestCancelled{}};
        Q_EMIT finalTextArrived();
    }
}

} // namespace talvenor
