// The realtime recognition's wire format: frames compared as parsed JSON, context bounding,
// the PCM conversion and the decoding of server frames.
#include "transports/FunASRContextTerms.h"
#include "transports/FunASRProtocol.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvenor;
using nlohmann::json;

namespace {

// Kept in upper case on purpose: header() sends it in lower case, so the decoding cases also show
// that ids match regardless of case.
const QString kTaskId = QStringLiteral("0F8E3A52-6C1D-4B7A-9E0F-1234567890AB");

// Comparing parsed JSON makes key order and spacing irrelevant. If the frame holds an error
// instead of bytes, std::get throws and the test fails.
json parsed(const std::variant<QByteArray, CloudRequestError> &frame)
{
    const QByteArray &bytes = std::get<QByteArray>(frame);
    return json::parse(bytes.constBegin(), bytes.constEnd());
}

// Builds the expected start frame. The parts that differ between profiles come in as arguments,
// and the rest is fixed for all of them.
json runTask(const json &model, const json &parameterExtras, const json &input)
{
    json parameters = {{"format", "pcm"},
                       {"sample_rate", 16000},
                       {"semantic_punctuation_enabled", false},
                       {"heartbeat", true},
                       {"max_sentence_silence", 600}};
    // Adds the extra keys, replacing any with the same name; an empty object changes nothing.
    parameters.update(parameterExtras);
    return {{"header", {{"action", "run-task"}, {"task_id", kTaskId.toStdString()}, {"streaming", "duplex"}}},
            {"payload",
             {{"task_group", "audio"},
              {"task", "asr"},
              {"function", "recognition"},
              {"model", model},
              {"parameters", parameters},
              {"input", input}}}};
}

json contextInput(const std::string &text)
{
    // The arrays are spelled out because nlohmann::json guesses between array and object from
    // nested braces, and a list of string-keyed pairs turns into an object.
    return {{"context", json::array({{{"role", "user"}, {"content", json::array({{{"type", "input_text"}, {"text", text}}})}}})}};
}

// Goes through UCS-4 so that a character outside the 16-bit range works too: 200 emoji give 200
// scalars but a QString of size 400.
QString repeated(char32_t character, int count)
{
    return QString::fromUcs4(&character, 1).repeated(count);
}

TEST(FunASRProtocol, RunTaskFrameForEachProfile)
{
    const json precompiled = "fun-asr-realtime-2026-02-28";
    const json mainline = "fun-asr-realtime";
    // The vocabulary id travels in the parameters, and the input stays an empty object.
    EXPECT_EQ(parsed(funASRProtocol::runTaskMessage(kTaskId, FunASRRequestProfile::precompiled(QStringLiteral("vocab-1")))),
              runTask(precompiled, {{"vocabulary_id", "vocab-1"}}, json::object()));
    // No id and an empty id must both leave the key out, rather than send an empty value.
    for (const std::optional<QString> &absent : {std::optional<QString>(), std::optional<QString>(QString())})
        EXPECT_EQ(parsed(funASRProtocol::runTaskMessage(kTaskId, FunASRRequestProfile::precompiled(absent))),
                  runTask(precompiled, json::object(), json::object()));
    // When no usable term is left, the input is an empty object, not a context with empty text.
    for (const QStringList &blank : {QStringList(), QStringList{QStringLiteral("  "), QStringLiteral("\n")}})
        EXPECT_EQ(parsed(funASRProtocol::runTaskMessage(kTaskId, FunASRRequestProfile::mainline(blank))),
                  runTask(mainline, json::object(), json::object()));
    // Terms are trimmed, duplicates are dropped with the first position kept, and the rest are
    // joined by newlines into one text.
    EXPECT_EQ(parsed(funASRProtocol::runTaskMessage(
                  kTaskId, FunASRRequestProfile::mainline({QStringLiteral(" 通义 "), QStringLiteral("Talvenor"),
                                                           QStringLiteral("通义")}))),
              runTask(mainline, json::object(), contextInput("通义\nTalvenor")));
}

TEST(FunASRProtocol, FinishTaskFrame)
{
    // The payload still carries an empty input object, so neither key may be dropped when there is
    // nothing to send.
    EXPECT_EQ(parsed(funASRProtocol::finishTaskMessage(kTaskId)),
              (json{{"header", {{"action", "finish-task"}, {"task_id", kTaskId.toStdString()}, {"streaming", "duplex"}}},
                    {"payload", {{"input", json::object()}}}}));
}

struct ContextCase {
    const char *name;
    QStringList terms;
    QStringList taken;
};

// A term that doesn't fit is skipped and the walk goes on, so a later, shorter term can still be
// taken. Order is kept.
class ContextBounding : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ContextBounding, TakesWhatFitsAndWalksOn)
{
    EXPECT_EQ(funASRContextTerms::realtimeContextTerms(GetParam().terms), GetParam().taken);
    // Whatever is taken fits the limit by the same count the glossary uses.
    EXPECT_LE(funASRContextTerms::joinedTermLength(GetParam().taken), funASRContextTerms::kContextLimit);
}

// Lengths chosen to land on either side of the limit, counting one separator between terms: 200 +
// 1 + 199 = 400 fits, while 200 + 1 + 200 = 401 and 3 * 133 + 2 = 401 do not. Each term uses its
// own letter, since equal terms would be merged as duplicates.
const QString k401 = repeated(U'x', 401);
const QString k200a = repeated(U'a', 200), k200b = repeated(U'b', 200), k199 = repeated(U'c', 199);
const QString k133a = repeated(U'd', 133), k133b = repeated(U'e', 133), k133c = repeated(U'f', 133);
const QString kEmoji200 = repeated(U'😀', 200); // 200 scalars, 400 UTF-16 units

// The last case fits only when scalars are counted: 200 + 1 + 199 = 400. In UTF-16 units it would
// be 600, and the second term would be lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextBounding,
    ::testing::Values(ContextCase{"LongTermSkippedLaterOneTaken", {k401, repeated(U'y', 10)}, {repeated(U'y', 10)}},
                      ContextCase{"TwoOf200Overflow", {k200a, k200b}, {k200a}},
                      ContextCase{"200And199FitExactly", {k200a, k199}, {k200a, k199}},
                      ContextCase{"ThirdOf133Dropped", {k133a, k133b, k133c}, {k133a, k133b}},
                      ContextCase{"ScalarsNotUtf16Units", {kEmoji200, k199}, {kEmoji200, k199}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FunASRProtocol, JoinedTermLengthCountsNormalisedTermsAndGaps)
{
    // The first two terms are equal once trimmed, so the sum is 2 + 1 gap + 3 = 6.
    EXPECT_EQ(funASRContextTerms::joinedTermLength({QStringLiteral(" ab "), QStringLiteral("ab"), QStringLiteral("cde")}), 6);
    EXPECT_EQ(funASRContextTerms::joinedTermLength({}), 0);
    EXPECT_EQ(funASRContextTerms::joinedTermLength({QStringLiteral("😀")}), 1);
}

TEST(FunASRProtocol, Pcm16RoundsHalfAwayFromZeroAndMapsNonFiniteToZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Scaling is by 32767, then rounding: 0.5 gives 16383.5 and becomes 16384, and 0.25 gives
    // 8191.75 and becomes 8192. Finite values beyond 1 clip, but infinities count as invalid and
    // become 0 instead of full scale.
    const std::vector<std::pair<float, qint16>> cases{
        {nan, 0},         {inf, 0},          {-inf, 0},     {1.5f, 32767}, {-1.0f, -32767}, {0.5f, 16384},
        {-0.5f, -16384},  {0.0000001f, 0},   {-2.0f, -32767}, {0.25f, 8192}};
    std::vector<float> samples;
    for (const auto &[sample, expected] : cases)
        samples.push_back(sample);
    const QByteArray data = funASRProtocol::pcm16Data(samples);
    ASSERT_EQ(data.size(), qsizetype(cases.size() * 2));
    for (size_t i = 0; i < cases.size(); ++i) {
        // The casts to unsigned matter: where char is signed, a low byte of 0x80 or more would
        // sign-extend and overwrite the high byte in the OR. The low byte comes first, so 16384 is
        // stored as 00 40 in hex.
        const auto low = quint8(data[qsizetype(2 * i)]);
        const auto high = quint8(data[qsizetype(2 * i + 1)]);
        EXPECT_EQ(qint16(quint16(low | (high << 8))), cases[i].second) << "sample " << cases[i].first;
    }
    EXPECT_TRUE(funASRProtocol::pcm16Data({}).isEmpty());
}

struct DecodeCase {
    const char *name;
    std::string frame;
    std::optional<FunASRServerEvent> event; // none: the decoder fails with invalidEvent
};

// Returns just the header member, without outer braces, so callers can append a payload. The extra
// text is inserted as it is and must bring its own leading comma.
std::string header(const std::string &event, const std::string &extra = {})
{
    return R"("header":{"task_id":")" + kTaskId.toLower().toStdString() + R"(","event":")" + event + "\"" + extra + "}";
}

// Takes the sentence as raw JSON text, which lets cases supply wrong types or leave fields out.
std::string result(const std::string &sentence)
{
    return "{" + header("result-generated") + R"(,"payload":{"output":{"sentence":)" + sentence + "}}}";
}

class ServerEventDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ServerEventDecoding, Decodes)
{
    const auto decoded = funASRProtocol::parseServerEvent(QString::fromStdString(GetParam().frame), kTaskId, {});
    // The expected event also selects the branch: without one, decoding must fail with exactly the
    // invalidEvent error, not with just any error.
    if (GetParam().event) {
        ASSERT_TRUE(std::holds_alternative<FunASRServerEvent>(decoded));
        EXPECT_EQ(std::get<FunASRServerEvent>(decoded), *GetParam().event);
    } else {
        ASSERT_TRUE(std::holds_alternative<CloudRequestError>(decoded));
        EXPECT_EQ(std::get<CloudRequestError>(decoded),
                  CloudRequestError(FunASRRealtimeError::of(FunASRRealtimeError::Kind::invalidEvent)));
    }
}

using EventKind = FunASRServerEvent::Kind;
const auto started = FunASRServerEvent::of(EventKind::started);
const auto ignored = FunASRServerEvent::of(EventKind::ignored);
// The last argument is a sample position, whereas the server sends milliseconds; the cases state
// the converted value.
FunASRServerEvent sentence(qint64 id, const char *text, qint64 endSample)
{
    return FunASRServerEvent::finalSentence({id, QString::fromUtf8(text), endSample});
}

// End times convert at 16 samples per millisecond: 1234 becomes 19744. A negative, missing or
// fractional time becomes 0, but one too large to multiply is an error. Heartbeats and sentences
// whose sentence_end is not exactly true are ignored, as are unknown events. A final sentence with
// id 0 or no text is an error, and so is a foreign task id. Text keeps its outer spaces here;
// trimming happens when transcript pieces are joined.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEventDecoding,
    ::testing::Values(
        DecodeCase{"StartedWithLowerCaseTaskId", "{" + header("task-started") + "}", started},
        DecodeCase{"Finished", "{" + header("task-finished") + "}", FunASRServerEvent::of(EventKind::finished)},
        DecodeCase{"FailedWithMessage", "{" + header("task-failed", R"(,"error_message":"quota")") + "}",
                   FunASRServerEvent::failure(QStringLiteral("quota"))},
        DecodeCase{"FailedWithoutMessage", "{" + header("task-failed", R"(,"error_message":7)") + "}",
                   FunASRServerEvent::failure(QStringLiteral("unknown"))},
        DecodeCase{"UnknownEventIgnored", "{" + header("task-paused") + "}", ignored},
        DecodeCase{"OtherTaskId", R"({"header":{"task_id":"OTHER","event":"task-started"}})", std::nullopt},
        DecodeCase{"NoHeader", R"({"payload":{}})", std::nullopt},
        DecodeCase{"EventNotString", R"({"header":{"task_id":")" + kTaskId.toStdString() + R"(","event":1}})",
                   std::nullopt},
        DecodeCase{"TopLevelArray", "[1]", std::nullopt},
        DecodeCase{"FinalSentence", result(R"({"sentence_end":true,"sentence_id":2,"text":" 你好 ","end_time":1234})"),
                   sentence(2, " 你好 ", 19744)},
        DecodeCase{"NegativeEndTime", result(R"({"sentence_end":true,"sentence_id":1,"text":"a","end_time":-5})"),
                   sentence(1, "a", 0)},
        DecodeCase{"NoEndTime", result(R"({"sentence_end":true,"sentence_id":1,"text":"a"})"), sentence(1, "a", 0)},
        DecodeCase{"FractionalEndTime", result(R"({"sentence_end":true,"sentence_id":1,"text":"a","end_time":1.5})"),
                   sentence(1, "a", 0)},
        DecodeCase{"EndTimeTooLarge",
                   result(R"({"sentence_end":true,"sentence_id":1,"text":"a","end_time":9223372036854775807})"),
                   std::nullopt},
        DecodeCase{"HeartbeatIgnored", result(R"({"heartbeat":true,"sentence_end":true,"sentence_id":1,"text":"a"})"),
                   ignored},
        DecodeCase{"PartialIgnored", result(R"({"sentence_end":false,"sentence_id":1,"text":"a"})"), ignored},
        DecodeCase{"SentenceEndNotBoolean", result(R"({"sentence_end":1,"sentence_id":1,"text":"a"})"), ignored},
        DecodeCase{"NoSentenceObject", "{" + header("result-generated") + R"(,"payload":{"output":[]}})", ignored},
        DecodeCase{"SentenceIdZero", result(R"({"sentence_end":true,"sentence_id":0,"text":"a"})"), std::nullopt},
        DecodeCase{"SentenceWithoutText", result(R"({"sentence_end":true,"sentence_id":1})"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FunASRProtocol, TextThatIsNotJsonFailsWithTheParserError)
{
    // Malformed JSON surfaces as the parser's own error, separate from invalidEvent, which stands
    // for JSON with unacceptable content.
    const auto decoded = funASRProtocol::parseServerEvent(QStringLiteral("not json"), kTaskId, {});
    ASSERT_TRUE(std::holds_alternative<CloudRequestError>(decoded));
    EXPECT_TRUE(std::holds_alternative<JsonCodingError>(std::get<CloudRequestError>(decoded)));

    // A lone surrogate has no valid UTF-8 form, so this text is reported as invalidEvent rather
    // than as a parser error, even though it isn't valid JSON either.
    const QString loneSurrogate = QStringLiteral("{") + QChar(0xD800) + QStringLiteral("}");
    EXPECT_EQ(std::get<CloudRequestError>(funASRProtocol::parseServerEvent(loneSurrogate, kTaskId, {})),
              CloudRequestError(FunASRRealtimeError::of(FunASRRealtimeError::Kind::invalidEvent)));
}

} // namespace
