/*
 * Checks how onboarding stores and restores its position and finished flag, how the default
 * translation target is seeded, and how dictated text is matched against a sample term. Tests that
 * touch storage use a ProgressStoreFixture: they seed its store, clear its writes list, run one
 * function and compare what was written. The clearing has to come after the seeding, or the seeds
 * would count as writes of the function under test. Two parameterised suites hold the rule tables,
 * one row per case, and the remaining tests cover situations that do not fit a row.
 */
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPracticeSamples.h"
#include "onboarding/practice/OnboardingProgress.h"
#include "onboarding/practice/OnboardingStep.h"
#include "ProgressStoreFixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace talvenor {
namespace {

using testing::ProgressStoreFixture;

// The storage keys are spelled out here instead of being borrowed from production code. If a key
// changes there, the values seeded under these names are no longer found and the restore cases
// fail, which flags that already stored progress would be lost too.
const QString kStepKey = QStringLiteral("Talvenor.onboardingCurrentStepV2");
const QString kCompletedKey = QStringLiteral("Talvenor.onboardingCompletedV2");

TEST(OnboardingStepTest, RawValuesAndKeysFollowTheWalkingOrder)
{
    const QList<OnboardingStep> steps = onboardingStep::allSteps();
    ASSERT_EQ(steps.size(), 7);
    EXPECT_EQ(steps.first(), OnboardingStep::permissions);
    EXPECT_EQ(steps.last(), OnboardingStep::completion);
    // Raw values start at 1 while list positions start at 0, so index 0 pairs with raw value 1 and
    // the key onboarding.step.1.title. Because the raw value is what gets stored, reordering the
    // list or inserting a step changes the meaning of saved positions.
    for (qsizetype index = 0; index < steps.size(); ++index) {
        const int raw = int(index) + 1;
        EXPECT_EQ(onboardingStep::rawValue(steps.at(index)), raw);
        EXPECT_EQ(onboardingStep::fromRawValue(raw), steps.at(index));
        EXPECT_EQ(onboardingStep::titleKey(steps.at(index)), QStringLiteral("onboarding.step.%1.title").arg(raw));
        EXPECT_EQ(onboardingStep::subtitleKey(steps.at(index)), QStringLiteral("onboarding.step.%1.subtitle").arg(raw));
    }
    // Zero and 8 sit just outside the valid range of 1 to 7. 4294967297 is 2^32 + 1: cut down to
    // 32 bits it would become 1 and pass for permissions, so the range check must happen on the
    // full 64-bit value.
    for (qint64 outside : {0LL, 8LL, -1LL, 4294967297LL})
        EXPECT_EQ(onboardingStep::fromRawValue(outside), std::nullopt) << outside;
}

// ---- Restoring the position

struct RestoreCase {
    // Becomes the suffix of the generated test name, so it has to be unique within the table and
    // made of letters, digits or underscores.
    const char *name;
    // An empty optional leaves the key out of the store altogether, which is a different case from
    // a stored value of the wrong type. The same holds for the flag below.
    std::optional<QVariant> storedStep;
    std::optional<QVariant> storedCompleted;
    OnboardingStep expectedStart;
    bool expectsWriteOfPermissions;
};

class RestoreRuleTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreRuleTest, StartsWhereTheRuleSaysAndWritesOnlyWhenItMust)
{
    const RestoreCase &row = GetParam();
    ProgressStoreFixture fixture;
    if (row.storedStep) {
        ASSERT_TRUE(fixture.store.setValue(kStepKey, *row.storedStep));
    }
    if (row.storedCompleted) {
        ASSERT_TRUE(fixture.store.setValue(kCompletedKey, *row.storedCompleted));
    }
    // Taken before the restore so that the last check can compare against it. A fixed expectation
    // would not do, since some rows start out finished and others do not.
    const bool wasCompleted = OnboardingCoordinator::isOnboardingCompleted(fixture.store);
    fixture.writes.clear();

    EXPECT_EQ(onboardingProgress::restoreStartStep(fixture.store, onboardingStep::allSteps()), row.expectedStart);

    // The whole list is compared, so a duplicate write or a write to the flag fails as well. The
    // empty branch names its element type because both branches of the conditional need the same
    // type.
    const QList<ProgressStoreFixture::Write> expectedWrites =
        row.expectsWriteOfPermissions ? QList{ProgressStoreFixture::stepWrite(1)} : QList<ProgressStoreFixture::Write>{};
    EXPECT_EQ(fixture.writes, expectedWrites);
    // Showing onboarding again never takes the finished state away.
    EXPECT_EQ(OnboardingCoordinator::isOnboardingCompleted(fixture.store), wasCompleted);
}

// A write is expected when the stored position differs from the start step. Finished with step 7
// restarts at permissions and writes 1, but finished with step 1 already matches and writes
// nothing. Types matter too: the text "5" names no step while the double 4.0 counts as 4, and a
// flag stored as the text "true" does not count as finished, so step 3 resumes at hotkey.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, RestoreRuleTest,
    ::testing::Values(
        RestoreCase{"NothingStored", std::nullopt, std::nullopt, OnboardingStep::permissions, true},
        RestoreCase{"StepNine", 9, false, OnboardingStep::permissions, true},
        RestoreCase{"StepMinusThree", -3, false, OnboardingStep::permissions, true},
        RestoreCase{"StepZero", 0, false, OnboardingStep::permissions, true},
        RestoreCase{"StepFiveResumesAtTranslation", 5, false, OnboardingStep::translation, false},
        RestoreCase{"StepFiveWithoutFlagResumes", 5, std::nullopt, OnboardingStep::translation, false},
        RestoreCase{"UnfinishedCompletionResumesThere", 7, false, OnboardingStep::completion, false},
        RestoreCase{"FinishedStartsOver", 7, true, OnboardingStep::permissions, true},
        RestoreCase{"FinishedAtPermissionsWritesNothing", 1, true, OnboardingStep::permissions, false},
        RestoreCase{"FinishedWithoutStep", std::nullopt, true, OnboardingStep::permissions, true},
        RestoreCase{"StepStoredAsTextNamesNoStep", QStringLiteral("5"), false, OnboardingStep::permissions, true},
        RestoreCase{"StepStoredAsWholeDouble", 4.0, false, OnboardingStep::cleanup, false},
        RestoreCase{"FlagStoredAsTextIsNotFinished", 3, QStringLiteral("true"), OnboardingStep::hotkey, false}),
    [](const ::testing::TestParamInfo<RestoreCase> &info) { return std::string(info.param.name); });

// Here 6 is a valid raw value in the full walk, but the list handed in does not contain that step.
// Being a known step is therefore not enough: restoring falls back to permissions and stores 1.
TEST(RestoreRuleStepListTest, AStoredStepOutsideTheWindowsListStartsOver)
{
    ProgressStoreFixture fixture;
    ASSERT_TRUE(fixture.store.setValue(kStepKey, 6));
    fixture.writes.clear();
    const QList<OnboardingStep> withoutGlossary{OnboardingStep::permissions, OnboardingStep::microphone,
                                                OnboardingStep::completion};
    EXPECT_EQ(onboardingProgress::restoreStartStep(fixture.store, withoutGlossary), OnboardingStep::permissions);
    EXPECT_EQ(fixture.writes, QList{ProgressStoreFixture::stepWrite(1)});
}

// The order matters if the process stops between the two writes. With the flag first, the store
// already counts as finished; with the position first, it would hold 7 without the flag, and by
// the table above onboarding would open again at completion.
TEST(OnboardingCompletionFlagTest, MarkingWritesTheFlagBeforeThePosition)
{
    ProgressStoreFixture fixture;
    EXPECT_FALSE(OnboardingCoordinator::isOnboardingCompleted(fixture.store));
    EXPECT_TRUE(fixture.writes.isEmpty()) << "asking has no side effects";

    OnboardingCoordinator::markOnboardingCompleted(fixture.store);

    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ(fixture.writes, (QList{ProgressStoreFixture::completedWrite(), ProgressStoreFixture::stepWrite(7)}));
    EXPECT_TRUE(OnboardingCoordinator::isOnboardingCompleted(fixture.store));
    // What a restart reads back.
    PreferenceStore reopened(fixture.store.filePath());
    EXPECT_TRUE(OnboardingCoordinator::isOnboardingCompleted(reopened));
    EXPECT_EQ(onboardingProgress::storedStepValue(reopened), 7);
}

// ---- Practice samples

class SeedTranslationTargetTest : public ::testing::Test {
protected:
    ProgressStoreFixture m_fixture;
    const QString m_targetKey = QStringLiteral("Talvenor.labsTranslationTargetLanguage");
};

TEST_F(SeedTranslationTargetTest, SeedsATargetOtherThanThePracticeLanguage)
{
    seedDefaultTranslationTarget(m_fixture.store, AppLanguage::zhHans);
    EXPECT_EQ(m_fixture.store.value(m_targetKey), QVariant(QStringLiteral("english")));

    // Needs a second, empty store: the first one now holds a target, and seeding does not replace
    // a stored value.
    ProgressStoreFixture english;
    seedDefaultTranslationTarget(english.store, AppLanguage::en);
    EXPECT_EQ(english.store.value(m_targetKey), QVariant(QStringLiteral("french")));
}

// Presence of a value decides, not its content. The number 3 is not even text, yet seeding must
// not replace it, whichever app language is passed.
TEST_F(SeedTranslationTargetTest, AnyStoredValueIsLeftAlone)
{
    ASSERT_TRUE(m_fixture.store.setValue(m_targetKey, QStringLiteral("custom")));
    ProgressStoreFixture notAText;
    ASSERT_TRUE(notAText.store.setValue(m_targetKey, 3));
    m_fixture.writes.clear();
    notAText.writes.clear();

    for (AppLanguage language : appLanguage::kAllCases) {
        seedDefaultTranslationTarget(m_fixture.store, language);
        seedDefaultTranslationTarget(notAText.store, language);
    }
    EXPECT_TRUE(m_fixture.writes.isEmpty());
    EXPECT_TRUE(notAText.writes.isEmpty());
    EXPECT_EQ(m_fixture.store.value(m_targetKey), QVariant(QStringLiteral("custom")));
}

struct GlossaryTermCase {
    // Used as the test name suffix, under the same naming limits as in RestoreCase.
    const char *name;
    QString text;
    AppLanguage language;
    bool expected;
};

class SampleGlossaryTermTest : public ::testing::TestWithParam<GlossaryTermCase> {};

TEST_P(SampleGlossaryTermTest, RecognisesTheSampleTerm)
{
    EXPECT_EQ(containsSampleGlossaryTerm(GetParam().text, GetParam().language), GetParam().expected);
}

// English matching ignores case and whitespace, including line breaks, the ideographic space
// U+3000 and the no-break space U+00A0, so a term split by the recogniser still counts. Chinese
// matching does not skip a space. Each language looks for its own term, and a near miss such as
// Blinker, with one letter more, is rejected.
INSTANTIATE_TEST_SUITE_P(
    Onboarding, SampleGlossaryTermTest,
    ::testing::Values(
        GlossaryTermCase{"EnglishPlain", QStringLiteral("Meet me at Blinkr."), AppLanguage::en, true},
        GlossaryTermCase{"EnglishOtherCase", QStringLiteral("BLINKR rocks"), AppLanguage::en, true},
        GlossaryTermCase{"EnglishSplitBySpace", QStringLiteral("Blin kr"), AppLanguage::en, true},
        GlossaryTermCase{"EnglishSplitByLineBreak", QStringLiteral("Blin\nkr"), AppLanguage::en, true},
        GlossaryTermCase{"EnglishSplitByUnicodeSpace", QStringLiteral("Bli\u3000nk\u00a0r"), AppLanguage::en, true},
        GlossaryTermCase{"EnglishMisheard", QStringLiteral("Blinker"), AppLanguage::en, false},
        GlossaryTermCase{"EnglishChineseTermDoesNotCount", QStringLiteral("蓝云千帆"), AppLanguage::en, false},
        GlossaryTermCase{"ChinesePlain", QStringLiteral("我在用蓝云千帆。"), AppLanguage::zhHans, true},
        GlossaryTermCase{"ChineseSplitBySpace", QStringLiteral("蓝云 千帆"), AppLanguage::zhHans, false},
        GlossaryTermCase{"ChineseEnglishTermDoesNotCount", QStringLiteral("Blinkr"), AppLanguage::zhHans, false},
        GlossaryTermCase{"Empty", QString(), AppLanguage::en, false}),
    [](const ::testing::TestParamInfo<GlossaryTermCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
