/*
 * Tests voice command settings along their path: loading triggers and the translation target from
 * a preference store, checking a new trigger, finding a command in a transcript and turning a
 * reply into an intent. The helpers build settings for the transcript table and the validation
 * tests, while the load tests write raw values to a store in a temporary folder and read them
 * back. The flag usesDefaultTranslateTrigger links these parts: a built-in translate trigger is
 * compared without regard to case, a stored one exactly.
 */
#include "platform/PreferenceStore.h"
#include "postprocess/ReplyAssistantIntent.h"
#include "session/SessionPreferenceKeys.h"
#include "postprocess/VoiceCommandSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Action = VoiceCommandAction;
using Error = VoiceCommandSettingsValidationError;

const std::vector<Action> kAllActions{Action::translate, Action::explain, Action::reply};

VoiceCommandSettings chineseDefaults()
{
    VoiceCommandSettings settings;
    settings.translateTrigger = QStringLiteral("帮我翻译");
    settings.explainTrigger = QStringLiteral("帮我解释");
    settings.replyTrigger = QStringLiteral("帮我回复");
    return settings;
}

// Only the translate trigger depends on the language. The explain and reply triggers stay Chinese,
// which is why validation under English settings still finds 帮我回复 taken.
VoiceCommandSettings englishDefaults()
{
    VoiceCommandSettings settings = chineseDefaults();
    settings.translateTrigger = QStringLiteral("Please translate");
    return settings;
}

// Works on its own copy of the settings, so a caller's defaults stay unchanged. Passing {} or
// nullopt keeps a trigger, while an empty QString() is a value and overwrites it;
// EmptyTriggerNeverMatches relies on that difference.
VoiceCommandSettings withTriggers(VoiceCommandSettings settings, std::optional<QString> translate,
                                  std::optional<QString> explain, std::optional<QString> reply = std::nullopt)
{
    if (translate) {
        settings.translateTrigger = *translate;
        // Cleared even when the new text equals the built-in one, as it is for a stored trigger.
        // StoredEnglishTriggerKeepsCase passes "Please translate" again and so expects "please
        // translate hello" not to match.
        settings.usesDefaultTranslateTrigger = false;
    }
    if (explain)
        settings.explainTrigger = *explain;
    if (reply)
        settings.replyTrigger = *reply;
    return settings;
}

struct MatchCase {
    const char *name;
    VoiceCommandSettings settings;
    QString transcript;
    std::vector<Action> enabled;
    std::optional<Action> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MatchCase.
void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << c.name;
}


class TriggerMatchTest : public ::testing::TestWithParam<MatchCase> {};

// The winning trigger needs other text around it, except for reply. Whitespace and punctuation do
// not count as text, but another command's trigger does: in 帮我翻译帮我回复 translate wins at 0 and the
// reply trigger serves as its text. A winner without text ends the search, so "translate please"
// gives nothing, although "please" is the reply trigger in that row.
TEST_P(TriggerMatchTest, FindsTheFirstCommand)
{
    const MatchCase &c = GetParam();
    const std::optional<VoiceCommandMatch> match = c.settings.matchCommand(c.transcript, c.enabled);
    if (!c.expected) {
        // The streamed message is evaluated only when the check fails, that is when match holds a
        // value, so the dereference never meets an empty optional.
        EXPECT_FALSE(match.has_value()) << kVoiceCommandActionTable.text(match->action).toStdString();
        return;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->action, *c.expected);
    // The trimmed transcript comes back whole, trigger included.
    EXPECT_EQ(match->text, c.transcript.trimmed());
}

// "é" precomposed and as "e" with a combining acute accent.
const QString kComposed = QStringLiteral("explique caf\u00e9");
// This has 14 UTF-16 units against 13 in kComposed, so a unit-by-unit comparison would miss the
// matches expected below.
const QString kDecomposed = QStringLiteral("explique cafe\u0301");

// Candidates are ranked by start, then by length, then in the order explain, reply, translate,
// whatever the order of the enabled list. In EarlierMatchWins explain starts at 0 and translate at
// 11, so explain wins. In "translate this sentence" both triggers start at 0, and the 14
// characters of "translate this" beat the 9 of "translate". Composed and decomposed accents match
// in both directions, but a trigger ending in q must not match a q that carries a combining
// accent.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, TriggerMatchTest,
    ::testing::Values(
        MatchCase{"DefaultEnglishTriggerIgnoresCase", englishDefaults(),
                  QStringLiteral("please TRANSLATE the weather is nice today"), kAllActions, Action::translate},
        MatchCase{"StoredEnglishTriggerKeepsCase", withTriggers(englishDefaults(), QStringLiteral("Please translate"), {}),
                  QStringLiteral("please translate hello"), kAllActions, std::nullopt},
        MatchCase{"TriggerAtTheEnd", chineseDefaults(), QStringLiteral("今天天气很好帮我翻译成英文"), kAllActions,
                  Action::translate},
        MatchCase{"TriggerAlone", chineseDefaults(), QStringLiteral("帮我翻译"), kAllActions, std::nullopt},
        MatchCase{"TriggerWithOnlyPunctuation", chineseDefaults(), QStringLiteral(" 帮我翻译。  "), kAllActions,
                  std::nullopt},
        MatchCase{"EnglishTriggerWithOnlyPunctuation", englishDefaults(), QStringLiteral("Please translate!?\n…"),
                  kAllActions, std::nullopt},
        MatchCase{"ReplyNeedsNoOtherText", chineseDefaults(), QStringLiteral(" 帮我回复 "), kAllActions, Action::reply},
        MatchCase{"EarlierMatchWins", chineseDefaults(), QStringLiteral("帮我解释量子纠缠，然后帮我翻译"), kAllActions,
                  Action::explain},
        MatchCase{"LongerTriggerWinsAtOneStart",
                  withTriggers(chineseDefaults(), QStringLiteral("translate"), QStringLiteral("translate this")),
                  QStringLiteral("translate this sentence"), kAllActions, Action::explain},
        MatchCase{"RawValueOrderBreaksFullTies",
                  withTriggers(chineseDefaults(), QStringLiteral("do it"), QStringLiteral("do it"), QStringLiteral("do it")),
                  QStringLiteral("do it now"), kAllActions, Action::explain},
        MatchCase{"ReplyBeforeTranslateOnFullTie",
                  withTriggers(chineseDefaults(), QStringLiteral("do it"), {}, QStringLiteral("do it")),
                  QStringLiteral("do it now"), kAllActions, Action::reply},
        MatchCase{"OtherTriggersCountAsText", chineseDefaults(), QStringLiteral("帮我翻译帮我回复"),
                  {Action::translate, Action::reply}, Action::translate},
        MatchCase{"FirstCandidateWithoutTextIsNotPassedOver",
                  withTriggers(chineseDefaults(), QStringLiteral("translate please"), {}, QStringLiteral("please")),
                  QStringLiteral("translate please"), kAllActions, std::nullopt},
        MatchCase{"DisabledActionIsIgnored", chineseDefaults(), QStringLiteral("帮我解释这个词"), {Action::translate},
                  std::nullopt},
        MatchCase{"NoActionEnabled", chineseDefaults(), QStringLiteral("帮我解释这个词"), {}, std::nullopt},
        MatchCase{"BlankTranscript", chineseDefaults(), QStringLiteral(" \n\t"), kAllActions, std::nullopt},
        MatchCase{"EmptyTriggerNeverMatches", withTriggers(chineseDefaults(), QString(), QString(), QString()),
                  QStringLiteral("hello there"), kAllActions, std::nullopt},
        MatchCase{"BlankTriggerIsSkipped",
                  withTriggers(chineseDefaults(), QStringLiteral("  \n"), QStringLiteral("\t"), QStringLiteral(" ")),
                  QStringLiteral("帮我翻译 hello"), kAllActions, std::nullopt},
        MatchCase{"DecomposedTextComposedTrigger", withTriggers(chineseDefaults(), {}, kComposed),
                  kDecomposed + QStringLiteral(" noir"), kAllActions, Action::explain},
        MatchCase{"ComposedTextDecomposedTrigger", withTriggers(chineseDefaults(), {}, kDecomposed),
                  QStringLiteral("Bitte ") + kComposed, kAllActions, Action::explain},
        MatchCase{"PlainLetterIsNotTheBaseOfAnAccentedOne",
                  withTriggers(chineseDefaults(), {}, QStringLiteral("explique q")),
                  QStringLiteral("explique q\u0301 noir"), kAllActions, std::nullopt}),
    [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

class VoiceCommandSettingsLoadTest : public ::testing::Test {
protected:
    // Must be declared before m_store, whose initialiser asks it for a path. Members are destroyed
    // in reverse, so the store is gone before the folder is removed.
    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath(QStringLiteral("shared.json"))};
};

// A list of de-DE and en-GB gives English, as does an empty list, and zh-Hans-CN gives Chinese
// although it carries a region.
TEST_F(VoiceCommandSettingsLoadTest, NothingStoredGivesTheDefaultsOfTheInterfaceLanguage)
{
    const VoiceCommandSettings english = VoiceCommandSettings::load(m_store, {QStringLiteral("de-DE"), QStringLiteral("en-GB")});
    EXPECT_EQ(english, englishDefaults());
    EXPECT_TRUE(english.usesDefaultTranslateTrigger);
    EXPECT_EQ(english.translationTargetName(), QStringLiteral("English"));

    EXPECT_EQ(VoiceCommandSettings::load(m_store, {QStringLiteral("zh-Hans-CN")}), chineseDefaults());
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {}), englishDefaults());

    // The stored interface language comes before the system's.
    m_store.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("zh-Hans"));
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {QStringLiteral("en-US")}).translateTrigger, QStringLiteral("帮我翻译"));
    m_store.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("fr"));
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {QStringLiteral("en-US")}).translateTrigger,
              QStringLiteral("Please translate"));
}

// Loading does not trim: the spaces around the trigger and the custom name survive. The steps
// share one store, so later loads still see values set earlier, such as the custom name.
TEST_F(VoiceCommandSettingsLoadTest, StoredValuesAreReadAsTheyStand)
{
    m_store.setValue(QLatin1String(sessionkeys::kTranslateTrigger), QStringLiteral(" Please translate "));
    m_store.setValue(QLatin1String(sessionkeys::kExplainTrigger), QStringLiteral("explain this"));
    m_store.setValue(QLatin1String(sessionkeys::kReplyTrigger), 42); // not a text: the default stays
    m_store.setValue(QLatin1String(sessionkeys::kTranslationTargetLanguage), QStringLiteral("traditionalChinese"));
    m_store.setValue(QLatin1String(sessionkeys::kCustomTranslationTargetLanguage), QStringLiteral(" Klingon "));
    const VoiceCommandSettings settings = VoiceCommandSettings::load(m_store, {QStringLiteral("en")});
    EXPECT_EQ(settings.translateTrigger, QStringLiteral(" Please translate "));
    EXPECT_FALSE(settings.usesDefaultTranslateTrigger);
    EXPECT_EQ(settings.explainTrigger, QStringLiteral("explain this"));
    EXPECT_EQ(settings.replyTrigger, QStringLiteral("帮我回复"));
    EXPECT_EQ(settings.translationTarget, TranslationTargetLanguage::traditionalChinese);
    EXPECT_EQ(settings.translationTargetName(), QStringLiteral("Traditional Chinese"));
    EXPECT_EQ(settings.customTranslationTarget, QStringLiteral(" Klingon "));

    m_store.setValue(QLatin1String(sessionkeys::kTranslationTargetLanguage), QStringLiteral("latin"));
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {}).translationTarget, TranslationTargetLanguage::english);
    m_store.setValue(QLatin1String(sessionkeys::kTranslationTargetLanguage), QStringLiteral("custom"));
    // Trimming happens when the name is built; the store still holds Klingon with its spaces.
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {}).translationTargetName(), QStringLiteral("Klingon"));
    // A blank custom name counts as none, so the target name falls back to English.
    m_store.setValue(QLatin1String(sessionkeys::kCustomTranslationTargetLanguage), QStringLiteral(" \n"));
    EXPECT_EQ(VoiceCommandSettings::load(m_store, {}).translationTargetName(), QStringLiteral("English"));
}

TEST(VoiceCommandSettingsTest, DefaultTranslateTriggerFollowsTheLanguageUnlessStored)
{
    EXPECT_EQ(VoiceCommandSettings::defaultTranslateTrigger(std::nullopt, AppLanguage::en), QStringLiteral("Please translate"));
    EXPECT_EQ(VoiceCommandSettings::defaultTranslateTrigger(std::nullopt, AppLanguage::zhHans), QStringLiteral("帮我翻译"));
    EXPECT_EQ(VoiceCommandSettings::defaultTranslateTrigger(QStringLiteral("übersetze"), AppLanguage::en),
              QStringLiteral("übersetze"));
}

// validate returns nullopt for a usable trigger. The new text is trimmed before it is compared
// with the built-in trigger, as the padded "please translate" shows, and the action's own trigger
// is left out, so that keeping an unchanged text is no duplicate.
TEST(VoiceCommandSettingsTest, ValidationRejectsBlankAndTakenTriggers)
{
    const VoiceCommandSettings english = englishDefaults();
    EXPECT_EQ(english.validate(QStringLiteral(" \t\n"), Action::explain), Error::emptyTrigger);
    // The built-in English trigger is taken whatever its case.
    EXPECT_EQ(english.validate(QStringLiteral("  please translate "), Action::explain), Error::duplicateTrigger);
    EXPECT_EQ(english.validate(QStringLiteral("帮我回复"), Action::explain), Error::duplicateTrigger);
    EXPECT_EQ(english.validate(QStringLiteral("帮我回复"), Action::reply), std::nullopt); // its own trigger
    EXPECT_EQ(english.validate(QStringLiteral("please explain"), Action::explain), std::nullopt);

    // A trigger the user typed is compared exactly.
    const VoiceCommandSettings typed = withTriggers(englishDefaults(), QStringLiteral("Please translate"), {});
    // withTriggers cleared the flag, so the lower-case p is enough to make this a different
    // trigger.
    EXPECT_EQ(typed.validate(QStringLiteral("  please translate "), Action::explain), std::nullopt);
    EXPECT_EQ(typed.validate(QStringLiteral("Please translate"), Action::reply), Error::duplicateTrigger);
    const VoiceCommandSettings accented = withTriggers(englishDefaults(), {}, kComposed);
    EXPECT_EQ(accented.validate(kDecomposed, Action::reply), Error::duplicateTrigger);
}

// The intent carries the whole text, trigger included. Without text, or for another action, make
// returns nullopt.
TEST(VoiceCommandSettingsTest, ReplyIntentOnlyForAReplyWithText)
{
    EXPECT_EQ(ReplyAssistantIntent::make(Action::reply, QStringLiteral("帮我回复 say yes")),
              (ReplyAssistantIntent{QStringLiteral("帮我回复 say yes")}));
    EXPECT_EQ(ReplyAssistantIntent::make(Action::reply, std::nullopt), std::nullopt);
    EXPECT_EQ(ReplyAssistantIntent::make(Action::translate, QStringLiteral("text")), std::nullopt);
}

// Going from case to text and back also catches two cases that share one text, because the lookup
// could return only one of them. The loops take their cases from the tables, so a new entry there
// is covered too.
TEST(VoiceCommandSettingsTest, StoredAndSentNamesRoundTrip)
{
    for (const TranslationTargetLanguage target : kTranslationTargetLanguageTable.allCases()) {
        const QString raw = kTranslationTargetLanguageTable.text(target);
        EXPECT_FALSE(raw.isEmpty());
        EXPECT_EQ(kTranslationTargetLanguageTable.value(raw), target);
        VoiceCommandSettings settings;
        settings.translationTarget = target;
        EXPECT_FALSE(settings.translationTargetName().isEmpty()) << raw.toStdString();
    }
    for (const Action action : kVoiceCommandActionTable.allCases())
        EXPECT_EQ(kVoiceCommandActionTable.value(kVoiceCommandActionTable.text(action)), action);
    for (const PostprocessAction action : kPostprocessActionTable.allCases())
        EXPECT_EQ(kPostprocessActionTable.value(kPostprocessActionTable.text(action)), action);
}

} // namespace
