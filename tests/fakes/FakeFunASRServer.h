#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWebSocketServer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QWebSocket;

namespace talvenor::testing {

// One final sentence the fake reports.
struct FakeFunASRSentence {
    qint64 id = 1;
    QString text;
    qint64 endTimeMs = 0;
};

// How the fake answers one recognition task.
struct FakeFunASRScript {
    enum class Start { answer, silent };
    enum class Ending { finished, failed, silent };

    Start start = Start::answer;
    // Reported after "finish-task", each preceded by a partial result and a heartbeat the client
    // must ignore.
    QList<FakeFunASRSentence> sentences;
    Ending ending = Ending::finished;
    QString failureMessage; // failed: the header's error_message (none when empty)
    bool failureEchoesKey = false; // failed: the message goes on with the key the client presented
    // When set, the server recognises while the audio streams: each sentence is reported this long
    // after the task's audio has reached its end time (16 kHz), and those the audio never reached
    // this long after "finish-task"; the ending follows the last of them.
    std::optional<std::chrono::milliseconds> liveDelay = std::nullopt;
    // Live recognition: a sentence closes only once the audio has gone on past its end time for
    // the silence the "run-task" asked for ("max_sentence_silence"), as the service closes one,
    // and is reported liveDelay after that. Off: liveDelay after its end time.
    bool closesAfterRequestedSilence = false;
    // When set, what is still to come at "finish-task" (the sentences not yet reported and the
    // ending) is answered this long after it, as a server across the network does; the
    // sentences already due keep their time. Unset: at once (liveDelay for live sentences).
    std::optional<std::chrono::milliseconds> finishRoundTrip = std::nullopt;
};

// DashScope's duplex recognition socket on 127.0.0.1 (port chosen at run time): checks the
// "run-task" frame and the order of the client's frames, collects the binary PCM frames in order,
// and answers as scripted. It never fails on its own: whatever breaks the protocol is recorded in
// violations() for the test to check.
class FakeFunASRServer : public QObject {
    Q_OBJECT
public:
    explicit FakeFunASRServer(QObject *parent = nullptr);
    ~FakeFunASRServer() override;

    bool start();
    QString baseUrl() const; // "ws://127.0.0.1:<port>"
    void setScript(FakeFunASRScript script) { m_script = std::move(script); }

    // Sends a raw text frame to the connected client (for frames a script cannot make).
    void sendText(const QString &text);
    // A server event for the current task: "result-generated" with a final sentence, and so on.
    static QString eventJson(const QString &taskId, const QString &event, const QJsonObject &payload = {});
    static QString sentenceJson(const QString &taskId, qint64 id, const QString &text, qint64 endTimeMs,
                                bool sentenceEnd = true, bool heartbeat = false);

    int connectionCount() const { return m_connectionCount; }
    QByteArray authorization() const { return m_authorization; }
    QString path() const { return m_path; }
    // Every text frame the client sent, parsed, in order.
    const QList<QJsonObject> &textFrames() const { return m_textFrames; }
    QString taskId() const { return m_taskId; }
    int finishTaskCount() const { return m_finishTaskCount; }
    const std::vector<qint16> &receivedSamples() const { return m_samples; }
    const QList<qsizetype> &frameSampleCounts() const { return m_frameSampleCounts; }
    // The close code of the last connection, once it has closed (-1 before).
    int closeCode() const { return m_closeCode; }
    bool isClientConnected() const { return !m_client.isNull(); }
    const QStringList &violations() const { return m_violations; }

    // Runs the event loop until `predicate` holds or `timeout` passes.
    bool waitFor(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

Q_SIGNALS:
    void changed();

private:
    void accept();
    void onText(const QString &text);
    void onBinary(const QByteArray &frame);
    void answerFinish();
    // Reports what remains of the task; the sentences not yet due come `remainingDelay` from now.
    void answerRemaining(std::chrono::milliseconds remainingDelay);
    void sendSentence(const FakeFunASRSentence &sentence);
    void sendEnding();
    // Live recognition: sentence `index` of the script is due `delay` from now.
    void scheduleSentence(qsizetype index, std::chrono::milliseconds delay);
    void sendScheduledSentence(qsizetype index, const QString &taskId);
    void note(QString violation) { m_violations.append(std::move(violation)); }

    QWebSocketServer m_server;
    FakeFunASRScript m_script;
    QPointer<QWebSocket> m_client;
    int m_connectionCount = 0;
    QByteArray m_authorization;
    QString m_path;
    QList<QJsonObject> m_textFrames;
    QString m_taskId;
    bool m_isRunning = false;
    int m_finishTaskCount = 0; // of every task
    int m_taskFinishCount = 0; // of the current task
    std::vector<qint16> m_samples;
    QList<qsizetype> m_frameSampleCounts;
    std::size_t m_taskSampleStart = 0;   // where the current task's audio begins in m_samples
    QList<qsizetype> m_scheduledSentences; // live recognition: reported or due
    qsizetype m_sentSentences = 0;
    bool m_finishRequested = false;
    qint64 m_sentenceSilenceSamples = 0; // closesAfterRequestedSilence: of the current task
    int m_closeCode = -1;
    QStringList m_violations;
};

} // namespace talvenor::testing
