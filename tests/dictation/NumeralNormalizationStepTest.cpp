/*
 * Checks the step that turns spoken numbers in a transcript into digits, or decides to leave them
 * alone. Each table row gives a text, a postprocess decision, a mode, a glossary and a speech
 * configuration, and states the text, the decision and the single log line expected back. A
 * scripted clock supplies the step's time readings, so the logged duration is exact. A separate
 * test uses the same clock to pin down how durations are rounded.
 */
#include "dictation/processing/NumeralNormalizationStep.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <deque>

using namespace talvenor;

namespace {

using namespace std::chrono_literals;

// Answers each reading of the monotonic time with the next of the given offsets, so the step's
// measured duration is chosen by the test.
class SteppingClock final : public Clock {
public:
    // Offsets are absolute positions from the clock's zero, not increments: {0us, 3us} measures
    // 3us between the first two readings.
    explicit SteppingClock(std::deque<std::chrono::microseconds> offsets)
        : m_offsets(std::move(offsets))
    {
    }

    // Once the offsets run out the last one repeats, so an extra reading measures no further time
    // instead of failing. The method is const in the interface, which is why the queue and the
    // last value are mutable.
    MonotonicTime monotonicNow() const override
    {
        const auto offset = m_offsets.empty() ? m_last : m_offsets.front();
        if (!m_offsets.empty())
            m_offsets.pop_front();
        m_last = offset;
        return MonotonicTime{} + offset;
    }
    // Only monotonic time is scripted. The wall time is an invalid QDateTime and no timer is
    // created, so this clock suits only code that needs neither.
    QDateTime wallNow() const override { return {}; }
    std::unique_ptr<ClockTimer> createTimer(QObject *) override { return nullptr; }

private:
    mutable std::deque<std::chrono::microseconds> m_offsets;
    mutable std::chrono::microseconds m_last{0};
};

// A custom name takes the place of the selected model. One row selects "qwen-audio-asr" but gives
// " fun-asr-realtime\n" as custom, and is treated as the realtime model once the surrounding
// whitespace is ignored.
MultimodalConfig dashScopeSpeech(const QString &selected, const QString &custom = {})
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope, {}, selected, custom};
    return config;
}

// A model that is not expected to write digits itself, so rows using it reach the normaliser
// unless the action or the mode stops them.
MultimodalConfig geminiSpeech()
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::gemini, {}, QStringLiteral("gemini-2.5-flash"), {}};
    return config;
}

// Rows fill the members by position. A row that writes {} for the mode gets the enumerator with
// value zero, because a default member initialiser applies only to members left off the list.
struct StepCase {
    const char *name;
    QString text;
    PostprocessDecision decision;
    NumeralNormalizationMode mode = NumeralNormalizationMode::twoPassAI;
    QStringList glossary;
    MultimodalConfig configuration = geminiSpeech();
    QString expectedText;             // the text and the decision's text afterwards
    PostprocessDecision expectedDecision;
    QString expectedLine;             // the one log line, up to " duration_ms=" when the step ran
};

// Action none is the one that lets the step run. The flag defaults to false; rows pass true to see
// whether it survives.
PostprocessDecision plain(const QString &text, bool replaces = false)
{
    return {PostprocessAction::none, text, replaces};
}

std::vector<StepCase> stepCases()
{
    const QString twenty = QStringLiteral("twenty percent");
    // Text and decision text differ, and both contain number words. If a command's transcript or
    // its payload were normalised by mistake, "twenty" or "Twenty" would turn into 20 and the row
    // would fail.
    const PostprocessDecision translate{PostprocessAction::translate, QStringLiteral("Twenty apples, 3 pears"), true};
    const PostprocessDecision explain{PostprocessAction::explain, QStringLiteral("三十个"), false};
    // The rows cover the outcomes in turn: skipped for a command, kept raw by the mode, left to a
    // model that writes digits, no candidate, applied, and unchanged. The last two differ in the
    // flag: applied text clears it, while "我要一个" has a numeral, comes back the same and keeps it
    // true. The realtime model must match by its whole name, so the dated variant is normalised to
    // "20 percent". A glossary term shields the number words inside it.
    return {
        {"TranslateCommandSkipsTheStep", QStringLiteral("翻译 twenty 3"), translate, {}, {}, geminiSpeech(),
         QStringLiteral("翻译 twenty 3"), translate, QStringLiteral("[App] postprocess_normalization=skipped:action_translate")},
        {"ExplainCommandSkipsTheStep", QStringLiteral("三十个"), explain, {}, {}, geminiSpeech(),
         QStringLiteral("三十个"), explain, QStringLiteral("[App] postprocess_normalization=skipped:action_explain")},
        {"TranscriptionOnlyKeepsNumberWords", twenty, plain(twenty), NumeralNormalizationMode::transcriptionOnly, {},
         geminiSpeech(), twenty, plain(twenty),
         QStringLiteral("[App] postprocess_normalization=debug_raw_asr changed=false")},
        {"RealtimeModelWritesItsOwnDigits", twenty, plain(twenty), {}, {},
         dashScopeSpeech(QStringLiteral("fun-asr-realtime")), twenty, plain(twenty),
         QStringLiteral("[App] postprocess_normalization=model_itn changed=false")},
        {"RealtimeModelTypedWithSpaces", twenty, plain(twenty), {}, {},
         dashScopeSpeech(QStringLiteral("qwen-audio-asr"), QStringLiteral(" fun-asr-realtime\n")), twenty, plain(twenty),
         QStringLiteral("[App] postprocess_normalization=model_itn changed=false")},
        {"DatedRealtimeModelIsAnotherModel", twenty, plain(twenty), {}, {},
         dashScopeSpeech(QStringLiteral("fun-asr-realtime-2025-09-15")), QStringLiteral("20 percent"),
         plain(QStringLiteral("20 percent")), QStringLiteral("[App] postprocess_normalization=applied changed=true")},
        {"NothingNumeric", QStringLiteral("hello world"), plain(QStringLiteral("hello world")), {}, {}, geminiSpeech(),
         QStringLiteral("hello world"), plain(QStringLiteral("hello world")),
         QStringLiteral("[App] postprocess_normalization=no_digit_match changed=false")},
        // Digits alone are no candidate: the normaliser only rewrites words and Chinese numerals.
        {"DigitsAlone", QStringLiteral("call 555 1234"), plain(QStringLiteral("call 555 1234")), {}, {}, geminiSpeech(),
         QStringLiteral("call 555 1234"), plain(QStringLiteral("call 555 1234")),
         QStringLiteral("[App] postprocess_normalization=no_digit_match changed=false")},
        {"ChineseNumeralsApplied", QStringLiteral("我买了三十个苹果"), plain(QStringLiteral("我买了三十个苹果")), {}, {},
         geminiSpeech(), QStringLiteral("我买了30个苹果"), plain(QStringLiteral("我买了30个苹果")),
         QStringLiteral("[App] postprocess_normalization=applied changed=true")},
        {"AppliedTextNoLongerReplacesTheInsertion", twenty, plain(twenty, true), {}, {}, geminiSpeech(),
         QStringLiteral("20 percent"), plain(QStringLiteral("20 percent"), false),
         QStringLiteral("[App] postprocess_normalization=applied changed=true")},
        {"UnchangedKeepsTheDecision", QStringLiteral("我要一个"), plain(QStringLiteral("我要一个"), true), {}, {},
         geminiSpeech(), QStringLiteral("我要一个"), plain(QStringLiteral("我要一个"), true),
         QStringLiteral("[App] postprocess_normalization=unchanged changed=false")},
        {"NumberWordsInsideAGlossaryTerm", QStringLiteral("join the Twenty Percent Club"),
         plain(QStringLiteral("join the Twenty Percent Club")), {}, {QStringLiteral("Twenty Percent Club")}, geminiSpeech(),
         QStringLiteral("join the Twenty Percent Club"), plain(QStringLiteral("join the Twenty Percent Club")),
         QStringLiteral("[App] postprocess_normalization=unchanged changed=false")},
    };
}

class NumeralNormalizationStepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(NumeralNormalizationStepTable, DecidesRunsAndLogsOnce)
{
    const StepCase &c = GetParam();
    // The 3us between the two readings round to 0, which gives the fixed duration_ms=0 expected
    // below.
    SteppingClock clock({0us, 3us});
    QStringList lines;
    const NumeralNormalizationStep step(clock, [&lines](const QString &line) { lines.append(line); });

    const NormalizedTranscript result = step.apply(c.text, c.decision, c.mode, c.glossary, c.configuration);

    EXPECT_EQ(result.text, c.expectedText);
    EXPECT_EQ(result.decision, c.expectedDecision);
    // Stops the test here if nothing was logged, since front() needs a non-empty list. It also
    // catches a step that logs twice.
    ASSERT_EQ(lines.size(), 1);
    // A skipped command logs no duration, so its line must end exactly where the row's text ends.
    if (c.decision.action == PostprocessAction::none)
        EXPECT_EQ(lines.front(), c.expectedLine + QStringLiteral(" duration_ms=0"));
    else
        EXPECT_EQ(lines.front(), c.expectedLine);
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, NumeralNormalizationStepTable, ::testing::ValuesIn(stepCases()),
                         [](const ::testing::TestParamInfo<StepCase> &info) { return info.param.name; });

TEST(NumeralNormalizationStep, DurationIsRoundedToWholeMillisecondsHalvesUp)
{
    QStringList lines;
    // Two readings for each apply() call. The first measures 1500us, which rounds up to 2 where
    // truncation would give 1; the second measures 12499 − 10000 = 2499us, which rounds down to 2
    // where rounding up would give 3.
    SteppingClock clock({0us, 1500us, 10'000us, 12'499us});
    const NumeralNormalizationStep step(clock, [&lines](const QString &line) { lines.append(line); });
    // "hello" has nothing to normalise, yet its line still carries a duration: the time is logged
    // whenever the step ran, not only when it changed the text.
    step.apply(QStringLiteral("hello"), {}, NumeralNormalizationMode::twoPassAI, {}, geminiSpeech());
    step.apply(QStringLiteral("hello"), {}, NumeralNormalizationMode::twoPassAI, {}, geminiSpeech());
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("[App] postprocess_normalization=no_digit_match changed=false duration_ms=2"),
                         QStringLiteral("[App] postprocess_normalization=no_digit_match changed=false duration_ms=2"),
                     }));
}

} // namespace
