#pragma once

#include "fakes/FakeHttpServer.h"

#include <QSet>

#include <chrono>

#include <functional>
#include <optional>

namespace talvenor::testing {

// The managed backend as far as the client can tell: it checks every request's signing headers
// and signature against the public key it was given, rejects replayed nonces, bad digests and
// bad signatures with the backend's error body, and answers "/v1/entitlement" from a script.
// Protocol faults of the client (a missing or misordered header, a wrong method or path) are
// recorded in violations(); rejections are recorded per request.
class FakeManagedBackend : public QObject {
    Q_OBJECT
public:
    struct Answer {
        enum class Fault {
            none,
            dropConnection, // close the connection without an answer
            hold,           // answer only when releaseHeld() is called
        };

        int statusCode = 200;
        QByteArray body;
        Fault fault = Fault::none;
        HeaderList headers = {}; // besides Content-Type (e.g. Retry-After)
        std::chrono::milliseconds delay{0}; // a backend far away or slow to think
    };

    struct Received {
        FakeHttpRequest request;
        QByteArray canonicalText; // as the server rebuilt it
        QString rejection;        // the error code it answered with; empty when accepted
    };

    using Route = std::function<Answer(const FakeHttpRequest &)>;

    explicit FakeManagedBackend(QObject *parent = nullptr);

    bool start();
    QString baseUrl() const; // the server's address plus the path prefix
    FakeHttpServer &server() { return m_server; }

    // The SubjectPublicKeyInfo DER of the installation's signing key. Without one, every
    // signature is rejected.
    void setPublicKey(QByteArray publicKeyDer) { m_publicKeyDer = std::move(publicKeyDer); }
    // When set, a request without this installation id is rejected.
    void setExpectedInstallationId(std::optional<QString> installationId) { m_installationId = std::move(installationId); }
    // A path the base address carries before "/v1/..." (a backend behind a path prefix).
    void setPathPrefix(QString prefix) { m_pathPrefix = std::move(prefix); }

    // Answers for "/v1/entitlement", used in order; when none is queued, the default answer.
    void queueEntitlementAnswer(Answer answer) { m_entitlementAnswers.append(std::move(answer)); }
    void clearEntitlementAnswers() { m_entitlementAnswers.clear(); }
    void setDefaultEntitlementBody(QByteArray body) { m_defaultEntitlementBody = std::move(body); }
    // Further paths (later transports); `path` is without the prefix. A route for
    // "/v1/entitlement" takes the place of its script.
    void setRoute(QByteArray method, QString path, Route route);
    void releaseHeld() { m_server.releaseHeld(); }

    const QList<Received> &received() const { return m_received; }
    QStringList violations() const { return m_server.violations(); }

    // The text the signature covers, built the way the backend builds it.
    static QByteArray canonicalText(const FakeHttpRequest &request);
    static bool verifySignature(const QByteArray &publicKeyDer, const QByteArray &message,
                                const QByteArray &derSignature);

    static QByteArray sampleEntitlementBody();

private:
    FakeHttpAction handle(const FakeHttpRequest &request);
    QString checkSigning(const FakeHttpRequest &request, const QByteArray &canonical);
    void checkHeaderOrder(const FakeHttpRequest &request);

    FakeHttpServer m_server;
    QByteArray m_publicKeyDer;
    std::optional<QString> m_installationId;
    QString m_pathPrefix;
    QList<Answer> m_entitlementAnswers;
    QByteArray m_defaultEntitlementBody = sampleEntitlementBody();
    QHash<QPair<QByteArray, QString>, Route> m_routes;
    QSet<QByteArray> m_seenNonces;
    QList<Received> m_received;
};

} // namespace talvenor::testing
