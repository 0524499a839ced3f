/*
 * Checks the rules of the two-stage translation practice, in which the default target comes first
 * and the explicit one second. One table feeds takes to recordResult() and compares both the
 * answer and the whole state afterwards. A second table checks which spoken texts count as naming
 * the explicit target. Neither needs a window, a clock or a session.
 */
#include "onboarding/practice/OnboardingTranslationPracticeState.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using State = OnboardingTranslationPracticeState;
using Stage = State::Stage;

// Two fixed, different ids: recordResult() is always told that kCurrent is the current one, so a
// capture carrying kOlder is out of date.
const QUuid kCurrent = QUuid::fromString(QStringLiteral("{6a1e3d40-0c1b-4e4e-9a53-9f1a8e0f7c11}"));
const QUuid kOlder = QUuid::fromString(QStringLiteral("{0b7c5c2e-58a4-4f7e-bb1c-2d3f4e5a6b7c}"));

State::Capture capture(Stage stage, QUuid generation = kCurrent)
{
    return State::Capture{.stage = stage, .generation = generation, .settings = {}};
}

TEST(TranslationPracticeStageTest, RawValuesAndDueStage)
{
    // Pins the numbers themselves, so reordering the enumerators fails here.
    EXPECT_EQ(int(Stage::defaultTarget), 2);
    EXPECT_EQ(int(Stage::explicitTarget), 3);
    State state;
    EXPECT_EQ(state.dueStage(), Stage::defaultTarget);
    state.completedDefaultTarget = true;
    EXPECT_EQ(state.dueStage(), Stage::explicitTarget);
}

// Giving the state before and after lets a refused row also show that nothing changed.
struct RecordCase {
    // Becomes part of the test's name, so it must be unique within its table and hold no spaces.
    const char *name;
    State before;
    State::Capture capture;
    QString text;
    bool expectedResult;
    State after;
};

class RecordResultTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordResultTest, AcceptsOnlyTheCurrentTakeOfTheDueStage)
{
    const RecordCase &row = GetParam();
    State state = row.before;
    EXPECT_EQ(state.recordResult(row.capture, kCurrent, row.text), row.expectedResult);
    EXPECT_EQ(state, row.after);
}

constexpr State kFresh{};
constexpr State kDefaultDone{.completedDefaultTarget = true, .completedExplicitTarget = false};
constexpr State kBothDone{.completedDefaultTarget = true, .completedExplicitTarget = true};

// Each refused row breaks a single condition: the stage is not due, the generation is older, or
// the text is blank or empty. A default take after kDefaultDone is refused because the due stage
// has moved on to the explicit one.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, RecordResultTest,
    ::testing::Values(
        RecordCase{"DefaultFirst", kFresh, capture(Stage::defaultTarget), QStringLiteral("Bonjour"), true, kDefaultDone},
        RecordCase{"ExplicitAfterDefault", kDefaultDone, capture(Stage::explicitTarget), QStringLiteral("Hallo"), true,
                   kBothDone},
        RecordCase{"ExplicitBeforeDefault", kFresh, capture(Stage::explicitTarget), QStringLiteral("Hallo"), false,
                   kFresh},
        RecordCase{"DefaultAgainOnceDone", kDefaultDone, capture(Stage::defaultTarget), QStringLiteral("Bonjour"),
                   false, kDefaultDone},
        RecordCase{"OlderGeneration", kFresh, capture(Stage::defaultTarget, kOlder), QStringLiteral("Bonjour"), false,
                   kFresh},
        RecordCase{"OnlyBlankText", kFresh, capture(Stage::defaultTarget), QStringLiteral(" \n\t \r\n"), false, kFresh},
        RecordCase{"EmptyText", kDefaultDone, capture(Stage::explicitTarget), QString(), false, kDefaultDone}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

struct MentionCase {
    const char *name;
    Stage stage;
    QString text;
    bool expected;
};

class MentionsExplicitTargetTest : public ::testing::TestWithParam<MentionCase> {};

// The capture's stage decides how strict the check is, so the same kind of text can pass in one
// stage and fail in the other.
TEST_P(MentionsExplicitTargetTest, NamesGermanOrNot)
{
    EXPECT_EQ(capture(GetParam().stage).mentionsExplicitTarget(GetParam().text), GetParam().expected);
}

// The default stage takes any text, even none. The explicit stage wants German named in English,
// in any position and here in lower case, or as 德文 or 德语; the German word "Deutsch" does not
// count.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, MentionsExplicitTargetTest,
    ::testing::Values(
        MentionCase{"DefaultStageAcceptsAnything", Stage::defaultTarget, QStringLiteral("hello"), true},
        MentionCase{"DefaultStageAcceptsEmpty", Stage::defaultTarget, QString(), true},
        MentionCase{"GermanLowerCaseInSentence", Stage::explicitTarget,
                    QStringLiteral("please translate this into german for me"), true},
        MentionCase{"ChineseDeWen", Stage::explicitTarget, QStringLiteral("帮我翻译成德文"), true},
        MentionCase{"ChineseDeYu", Stage::explicitTarget, QStringLiteral("翻译成德语"), true},
        MentionCase{"DeutschIsRefused", Stage::explicitTarget, QStringLiteral("auf Deutsch bitte"), false},
        MentionCase{"FrenchIsRefused", Stage::explicitTarget, QStringLiteral("translate into French"), false}),
    [](const ::testing::TestParamInfo<MentionCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
