/*
 * Answers recognition and vocabulary customisation requests over HTTP and keeps what it received
 * for the test to inspect. The handler picks the path, checks the headers, then uses the oldest
 * queued answer if there is one and the built-in reply otherwise. A fault in the headers or the
 * customisation model is recorded as a violation but does not stop the request from being
 * answered, so a test has to look at violations() as well as at the client's result.
 */
#include "fakes/FakeDashScopeServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace talvenor::testing {

namespace {

constexpr auto kRecognitionPath = "/api/v1/services/aigc/multimodal-generation/generation";
constexpr auto kCustomizationPath = "/api/v1/services/audio/asr/customization";

FakeHttpAction jsonReply(const QJsonObject &object)
{
    return FakeHttpAction::respond(FakeHttpResponse::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

} // namespace

FakeDashScopeServer::FakeDashScopeServer(QObject *parent)
    : QObject(parent)
{
    m_server.setHandler([this](const FakeHttpRequest &request) { return handle(request); });
}

bool FakeDashScopeServer::start()
{
    return m_server.listen();
}

QList<QJsonObject> FakeDashScopeServer::recognitionRequests() const
{
    // Rebuilt from the server's request log on each call. A body that is not a JSON object still
    // counts, as an empty object, so the list's length is the number of recognition requests.
    QList<QJsonObject> bodies;
    for (const FakeHttpRequest &request : m_server.requests()) {
        if (request.decodedPath() == QLatin1String(kRecognitionPath))
            bodies.append(QJsonDocument::fromJson(request.body).object());
    }
    return bodies;
}

QStringList FakeDashScopeServer::customizationActions() const
{
    QStringList actions;
    for (const QJsonObject &input : m_customizationInputs)
        actions.append(input.value("action").toString());
    return actions;
}

// Only records faults and returns nothing, so one request can add several violations and still
// gets its normal answer.
void FakeDashScopeServer::checkHeaders(const FakeHttpRequest &request, bool isRecognition)
{
    if (request.method != "POST")
        m_server.addViolation(QStringLiteral("method ") + QString::fromLatin1(request.method));
    if (!request.header("Authorization").startsWith("Bearer "))
        m_server.addViolation(QStringLiteral("no bearer key"));
    if (request.header("Content-Type") != "application/json")
        m_server.addViolation(QStringLiteral("Content-Type is not application/json"));
    if (isRecognition && request.header("X-DashScope-SSE") != "disable")
        m_server.addViolation(QStringLiteral("X-DashScope-SSE is not disable"));
}

FakeHttpAction FakeDashScopeServer::handle(const FakeHttpRequest &request)
{
    const QString path = request.decodedPath();
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (path == QLatin1String(kRecognitionPath)) {
        checkHeaders(request, true);
        // Each queued answer serves one request, in the order queued. It is taken off the list
        // before it runs, and once the list is empty the default transcript comes back.
        if (!m_recognitionAnswers.isEmpty())
            return m_recognitionAnswers.takeFirst()(request);
        return jsonReply({{"output", QJsonObject{{"text", "hello"}}}});
    }
    if (path == QLatin1String(kCustomizationPath)) {
        checkHeaders(request, false);
        if (body.value("model") != QLatin1String("speech-biasing"))
            m_server.addViolation(QStringLiteral("customisation model is not speech-biasing"));
        const QJsonObject input = body.value("input").toObject();
        // Recorded before any queued answer is used, so customizationInputs() also holds the
        // requests that a test chose to have fail.
        m_customizationInputs.append(input);
        // A queued answer bypasses customize(), so it leaves m_vocabularies unchanged: a queued
        // success for "create_vocabulary" does not make its id known to later updates or queries.
        if (!m_customizationAnswers.isEmpty())
            return m_customizationAnswers.takeFirst()(request);
        return customize(input);
    }
    m_server.addViolation(QStringLiteral("unknown path ") + path);
    return FakeHttpAction::respond(FakeHttpResponse::json(404, "{}"));
}

FakeHttpAction FakeDashScopeServer::customize(const QJsonObject &input)
{
    const QString action = input.value("action").toString();
    // A missing vocabulary array gives an empty list, and an entry without a text gives an empty
    // string rather than being skipped.
    const auto terms = [&input] {
        QStringList texts;
        for (const QJsonValue &entry : input.value("vocabulary").toArray())
            texts.append(entry.toObject().value("text").toString());
        return texts;
    };
    if (action == QLatin1String("create_vocabulary")) {
        // Ids count up from the number held: the first is vocab-talvenor-1, the next
        // vocab-talvenor-2. They stay unique because no vocabulary is ever removed.
        const QString id = QStringLiteral("vocab-talvenor-%1").arg(m_vocabularies.size() + 1);
        m_vocabularies.insert(id, terms());
        return jsonReply({{"output", QJsonObject{{"vocabulary_id", id}}}});
    }
    // Every action but create must name a known vocabulary. The id is checked before the action,
    // so an unknown action with an unknown id gets 404, not 400.
    const QString id = input.value("vocabulary_id").toString();
    if (!m_vocabularies.contains(id)) {
        m_server.addViolation(QStringLiteral("%1 of an unknown vocabulary %2").arg(action, id));
        return FakeHttpAction::respond(FakeHttpResponse::json(404, "{\"code\":\"NotFound\"}"));
    }
    if (action == QLatin1String("update_vocabulary")) {
        // Replaces the whole term list under the same id; terms left out of the update are gone.
        m_vocabularies.insert(id, terms());
        return jsonReply({{"output", QJsonObject{}}});
    }
    if (action == QLatin1String("query_vocabulary"))
        return jsonReply({{"output", QJsonObject{{"status", m_queryStatus}}}});
    m_server.addViolation(QStringLiteral("unknown action ") + action);
    return FakeHttpAction::respond(FakeHttpResponse::json(400, "{}"));
}

} // namespace talvenor::testing
