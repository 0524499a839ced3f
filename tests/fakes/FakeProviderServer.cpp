#include "fakes/FakeProviderServer.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QtEndian>

namespace talvenor::testing {

FakeProviderServer::FakeProviderServer(QObject *parent)
    : QObject(parent)
{
    // The handler calls pure virtual methods, so it must not run before the subclass is fully
    // constructed; listening begins only in start().
    m_server.setHandler([this](const FakeHttpRequest &request) { return handle(request); });
}

bool FakeProviderServer::start()
{
    return m_server.listen();
}

QJsonObject FakeProviderServer::requestJson(int index) const
{
    // An index out of range yields a default request, and an empty or unparsable body yields an
    // empty object, so neither case fails here.
    return QJsonDocument::fromJson(m_server.requests().value(index).body).object();
}

// Walks the RIFF chunks instead of assuming fixed offsets, so extra chunks before the samples are
// skipped. `sampleRate` is written as soon as a "fmt " chunk is met, even if the result is then
// nothing.
std::optional<std::vector<qint16>> FakeProviderServer::wavSamples(const QByteArray &wav, int *sampleRate)
{
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    // The first chunk follows the 12-byte RIFF/WAVE header. With a 16-byte "fmt " chunk at 12, the
    // next starts at 12 + 8 + 16 = 36, and if that is "data" its samples start at 44.
    qsizetype at = 12;
    bool isPcm16Mono = false;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = u32(at + 4);
        if (id == "fmt ") {
            // Format tag 1 (integer PCM), one channel, 16 bits per sample; the offsets count from
            // the chunk's id, whose header takes 8 bytes.
            isPcm16Mono = u16(at + 8) == 1 && u16(at + 10) == 1 && u16(at + 22) == 16;
            if (sampleRate)
                *sampleRate = int(u32(at + 12));
        }
        if (id == "data") {
            // Samples are accepted only after a matching "fmt " chunk, and only if the declared
            // size fits in the upload, so a truncated file gives nothing rather than fewer
            // samples.
            if (!isPcm16Mono || at + 8 + size > wav.size())
                return std::nullopt;
            std::vector<qint16> samples(size_t(size / 2));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = qFromLittleEndian<qint16>(wav.constData() + at + 8 + 2 * qsizetype(i));
            return samples;
        }
        at += 8 + size;
    }
    return std::nullopt;
}

QString FakeProviderServer::refusedBaseUrl()
{
    // The system picks a free port for the probe. The port is read before close(), since a closed
    // server reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

FakeHttpResponse FakeProviderServer::streamResponse(const QByteArray &body) const
{
    return {200, {{"Content-Type", "text/event-stream"}}, body};
}

FakeHttpAction FakeProviderServer::handle(const FakeHttpRequest &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (const QString problem = checkRequest(request, body); !problem.isEmpty())
        m_server.addViolation(problem);
    // A request without audio is no violation; only audio that is found but does not decode is
    // one.
    if (const auto audio = audioBase64(body)) {
        if (auto samples = wavSamples(QByteArray::fromBase64(*audio)))
            m_samples.append(std::move(*samples));
        else
            m_server.addViolation(QStringLiteral("the uploaded audio is not a 16-bit mono WAV"));
    }

    // The answer is consumed even when the request broke a rule, so later answers keep their place
    // in the queue.
    const FakeProviderAnswer answer = m_answers.isEmpty() ? m_defaultAnswer : m_answers.takeFirst();
    // Only the normal answer depends on this; the faults that send pieces are framed as an event
    // stream whatever the request asked for.
    const bool streamed = isStreamRequest(request);
    QByteArray streamBody;
    switch (answer.fault) {
    case FakeProviderAnswer::Fault::none: {
        FakeHttpResponse response;
        if (streamed) {
            for (const QString &piece : answer.pieces)
                streamBody += streamLine(piece);
            response = streamResponse(streamBody + streamEnd());
        } else {
            response = FakeHttpResponse::json(200, oneShotBody(answer.pieces.join(QString())));
        }
        // The delay applies to this case alone; the faults ignore it.
        if (answer.delay.count() > 0)
            return FakeHttpAction::delayed(std::move(response), answer.delay);
        return FakeHttpAction::respond(std::move(response));
    }
    case FakeProviderAnswer::Fault::dropMidStream: {
        for (int i = 0; i < answer.pieces.size(); ++i)
            streamBody += streamLine(answer.pieces.at(i));
        // The cut is counted in body bytes and falls on a boundary between framed pieces: with
        // three pieces and `dropAfterPieces` 2 it is the size of the first two lines.
        // `dropAfterPieces` must not exceed the number of pieces, because at() requires a valid
        // index.
        qsizetype cut = 0;
        for (int i = 0; i < answer.dropAfterPieces; ++i)
            cut += streamLine(answer.pieces.at(i)).size();
        return FakeHttpAction::partial(streamResponse(streamBody + streamEnd()), cut);
    }
    case FakeProviderAnswer::Fault::hold:
        return FakeHttpAction::hold(streamResponse(streamEnd()));
    case FakeProviderAnswer::Fault::refuse:
        return FakeHttpAction::drop();
    case FakeProviderAnswer::Fault::status:
        return FakeHttpAction::respond({answer.statusCode, answer.headers, answer.body});
    case FakeProviderAnswer::Fault::doneInMiddle:
        // The marker is written literally, so it appears for either provider, and no streamEnd()
        // follows the last piece. Without pieces, value(0) gives an empty first piece.
        streamBody = streamLine(answer.pieces.value(0)) + "data: [DONE]\n\n";
        for (int i = 1; i < answer.pieces.size(); ++i)
            streamBody += streamLine(answer.pieces.at(i));
        return FakeHttpAction::respond(streamResponse(streamBody));
    case FakeProviderAnswer::Fault::invalidJsonLines:
        // Both bad events follow every piece, so a client has to get past them repeatedly to
        // collect the whole text.
        for (const QString &piece : answer.pieces)
            streamBody += streamLine(piece) + "data: {not json\n\n" + "data: {\"text\": \"\xff\xfe\"}\n\n";
        return FakeHttpAction::respond(streamResponse(streamBody + streamEnd()));
    }
    return FakeHttpAction::drop();
}

// Gemini

QByteArray FakeGeminiServer::candidateJson(const QList<QPair<QString, bool>> &parts)
{
    QJsonArray jsonParts;
    for (const auto &[text, thought] : parts) {
        QJsonObject part{{"text", text}};
        // The key is left out for ordinary text rather than written as false.
        if (thought)
            part.insert("thought", true);
        jsonParts.append(part);
    }
    const QJsonObject candidate{{"content", QJsonObject{{"parts", jsonParts}, {"role", "model"}}}};
    return QJsonDocument(QJsonObject{{"candidates", QJsonArray{candidate}}}).toJson(QJsonDocument::Compact);
}

bool FakeGeminiServer::isStreamRequest(const FakeHttpRequest &request) const
{
    return request.decodedPath().endsWith(QLatin1String(":streamGenerateContent"));
}

// Returns the first problem found, or an empty string when there is none. The path is checked
// decoded, the query as it was sent.
QString FakeGeminiServer::checkRequest(const FakeHttpRequest &request, const QJsonObject &body) const
{
    const QString path = request.decodedPath();
    if (request.method != "POST")
        return QStringLiteral("method %1").arg(QString::fromLatin1(request.method));
    // The two endings cannot be confused: the capital G in ":streamGenerateContent" keeps it from
    // matching ":generateContent".
    if (!path.contains(QLatin1String("/models/")) ||
        !(path.endsWith(QLatin1String(":streamGenerateContent")) || path.endsWith(QLatin1String(":generateContent"))))
        return QStringLiteral("unexpected path %1").arg(path);
    if (!request.target.contains("key="))
        return QStringLiteral("no key in the query");
    // The parameter has to come last in the target, after another one, as in "?key=…&alt=sse".
    if (isStreamRequest(request) && !request.target.endsWith("&alt=sse"))
        return QStringLiteral("a stream without alt=sse");
    if (request.header("Content-Type") != "application/json")
        return QStringLiteral("content type %1").arg(QString::fromLatin1(request.header("Content-Type")));
    if (!body.contains(QLatin1String("contents")))
        return QStringLiteral("no contents");
    return {};
}

std::optional<QByteArray> FakeGeminiServer::audioBase64(const QJsonObject &body) const
{
    // Only the first entry of "contents" is searched. Missing or mistyped levels turn into empty
    // values, so an odd body ends in "no audio".
    const QJsonArray parts = body.value("contents").toArray().at(0).toObject().value("parts").toArray();
    for (const QJsonValue &part : parts) {
        const QJsonObject inlineData = part.toObject().value("inlineData").toObject();
        // A picture (a reply drafted from a window) is no audio.
        if (!inlineData.isEmpty() && !inlineData.value("mimeType").toString().startsWith(QLatin1String("image/")))
            return inlineData.value("data").toString().toLatin1();
    }
    return std::nullopt;
}

QByteArray FakeGeminiServer::streamLine(const QString &piece) const
{
    // The blank line ends the event. This provider's lines end in CRLF, the other's in LF, so a
    // client's parser meets both.
    return "data: " + candidateJson({{piece, false}}) + "\r\n\r\n";
}

QByteArray FakeGeminiServer::oneShotBody(const QString &text) const
{
    return candidateJson({{text, false}});
}

// OpenAI-compatible

bool FakeOpenAICompatibleServer::isStreamRequest(const FakeHttpRequest &request) const
{
    return QJsonDocument::fromJson(request.body).object().value("stream").toBool();
}

QString FakeOpenAICompatibleServer::checkRequest(const FakeHttpRequest &request, const QJsonObject &body) const
{
    if (request.method != "POST")
        return QStringLiteral("method %1").arg(QString::fromLatin1(request.method));
    if (!request.decodedPath().endsWith(QLatin1String("/chat/completions")))
        return QStringLiteral("unexpected path %1").arg(request.decodedPath());
    if (!request.header("Authorization").startsWith("Bearer "))
        return QStringLiteral("no bearer token");
    if (request.header("Content-Type") != "application/json")
        return QStringLiteral("content type %1").arg(QString::fromLatin1(request.header("Content-Type")));
    if (!body.value("model").isString() || !body.value("messages").isArray())
        return QStringLiteral("no model or messages");
    return {};
}

std::optional<QByteArray> FakeOpenAICompatibleServer::audioBase64(const QJsonObject &body) const
{
    for (const QJsonValue &message : body.value("messages").toArray()) {
        // Content given as a plain string becomes an empty array here, so text-only messages are
        // passed over.
        for (const QJsonValue &part : message.toObject().value("content").toArray()) {
            const QString data = part.toObject().value("input_audio").toObject().value("data").toString();
            // The prefix is 13 characters long; what follows it is the bare base64 that handle()
            // decodes.
            if (data.startsWith(QLatin1String("data:;base64,")))
                return data.mid(13).toLatin1();
        }
    }
    return std::nullopt;
}

QByteArray FakeOpenAICompatibleServer::streamLine(const QString &piece) const
{
    const QJsonObject delta{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(delta).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray FakeOpenAICompatibleServer::oneShotBody(const QString &text) const
{
    // A whole answer carries its text under "message", where a streamed piece uses "delta".
    const QJsonObject message{{"role", "assistant"}, {"content", text}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace talvenor::testing
