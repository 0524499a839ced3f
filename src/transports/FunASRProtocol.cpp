/*
 * Translates between the recognition service's JSON frames and the program's own types, and
 * converts samples to PCM bytes. Outgoing frames are built as JSON objects and pass through
 * serialised. An incoming frame is checked from the outside in: encodable text, valid JSON, a
 * header with task id and event name, the right task, and then the event itself, with recognition
 * results handed to resultEvent. What breaks these checks is an error, while an event of no
 * interest comes back as ignored. No state is kept between calls, so the caller must track the
 * order of events.
 */
#include "transports/FunASRProtocol.h"

#include "net/SecretRedaction.h"
#include "transports/FunASRContextTerms.h"


#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace talvenor {

QString FunASRRequestProfile::model() const
{
    return QString::fromLatin1(kind == Kind::precompiled ? kPrecompiledModel : kMainlineModel);
}

namespace funASRProtocol {

namespace {

using nlohmann::json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

std::variant<QByteArray, CloudRequestError> serialised(const json &frame)
{
    try {
        return QByteArray::fromStdString(frame.dump());
    } catch (const json::exception &error) {
        return CloudRequestError(JsonCodingError{QString::fromUtf8(error.what())});
    }
}

CloudRequestError invalidEvent()
{
    return FunASRRealtimeError::of(FunASRRealtimeError::Kind::invalidEvent);
}

bool isTrue(const json &object, const char *key)
{
    const auto found = object.find(key);
    // A missing key or a value of another type, such as 1 or "true", counts as false.
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

const json *objectAt(const json &object, const char *key)
{
    const auto found = object.find(key);
    // The pointer leads into the parsed document and is valid only while that document lives
    // unchanged.
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

// Text that cannot become UTF-8: one with a lone surrogate.
bool isEncodable(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // A proper pair is stepped over as a whole, so any surrogate that reaches the next test
        // stands alone.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return false;
    }
    return true;
}

// end_time in milliseconds as a 16 kHz sample position; nothing when it does not fit.
std::optional<qint64> endSampleOf(const json &sentence)
{
    constexpr qint64 samplesPerMillisecond = kSampleRate / 1000;
    // Dividing the limit beforehand keeps the multiplications below from overflowing. At 16
    // samples per millisecond, an end_time of 1500 gives 24000.
    constexpr qint64 largestMilliseconds = std::numeric_limits<qint64>::max() / samplesPerMillisecond;
    const auto found = sentence.find("end_time");
    // A missing or fractional end_time gives position 0 and does not cost the sentence its text; a
    // value too large to convert does refuse the event.
    if (found == sentence.end() || !found->is_number_integer())
        return 0;
    // The parser stores non-negative integers as unsigned, so ordinary times take this branch.
    // Reading them as signed first could turn a huge value negative and slip it past the limit.
    if (found->is_number_unsigned()) {
        const auto milliseconds = found->get<std::uint64_t>();
        if (milliseconds > std::uint64_t(largestMilliseconds))
            return std::nullopt;
        return qint64(milliseconds) * samplesPerMillisecond;
    }
    const auto milliseconds = found->get<std::int64_t>();
    if (milliseconds <= 0)
        return 0;
    if (milliseconds > largestMilliseconds)
        return std::nullopt;
    return milliseconds * samplesPerMillisecond;
}

std::variant<FunASRServerEvent, CloudRequestError> resultEvent(const json &root)
{
    const json *payload = objectAt(root, "payload");
    const json *output = payload ? objectAt(*payload, "output") : nullptr;
    const json *sentence = output ? objectAt(*output, "sentence") : nullptr;
    // Interim results and heartbeats leave here, before id and text are checked, so an incomplete
    // interim sentence is never an error.
    if (!sentence || isTrue(*sentence, "heartbeat") || !isTrue(*sentence, "sentence_end"))
        return FunASRServerEvent::of(FunASRServerEvent::Kind::ignored);

    const auto id = sentence->find("sentence_id");
    const auto text = sentence->find("text");
    if (id == sentence->end() || !id->is_number_integer() || text == sentence->end() || !text->is_string())
        return invalidEvent();
    // A huge unsigned id reads as negative here and is refused with the rest.
    const std::int64_t idValue = id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                                     ? -1
                                     : id->get<std::int64_t>();
    if (idValue <= 0)
        return invalidEvent();
    const std::optional<qint64> endSample = endSampleOf(*sentence);
    if (!endSample)
        return invalidEvent();
    return FunASRServerEvent::finalSentence(
        {qint64(idValue), QString::fromStdString(text->get<std::string>()), *endSample});
}

} // namespace

std::variant<QByteArray, CloudRequestError> runTaskMessage(const QString &taskId, const FunASRRequestProfile &profile)
{
    json parameters = {
        {"format", "pcm"},
        {"sample_rate", kSampleRate},
        {"semantic_punctuation_enabled", false},
        {"heartbeat", true},
        {"max_sentence_silence", kMaxSentenceSilenceMs},
    };
    // An explicit object, because a default json value would be written as null when nothing is
    // added to it.
    json input = json::object();
    // The two kinds carry their terms in different places: a vocabulary id among the parameters,
    // or the terms themselves as context in the input. What the profile holds for the other kind
    // is not sent.
    if (profile.kind == FunASRRequestProfile::Kind::precompiled) {
        if (profile.vocabularyId && !profile.vocabularyId->isEmpty())
            parameters["vocabulary_id"] = utf8(*profile.vocabularyId);
    } else {
        const QString context = funASRContextTerms::realtimeContextTerms(profile.contextTerms).join(u'\n');
        if (!context.isEmpty()) {
            // json::array is spelled out because a braced list of pairs that start with a string
            // would become an object. The result is a list of one user message, whose content is a
            // list of one text part.
            input["context"] = json::array(
                {{{"role", "user"}, {"content", json::array({{{"type", "input_text"}, {"text", utf8(context)}}})}}});
        }
    }
    const json frame = {
        {"header", {{"action", "run-task"}, {"task_id", utf8(taskId)}, {"streaming", "duplex"}}},
        {"payload",
         {{"task_group", "audio"},
          {"task", "asr"},
          {"function", "recognition"},
          {"model", utf8(profile.model())},
          {"parameters", parameters},
          {"input", input}}},
    };
    return serialised(frame);
}

std::variant<QByteArray, CloudRequestError> finishTaskMessage(const QString &taskId)
{
    const json frame = {
        {"header", {{"action", "finish-task"}, {"task_id", utf8(taskId)}, {"streaming", "duplex"}}},
        {"payload", {{"input", json::object()}}},
    };
    return serialised(frame);
}

std::variant<FunASRServerEvent, CloudRequestError> parseServerEvent(const QString &text, const QString &taskId,
                                                                    const QStringList &secrets)
{
    // Has to come before toUtf8, which would silently replace a lone surrogate with another
    // character.
    if (!isEncodable(text))
        return invalidEvent();
    const QByteArray bytes = text.toUtf8();
    json root;
    try {
        root = json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const json::exception &error) {
        // The parser's message can quote part of the received text, so it is redacted like any
        // text from the server.
        return CloudRequestError(JsonCodingError{secretRedaction::redact(QString::fromUtf8(error.what()), secrets)});
    }
    const json *header = root.is_object() ? objectAt(root, "header") : nullptr;
    if (!header)
        return invalidEvent();
    const auto eventTaskId = header->find("task_id");
    const auto event = header->find("event");
    if (eventTaskId == header->end() || !eventTaskId->is_string() || event == header->end() || !event->is_string())
        return invalidEvent();
    // Case is ignored, so an id sent in upper case and echoed in lower case still matches. An
    // event for another task is an error, not an ignored event.
    if (QString::fromStdString(eventTaskId->get<std::string>()).compare(taskId, Qt::CaseInsensitive) != 0)
        return invalidEvent();

    const std::string name = event->get<std::string>();
    if (name == "task-started")
        return FunASRServerEvent::of(FunASRServerEvent::Kind::started);
    if (name == "task-finished")
        return FunASRServerEvent::of(FunASRServerEvent::Kind::finished);
    if (name == "task-failed") {
        const auto message = header->find("error_message");
        return FunASRServerEvent::failure(message != header->end() && message->is_string()
                                              ? secretRedaction::redact(QString::fromStdString(message->get<std::string>()),
                                                                        secrets)
                                              : QStringLiteral("unknown"));
    }
    if (name == "result-generated")
        return resultEvent(root);
    // An unknown event name does not end the recognition, provided its header passed the checks
    // above.
    return FunASRServerEvent::of(FunASRServerEvent::Kind::ignored);
}

QByteArray pcm16Data(std::span<const float> samples)
{
    QByteArray data(qsizetype(samples.size()) * 2, Qt::Uninitialized);
    char *out = data.data();
    for (const float sample : samples) {
        // Clamping would let not-a-number through, and converting that to an integer is undefined;
        // it and the infinities become silence.
        const double clamped = std::isfinite(sample) ? std::clamp(double(sample), -1.0, 1.0) : 0.0;
        // Rounds to nearest: 0.5 gives 16383.5 and so 16384. The unsigned cast makes the byte
        // split well defined for negative values: -1.0 gives -32767, or 0x8001, written as 01 then
        // 80.
        const auto value = std::uint16_t(std::int16_t(std::round(clamped * 32767.0)));
        *out++ = char(value & 0xff);
        *out++ = char(value >> 8);
    }
    return data;
}

} // namespace funASRProtocol
} // namespace talvenor
