/*
 * Plays the server side of a streaming speech recognition task over a local WebSocket, following a
 * script of sentences and an ending. The client sends "run-task", then binary audio, then
 * "finish-task"; the fake stores the samples and notes each breach of that order while carrying
 * on. Without a live delay the sentences all go out after "finish-task"; with one, each is
 * scheduled once enough audio has arrived, and the ending waits for the last of them. Timers carry
 * the task id they were set for, so a new task silences those of the old one. Each change of state
 * emits changed(), which wakes waitFor().
 */
#include "fakes/FakeFunASRServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QtEndian>

namespace talvenor::testing {

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// What every "run-task" must carry whatever the profile (the model and biasing data are the
// test's to check).
QStringList runTaskProblems(const QJsonObject &frame)
{
    // Collects every problem instead of stopping at the first. A missing key reads as an undefined
    // value, which fails its comparison and is reported like a wrong one.
    QStringList problems;
    const QJsonObject header = frame.value("header").toObject();
    const QJsonObject payload = frame.value("payload").toObject();
    const QJsonObject parameters = payload.value("parameters").toObject();
    const auto expect = [&](bool holds, const char *what) {
        if (!holds)
            problems.append(QStringLiteral("run-task: ") + QLatin1String(what));
    };
    expect(header.value("streaming") == "duplex", "streaming is not duplex");
    expect(header.value("task_id").isString() && !header.value("task_id").toString().isEmpty(), "no task id");
    expect(payload.value("task_group") == "audio" && payload.value("task") == "asr" &&
               payload.value("function") == "recognition",
           "not an audio recognition task");
    expect(payload.value("model").isString(), "no model");
    expect(payload.value("input").isObject(), "no input object");
    expect(parameters.value("format") == "pcm" && parameters.value("sample_rate") == 16000,
           "audio is not 16 kHz PCM");
    return problems;
}

} // namespace

FakeFunASRServer::FakeFunASRServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake-funasr"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeFunASRServer::accept);
}

FakeFunASRServer::~FakeFunASRServer()
{
    if (m_client)
        m_client->abort();
}

bool FakeFunASRServer::start()
{
    // Port 0 lets the system choose a free port, so baseUrl() is only meaningful after start() has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString FakeFunASRServer::baseUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakeFunASRServer::accept()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        // The extra connection is noted but still accepted, and it takes over m_client: from here
        // on, replies go to the newest socket.
        if (m_client)
            note(QStringLiteral("a second connection while one is open"));
        socket->setParent(this);
        m_client = socket;
        m_authorization = socket->request().rawHeader("Authorization");
        m_path = socket->requestUrl().path();
        // A new connection has to send its own "run-task" before audio, even if an earlier
        // connection had a task running.
        m_isRunning = false;
        connect(socket, &QWebSocket::textMessageReceived, this, &FakeFunASRServer::onText);
        connect(socket, &QWebSocket::binaryMessageReceived, this, &FakeFunASRServer::onBinary);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The close code is read while the socket still exists. Deletion is deferred because
            // this runs inside one of the socket's own signals.
            m_closeCode = socket->closeCode();
            socket->deleteLater();
            Q_EMIT changed();
        });
        Q_EMIT changed();
    }
}

void FakeFunASRServer::onText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!document.isObject()) {
        note(QStringLiteral("a text frame that is not a JSON object: ") + text);
        return;
    }
    const QJsonObject frame = document.object();
    m_textFrames.append(frame);
    const QString action = frame.value("header").toObject().value("action").toString();
    const QString taskId = frame.value("header").toObject().value("task_id").toString();
    if (action == QLatin1String("run-task")) {
        // Finishing a task does not clear m_isRunning, so a second "run-task" on the same
        // connection is noted even after a proper finish. The new task starts all the same.
        if (m_isRunning)
            note(QStringLiteral("a second run-task on one connection"));
        m_violations.append(runTaskProblems(frame));
        m_taskId = taskId;
        m_isRunning = true;
        // m_samples keeps growing across tasks, so the task's starting point is remembered and
        // live progress counts only its own audio.
        m_taskSampleStart = m_samples.size();
        m_taskFinishCount = 0;
        m_scheduledSentences.clear();
        m_sentSentences = 0;
        m_finishRequested = false;
        // Turns milliseconds into samples at 16 kHz, 16 per millisecond: 800 ms becomes 12800
        // samples. A missing value counts as 0.
        m_sentenceSilenceSamples =
            frame.value("payload").toObject().value("parameters").toObject().value("max_sentence_silence").toInteger() * 16;
        // With any other start setting the client gets no reply to its "run-task".
        if (m_script.start == FakeFunASRScript::Start::answer)
            sendText(eventJson(m_taskId, QStringLiteral("task-started")));
    } else if (action == QLatin1String("finish-task")) {
        // m_finishTaskCount runs across all tasks, while m_taskFinishCount restarts with each
        // "run-task" and tells a repeated finish from the first.
        ++m_finishTaskCount;
        ++m_taskFinishCount;
        if (!m_isRunning)
            note(QStringLiteral("finish-task before run-task"));
        if (taskId != m_taskId)
            note(QStringLiteral("finish-task names another task"));
        // The whole payload is compared, so an additional key is noted just like a missing input.
        if (frame.value("payload").toObject() != QJsonObject{{"input", QJsonObject{}}})
            note(QStringLiteral("finish-task payload is not {\"input\":{}}"));
        if (frame.value("header").toObject().value("streaming") != QLatin1String("duplex"))
            note(QStringLiteral("finish-task streaming is not duplex"));
        // Only the first finish is answered; answering a repeat would send the ending twice.
        if (m_taskFinishCount == 1)
            answerFinish();
        else
            note(QStringLiteral("finish-task sent more than once"));
    } else {
        note(QStringLiteral("unknown action ") + action);
    }
    Q_EMIT changed();
}

void FakeFunASRServer::onBinary(const QByteArray &frame)
{
    if (!m_isRunning)
        note(QStringLiteral("audio before run-task"));
    if (m_taskFinishCount > 0)
        note(QStringLiteral("audio after finish-task"));
    // Samples are 16 bits wide, so a frame of odd length cuts one in half. The frame is noted, its
    // whole samples are still stored and the odd byte is dropped.
    if (frame.isEmpty() || frame.size() % 2 != 0)
        note(QStringLiteral("an audio frame of %1 bytes").arg(frame.size()));
    const qsizetype count = frame.size() / 2;
    for (qsizetype i = 0; i < count; ++i)
        m_samples.push_back(qFromLittleEndian<qint16>(frame.constData() + 2 * i));
    m_frameSampleCounts.append(count);
    if (m_script.liveDelay) {
        // A sentence is due once the task's audio reaches its end time plus, if the script asks
        // for it, the requested silence. One ending at 1000 ms with 800 ms of silence needs 16000
        // + 12800 = 28800 samples.
        const auto received = qint64(m_samples.size() - m_taskSampleStart);
        const qint64 silence = m_script.closesAfterRequestedSilence ? m_sentenceSilenceSamples : 0;
        for (qsizetype index = 0; index < m_script.sentences.size(); ++index) {
            if (!m_scheduledSentences.contains(index) && m_script.sentences[index].endTimeMs * 16 + silence <= received)
                scheduleSentence(index, *m_script.liveDelay);
        }
    }
    Q_EMIT changed();
}

void FakeFunASRServer::scheduleSentence(qsizetype index, std::chrono::milliseconds delay)
{
    // Marked when scheduled, not when sent, so audio that arrives during the delay cannot schedule
    // the same sentence again.
    m_scheduledSentences.append(index);
    QTimer::singleShot(delay, this,
                       [this, index, taskId = m_taskId] { sendScheduledSentence(index, taskId); });
}

void FakeFunASRServer::sendScheduledSentence(qsizetype index, const QString &taskId)
{
    // The timer may fire after another "run-task" has reset the counters; sending then would put
    // an old sentence into the new task and spoil its count.
    if (taskId != m_taskId)
        return;
    sendSentence(m_script.sentences[index]);
    ++m_sentSentences;
    // Whichever sentence goes out last sends the ending, but only after "finish-task" has been
    // handled. Before that, answerRemaining() takes care of it.
    if (m_finishRequested && m_sentSentences == m_script.sentences.size())
        sendEnding();
}

void FakeFunASRServer::answerFinish()
{
    // The scripted round trip delays the whole answer, so the remaining sentences follow it with
    // no further delay. Without a round trip they wait for the live delay, or not at all if there
    // is none.
    if (m_script.finishRoundTrip) {
        QTimer::singleShot(*m_script.finishRoundTrip, this, [this, taskId = m_taskId] {
            if (taskId == m_taskId)
                answerRemaining(std::chrono::milliseconds(0));
        });
        return;
    }
    answerRemaining(m_script.liveDelay.value_or(std::chrono::milliseconds(0)));
}

void FakeFunASRServer::answerRemaining(std::chrono::milliseconds remainingDelay)
{
    if (m_script.liveDelay) {
        m_finishRequested = true;
        // Sentences already scheduled keep their own timers; only those the audio never reached
        // are added here.
        for (qsizetype index = 0; index < m_script.sentences.size(); ++index) {
            if (!m_scheduledSentences.contains(index))
                scheduleSentence(index, remainingDelay);
        }
        // If all sentences have gone out already, or the script has none, no timer is left to send
        // the ending, so it is sent here.
        if (m_sentSentences == m_script.sentences.size())
            sendEnding();
        return;
    }
    for (const FakeFunASRSentence &sentence : m_script.sentences)
        sendSentence(sentence);
    sendEnding();
}

void FakeFunASRServer::sendSentence(const FakeFunASRSentence &sentence)
{
    // Each sentence takes three frames. For "hello" they are the partial text "h", a heartbeat
    // with empty text that is nevertheless marked as a sentence end, and the full text with its
    // end time. A client that overlooks the heartbeat flag would take the empty text for a final
    // result.
    sendText(sentenceJson(m_taskId, sentence.id, sentence.text.left(1), 0, false));
    sendText(sentenceJson(m_taskId, sentence.id, QString(), 0, true, true));
    sendText(sentenceJson(m_taskId, sentence.id, sentence.text, sentence.endTimeMs));
}

void FakeFunASRServer::sendEnding()
{
    switch (m_script.ending) {
    case FakeFunASRScript::Ending::finished:
        sendText(eventJson(m_taskId, QStringLiteral("task-finished")));
        break;
    case FakeFunASRScript::Ending::failed: {
        QJsonObject frame{{"header", QJsonObject{{"task_id", m_taskId}, {"event", "task-failed"}}}};
        QString message = m_script.failureMessage;
        // Appends the key the client sent in its handshake: the message "denied" and the header
        // "Bearer abc" give "denied abc".
        if (m_script.failureEchoesKey)
            message += QLatin1Char(' ') + QString::fromUtf8(m_authorization).remove(QStringLiteral("Bearer "));
        if (!message.isEmpty()) {
            // value() returns a copy of the header, so the changed copy has to be put back into
            // the frame. With an empty message the frame carries no error_message at all.
            QJsonObject header = frame.value("header").toObject();
            header.insert("error_message", message);
            frame.insert("header", header);
        }
        sendText(compact(frame));
        break;
    }
    // Sends nothing and leaves the connection open, so the client has to end its wait by itself.
    case FakeFunASRScript::Ending::silent:
        break;
    }
}

void FakeFunASRServer::sendText(const QString &text)
{
    // Replies are dropped when there is no client, as a timer can fire after it has gone.
    if (m_client)
        m_client->sendTextMessage(text);
}

QString FakeFunASRServer::eventJson(const QString &taskId, const QString &event, const QJsonObject &payload)
{
    return compact({{"header", QJsonObject{{"task_id", taskId}, {"event", event}}}, {"payload", payload}});
}

QString FakeFunASRServer::sentenceJson(const QString &taskId, qint64 id, const QString &text, qint64 endTimeMs,
                                       bool sentenceEnd, bool heartbeat)
{
    QJsonObject sentence{{"sentence_id", id}, {"text", text}, {"sentence_end", sentenceEnd}, {"end_time", endTimeMs}};
    if (heartbeat)
        sentence.insert("heartbeat", true);
    return eventJson(taskId, QStringLiteral("result-generated"), {{"output", QJsonObject{{"sentence", sentence}}}});
}

bool FakeFunASRServer::waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // The nested loop keeps sockets and timers running while the test waits. It wakes on
    // changed(), or after 20 ms for predicates over state that does not emit it, so a wait can
    // overrun its timeout by about that much.
    while (!predicate() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(20), &loop, &QEventLoop::quit);
        connect(this, &FakeFunASRServer::changed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so a condition that came true just as the deadline passed still counts as
    // met.
    return predicate();
}

} // namespace talvenor::testing
