#pragma once

#include "fakes/FakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

namespace talvenor::testing {

// DashScope's HTTP endpoints on 127.0.0.1: native recognition, which answers with queued
// replies (else the default transcript), and vocabulary customisation, which keeps the
// vocabularies it created and answers queries with a settable status. Queued actions take
// precedence over the built-in behaviour of either path. Header or body faults are recorded in
// violations().
class FakeDashScopeServer : public QObject {
    Q_OBJECT
public:
    // Makes a queued answer from the request it answers (one that repeats the key, say).
    using Responder = std::function<FakeHttpAction(const FakeHttpRequest &)>;

    explicit FakeDashScopeServer(QObject *parent = nullptr);

    bool start();
    QString baseUrl() const { return m_server.baseUrl(); }
    FakeHttpServer &server() { return m_server; }

    // Native recognition.
    void queueRecognitionAnswer(FakeHttpAction action) { queueRecognitionAnswer(answering(std::move(action))); }
    void queueRecognitionAnswer(Responder responder) { m_recognitionAnswers.append(std::move(responder)); }
    QList<QJsonObject> recognitionRequests() const;

    // Customisation.
    void queueCustomizationAnswer(FakeHttpAction action) { queueCustomizationAnswer(answering(std::move(action))); }
    void queueCustomizationAnswer(Responder responder) { m_customizationAnswers.append(std::move(responder)); }
    void setQueryStatus(QString status) { m_queryStatus = std::move(status); }
    // The "input" object of every customisation request, in order.
    const QList<QJsonObject> &customizationInputs() const { return m_customizationInputs; }
    QStringList customizationActions() const;
    // The terms of each vocabulary the fake holds, by id.
    const QMap<QString, QStringList> &vocabularies() const { return m_vocabularies; }

    QStringList violations() const { return m_server.violations(); }

private:
    static Responder answering(FakeHttpAction action)
    {
        return [action = std::move(action)](const FakeHttpRequest &) { return action; };
    }
    FakeHttpAction handle(const FakeHttpRequest &request);
    FakeHttpAction customize(const QJsonObject &input);
    void checkHeaders(const FakeHttpRequest &request, bool isRecognition);

    FakeHttpServer m_server;
    QList<Responder> m_recognitionAnswers;
    QList<Responder> m_customizationAnswers;
    QString m_queryStatus = QStringLiteral("OK");
    QList<QJsonObject> m_customizationInputs;
    QMap<QString, QStringList> m_vocabularies;
};

} // namespace talvenor::testing
