#pragma once

#include "fakes/FakeHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace talvenor::testing {

// One scripted answer of a fake provider.
struct FakeProviderAnswer {
    enum class Fault {
        none,             // every piece, then the provider's normal end
        dropMidStream,    // the head and the first `dropAfterPieces` pieces, then the connection closes
        hold,             // no answer at all (the client's time-out must end it)
        refuse,           // close the connection without an answer (the network library may resend once)
        status,           // `statusCode` with `headers` and `body`
        doneInMiddle,     // pieces[0], "[DONE]", then the other pieces
        invalidJsonLines, // a line that is not JSON and a line of invalid UTF-8 between the pieces
    };

    Fault fault = Fault::none;
    QStringList pieces;
    int dropAfterPieces = 0;
    int statusCode = 200;
    HeaderList headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // before a normal answer: a provider slow to think

    static FakeProviderAnswer text(QStringList pieces) { return of(Fault::none, std::move(pieces)); }
    static FakeProviderAnswer delayedText(QStringList pieces, std::chrono::milliseconds delay)
    {
        FakeProviderAnswer answer = text(std::move(pieces));
        answer.delay = delay;
        return answer;
    }
    static FakeProviderAnswer failing(int statusCode, QByteArray body, HeaderList headers = {})
    {
        return {Fault::status, {}, 0, statusCode, std::move(headers), std::move(body)};
    }
    static FakeProviderAnswer dropping(QStringList pieces, int dropAfterPieces)
    {
        FakeProviderAnswer answer = of(Fault::dropMidStream, std::move(pieces));
        answer.dropAfterPieces = dropAfterPieces;
        return answer;
    }
    static FakeProviderAnswer of(Fault fault, QStringList pieces = {})
    {
        FakeProviderAnswer answer;
        answer.fault = fault;
        answer.pieces = std::move(pieces);
        return answer;
    }
};

// Shared by the fake Gemini and OpenAI-compatible servers: scripted answers taken in order (the
// default answer when none is queued), the request bodies as parsed JSON, and the samples of
// every WAV upload, decoded, so a test can check that the audio arrived intact.
class FakeProviderServer : public QObject {
    Q_OBJECT
public:
    explicit FakeProviderServer(QObject *parent = nullptr);

    bool start();
    FakeHttpServer &server() { return m_server; }
    QString baseUrl() const { return m_server.baseUrl(); }

    void queueAnswer(FakeProviderAnswer answer) { m_answers.append(std::move(answer)); }
    void setDefaultAnswer(FakeProviderAnswer answer) { m_defaultAnswer = std::move(answer); }
    void releaseHeld() { m_server.releaseHeld(); }

    const QList<FakeHttpRequest> &requests() const { return m_server.requests(); }
    QJsonObject requestJson(int index) const;
    // The 16-bit samples of each uploaded WAV, in arrival order.
    const QList<std::vector<qint16>> &receivedSamples() const { return m_samples; }
    QStringList violations() const { return m_server.violations(); }

    // The samples of a 16-bit mono PCM WAV; nothing when it is not one.
    static std::optional<std::vector<qint16>> wavSamples(const QByteArray &wav, int *sampleRate = nullptr);
    // An address on 127.0.0.1 where nothing listens.
    static QString refusedBaseUrl();

protected:
    // The provider's part: check the request, find its audio, frame pieces.
    virtual bool isStreamRequest(const FakeHttpRequest &request) const = 0;
    virtual QString checkRequest(const FakeHttpRequest &request, const QJsonObject &body) const = 0;
    virtual std::optional<QByteArray> audioBase64(const QJsonObject &body) const = 0;
    virtual QByteArray streamLine(const QString &piece) const = 0;
    virtual QByteArray streamEnd() const = 0;
    virtual QByteArray oneShotBody(const QString &text) const = 0;

private:
    FakeHttpAction handle(const FakeHttpRequest &request);
    FakeHttpResponse streamResponse(const QByteArray &body) const;

    FakeHttpServer m_server;
    QList<FakeProviderAnswer> m_answers;
    FakeProviderAnswer m_defaultAnswer = FakeProviderAnswer::text({QStringLiteral("hello")});
    QList<std::vector<qint16>> m_samples;
};

// Gemini: "…/models/<model>:streamGenerateContent?key=…&alt=sse" (server-sent events) and
// "…/models/<model>:generateContent?key=…". A request without a key is a violation.
class FakeGeminiServer : public FakeProviderServer {
    Q_OBJECT
public:
    using FakeProviderServer::FakeProviderServer;

    // A streamed line whose first candidate carries `parts` (text, thought) pairs.
    static QByteArray candidateJson(const QList<QPair<QString, bool>> &parts);

protected:
    bool isStreamRequest(const FakeHttpRequest &request) const override;
    QString checkRequest(const FakeHttpRequest &request, const QJsonObject &body) const override;
    std::optional<QByteArray> audioBase64(const QJsonObject &body) const override;
    QByteArray streamLine(const QString &piece) const override;
    QByteArray streamEnd() const override { return {}; }
    QByteArray oneShotBody(const QString &text) const override;
};

// An OpenAI-compatible endpoint: "…/chat/completions", streamed ("stream": true, ending with
// "data: [DONE]") or not. A request without a bearer token is a violation.
class FakeOpenAICompatibleServer : public FakeProviderServer {
    Q_OBJECT
public:
    using FakeProviderServer::FakeProviderServer;

protected:
    bool isStreamRequest(const FakeHttpRequest &request) const override;
    QString checkRequest(const FakeHttpRequest &request, const QJsonObject &body) const override;
    std::optional<QByteArray> audioBase64(const QJsonObject &body) const override;
    QByteArray streamLine(const QString &piece) const override;
    QByteArray streamEnd() const override { return "data: [DONE]\n\n"; }
    QByteArray oneShotBody(const QString &text) const override;
};

} // namespace talvenor::testing
