/*
 * Plays a backend that accepts signed requests, on top of FakeHttpServer, whose handler is
 * handle(). Each request is turned into its canonical text and checked against the configured
 * public key, the nonces already spent and the expected installation; the outcome is recorded
 * whether or not it passed. An accepted request goes to a scripted route or to the built-in
 * entitlement answer, and the resulting Answer is translated into an HTTP action. Faults in form
 * become violations for the test to inspect, while failed signing checks are also what the client
 * sees as an error response.
 */
#include "fakes/FakeManagedBackend.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace talvenor::testing {

namespace {

// The signing headers in the order the client must send them.
const QList<QByteArray> &signingHeaderOrder()
{
    // Lower case, because these names are looked up in headerNames(), which lower-cases what
    // arrived.
    static const QList<QByteArray> order{"content-type", "x-timestamp", "x-nonce",          "x-body-sha256",
                                         "x-signature",  "x-request-id", "x-installation-id"};
    return order;
}

bool isUpperUuid(const QByteArray &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(QString::fromLatin1(text)).hasMatch();
}

// `code` is pasted into the JSON unescaped, so it must be plain text without quotes or
// backslashes, as the callers' constants are.
FakeHttpAction rejection(int statusCode, const char *code)
{
    return FakeHttpAction::respond(FakeHttpResponse::json(
        statusCode, QByteArray("{\"error\":\"") + code + "\",\"message\":\"rejected by the fake backend\"}"));
}

} // namespace

FakeManagedBackend::FakeManagedBackend(QObject *parent)
    : QObject(parent)
{
    m_server.setHandler([this](const FakeHttpRequest &request) { return handle(request); });
}

bool FakeManagedBackend::start()
{
    return m_server.listen();
}

QString FakeManagedBackend::baseUrl() const
{
    // The prefix is part of the address given to the client, so it comes back in each request path
    // and handle() strips it again.
    return m_server.baseUrl() + m_pathPrefix;
}

void FakeManagedBackend::setRoute(QByteArray method, QString path, Route route)
{
    // The method is upper-cased to match the lookup in handle(). `path` is compared after decoding
    // and without prefix or query, so it is registered in that form.
    m_routes.insert({method.toUpper(), std::move(path)}, std::move(route));
}

QByteArray FakeManagedBackend::sampleEntitlementBody()
{
    return R"({"installationId":"INSTALL-1","totalSeconds":3600,"usedSeconds":600.5,"remainingSeconds":2999.5,)"
           R"("serviceStatus":"active","asrModel":"managed-asr","supportsSegmentedASR":true,)"
           R"("supportsPromptedAudioEnhancement":false,"maxConcurrentRequests":4,"preferredAudioFormat":"m4a"})";
}

// Five lines joined by '\n' with no newline at the end, for example "GET", "/v1/entitlement",
// timestamp, nonce, digest. The body enters through its digest header, which checkSigning()
// compares with the real body before it verifies the signature.
QByteArray FakeManagedBackend::canonicalText(const FakeHttpRequest &request)
{
    return request.method.toUpper() + '\n' + request.decodedPath().toUtf8() + '\n' + request.header("X-Timestamp")
           + '\n' + request.header("X-Nonce") + '\n' + request.header("X-Body-SHA256");
}

bool FakeManagedBackend::verifySignature(const QByteArray &publicKeyDer, const QByteArray &message,
                                         const QByteArray &derSignature)
{
    // d2i_PUBKEY moves the pointer it is given, so it works on a separate cursor.
    const auto *cursor = reinterpret_cast<const unsigned char *>(publicKeyDer.constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &cursor, publicKeyDer.size()),
                                                           &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // The message is passed unhashed, since the context applies SHA-256 itself. A mismatch gives 0
    // and some errors give a negative value, so the result has to be compared with 1 rather than
    // tested for non-zero.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(derSignature.constData()),
                            size_t(derSignature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
           == 1;
}

void FakeManagedBackend::checkHeaderOrder(const FakeHttpRequest &request)
{
    const QList<QByteArray> names = request.headerNames();
    qsizetype previous = -1;
    for (const QByteArray &expected : signingHeaderOrder()) {
        const qsizetype index = names.indexOf(expected);
        // A header that is absent does not affect the order; after the presence check in
        // checkSigning() this can only be x-installation-id.
        if (index < 0)
            continue;
        // Compares relative positions, so other headers may stand in between. With content-type at
        // 2, x-nonce at 3 and x-timestamp at 4, the timestamp passes and x-nonce is reported,
        // because 3 is less than 4.
        if (index < previous)
            m_server.addViolation(QStringLiteral("header %1 out of order").arg(QString::fromLatin1(expected)));
        previous = index;
    }
}

// Returns an empty string for an accepted request, otherwise the error code for the client. The
// format checks in the middle add violations without rejecting, so one request can report several
// of them and still be answered normally.
QString FakeManagedBackend::checkSigning(const FakeHttpRequest &request, const QByteArray &canonical)
{
    for (const QByteArray &name : signingHeaderOrder()) {
        if (name != "x-installation-id" && !request.hasHeader(name)) {
            m_server.addViolation(QStringLiteral("missing header %1").arg(QString::fromLatin1(name)));
            return QStringLiteral("MISSING_SIGNATURE_HEADERS");
        }
    }
    checkHeaderOrder(request);
    if (request.header("Content-Type") != "application/json")
        m_server.addViolation(QStringLiteral("Content-Type is %1").arg(QString::fromLatin1(request.header("Content-Type"))));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(QString::fromLatin1(request.header("X-Timestamp"))).hasMatch())
        m_server.addViolation(QStringLiteral("X-Timestamp is not whole seconds"));
    const QByteArray nonce = request.header("X-Nonce");
    if (!isUpperUuid(nonce))
        m_server.addViolation(QStringLiteral("X-Nonce is not an upper-case UUID"));
    if (!isUpperUuid(request.header("X-Request-Id")) || request.header("X-Request-Id") == nonce)
        m_server.addViolation(QStringLiteral("X-Request-Id is not a fresh upper-case UUID"));

    // toHex() gives lower case and the comparison is exact, so an upper-case digest is a mismatch.
    // An empty body still needs the digest of zero bytes.
    const QByteArray digest = QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex();
    if (request.header("X-Body-SHA256") != digest)
        return QStringLiteral("BODY_DIGEST_MISMATCH");
    // Invalid Base64 decodes to an empty array here, so the isEmpty() test covers both a malformed
    // and an empty signature.
    const QByteArray signature = QByteArray::fromBase64(request.header("X-Signature"), QByteArray::AbortOnBase64DecodingErrors);
    if (signature.isEmpty() || !verifySignature(m_publicKeyDer, canonical, signature))
        return QStringLiteral("INVALID_SIGNATURE");
    // Only a request that verified spends its nonce, so a forged request cannot burn one.
    if (m_seenNonces.contains(nonce))
        return QStringLiteral("REPLAYED_NONCE");
    // Spent before the installation check: a request refused with UNKNOWN_INSTALLATION gets
    // REPLAYED_NONCE when sent again unchanged.
    m_seenNonces.insert(nonce);
    if (m_installationId && request.header("X-Installation-Id") != m_installationId->toUtf8())
        return QStringLiteral("UNKNOWN_INSTALLATION");
    return {};
}

FakeHttpAction FakeManagedBackend::handle(const FakeHttpRequest &request)
{
    const QByteArray canonical = canonicalText(request);
    const QString rejected = checkSigning(request, canonical);
    // Recorded before any return, so rejected and unroutable requests appear in m_received as
    // well.
    m_received.append({request, canonical, rejected});
    if (!rejected.isEmpty())
        return rejection(rejected == QLatin1String("UNKNOWN_INSTALLATION") ? 403 : 401, rejected.toLatin1().constData());

    QString path = request.decodedPath();
    if (!m_pathPrefix.isEmpty()) {
        if (!path.startsWith(m_pathPrefix)) {
            m_server.addViolation(QStringLiteral("path %1 lacks the prefix %2").arg(path, m_pathPrefix));
            return rejection(404, "NOT_FOUND");
        }
        path = path.mid(m_pathPrefix.size());
    }

    Answer answer;
    // Scripted routes are looked up first, so a test can replace the built-in entitlement answer.
    if (const auto route = m_routes.constFind({request.method.toUpper(), path}); route != m_routes.cend()) {
        answer = (*route)(request);
    } else if (path == QLatin1String("/v1/entitlement")) {
        if (request.method != "GET")
            m_server.addViolation(QStringLiteral("entitlement asked with %1").arg(QString::fromLatin1(request.method)));
        if (!request.body.isEmpty())
            m_server.addViolation(QStringLiteral("entitlement request carries a body"));
        // Queued answers are used up one per request, in order; once the queue is empty, the
        // default body is returned with 200.
        answer = m_entitlementAnswers.isEmpty() ? Answer{200, m_defaultEntitlementBody, Answer::Fault::none}
                                                : m_entitlementAnswers.takeFirst();
    } else {
        m_server.addViolation(QStringLiteral("unknown route %1 %2").arg(QString::fromLatin1(request.method), path));
        return rejection(404, "NOT_FOUND");
    }

    FakeHttpResponse response = FakeHttpResponse::json(answer.statusCode, answer.body);
    response.headers.append(answer.headers);
    switch (answer.fault) {
    case Answer::Fault::none:
        // The delay takes effect in this case alone; a dropped or held answer ignores it.
        return answer.delay.count() > 0 ? FakeHttpAction::delayed(response, answer.delay)
                                        : FakeHttpAction::respond(response);
    case Answer::Fault::dropConnection:
        // The nonce stays spent, as on the real backend: a client that sends the same signed
        // request again is caught as a replay.
        return FakeHttpAction::drop();
    case Answer::Fault::hold:
        return FakeHttpAction::hold(response);
    }
    Q_UNREACHABLE();
}

} // namespace talvenor::testing
