#pragma once

#include "transports/FunASRAudioBridge.h"
#include "transports/RealtimeRecognition.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace talvenor {

struct FunASRFinalSentence;

// Recognises one practice take while the user speaks: captured blocks stream into a realtime
// session, each finished sentence updates the live transcript, and the session's final text
// becomes the take's transcript, so no further speech request is needed. Once stopped or once
// its final text was taken it never reports again.
// Main thread, except audioBridge()->append().
class OnboardingPracticeRecognition : public QObject {
    Q_OBJECT
public:
    OnboardingPracticeRecognition(std::unique_ptr<RealtimeRecognitionSession> session,
                                  std::function<void(const QString &transcript)> onTranscript,
                                  std::function<void(const CloudRequestError &error)> onFailure,
                                  QObject *parent = nullptr);
    ~OnboardingPracticeRecognition() override;

    // Opens the session; a second call does nothing.
    void start();
    // Where the capture thread hands its blocks.
    const std::shared_ptr<FunASRAudioBridge> &audioBridge() const { return m_audioBridge; }
    // Ends the audio and waits for the final text; RequestCancelled when the recognition never
    // started, is over, or was stopped while waiting.
    QCoro::Task<TextResult> awaitTranscript();
    void stop();

    bool isActive() const { return m_isActive; }

Q_SIGNALS:
    void finalTextArrived();

private:
    void handleSentence(const FunASRFinalSentence &sentence);
    static QCoro::Task<> watchFinalText(QPointer<OnboardingPracticeRecognition> self, RealtimeRecognitionSession *session);

    std::unique_ptr<RealtimeRecognitionSession> m_session;
    std::function<void(const QString &)> m_onTranscript;
    std::function<void(const CloudRequestError &)> m_onFailure;
    std::shared_ptr<FunASRAudioBridge> m_audioBridge;
    std::map<qint64, QString> m_sentences;
    std::optional<TextResult> m_finalText;
    bool m_hasStarted = false;
    bool m_isActive = false;
    QMetaObject::Connection m_sentenceConnection;
};

} // namespace talvenor
