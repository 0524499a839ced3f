#pragma once

#include "transports/CloudRequestError.h"
#include "transports/FunASRRequestProfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>
#include <variant>

namespace talvenor {

// One final sentence of a realtime recognition: the server's id, its text as received, and
// the 16 kHz sample position where it ends.
struct FunASRFinalSentence {
    qint64 id = 0;
    QString text;
    qint64 endSample = 0;

    friend bool operator==(const FunASRFinalSentence &, const FunASRFinalSentence &) = default;
};

// What one server text frame means to the session.
struct FunASRServerEvent {
    enum class Kind { sentence, failed, started, finished, ignored };

    Kind kind = Kind::ignored;
    FunASRFinalSentence sentence; // sentence
    QString message;              // failed

    static FunASRServerEvent of(Kind kind) { return {kind, {}, {}}; }
    static FunASRServerEvent finalSentence(FunASRFinalSentence sentence) { return {Kind::sentence, std::move(sentence), {}}; }
    static FunASRServerEvent failure(QString message) { return {Kind::failed, {}, std::move(message)}; }

    friend bool operator==(const FunASRServerEvent &, const FunASRServerEvent &) = default;
};

// What crosses DashScope's duplex recognition socket: the task frames the client sends, its
// audio frames, and the meaning of the server's frames. Pure functions.
namespace funASRProtocol {

inline constexpr int kSampleRate = 16000;
inline constexpr int kMaxSentenceSilenceMs = 600;

// The "run-task" frame as compact UTF-8 JSON, or the serialisation error.
std::variant<QByteArray, CloudRequestError> runTaskMessage(const QString &taskId, const FunASRRequestProfile &profile);
// The "finish-task" frame, or the serialisation error.
std::variant<QByteArray, CloudRequestError> finishTaskMessage(const QString &taskId);

// One server text frame for the task `taskId` (compared without letter case). `secrets` (the
// session's key) are redacted from the failure message and the parser's error text: a server
// may repeat the key it refused, and both texts reach the user and the log.
std::variant<FunASRServerEvent, CloudRequestError> parseServerEvent(const QString &text, const QString &taskId,
                                                                    const QStringList &secrets);

// One audio frame: each sample clamped to -1…1, scaled by 32767, rounded half away from zero,
// as signed 16-bit little-endian; a value that is not finite becomes 0. (Not the WAV upload's
// conversion, which truncates.)
QByteArray pcm16Data(std::span<const float> samples);

} // namespace funASRProtocol
} // namespace talvenor
