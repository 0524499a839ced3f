/*
 * Exercises the dictation settings against two scratch stores, one standard and one shared, that
 * each test creates afresh. Values go in either through the setters or straight into a store under
 * a literal key, and come back through the getters, so both the key names and the fallback rules
 * are pinned. Setter calls sit in ASSERT_TRUE because the checks after them mean nothing if a
 * write failed.
 */
#include "SessionFakes.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::ScratchDictationSettings;

TEST(DictationSettings, MissingValuesReadAsTheirDefaults)
{
    ScratchDictationSettings scratch;
    const DictationSettings &settings = scratch.settings;
    EXPECT_FALSE(settings.labsEnabled());
    // The one switch here that is on by default; the other three start off.
    EXPECT_TRUE(settings.autoTranslateEnabled());
    EXPECT_FALSE(settings.labsAutoExplainEnabled());
    EXPECT_FALSE(settings.labsReplyAssistantEnabled());
    // With nothing stored there is no override at all, unlike the two triggers below, which fall
    // back to a fixed phrase.
    EXPECT_FALSE(settings.translateTriggerOverride().has_value());
    EXPECT_EQ(settings.explainTrigger(), "帮我解释");
    EXPECT_EQ(settings.replyTrigger(), "帮我回复");
    EXPECT_EQ(settings.translationTargetRaw(), "english");
    EXPECT_EQ(settings.customTranslationTarget(), "");
}

// Each setting is written under its own key in its own store, and read back from there, so the
// settings screens that share these keys see the same values.
TEST(DictationSettings, EachSettingLivesUnderItsKeyInItsStore)
{
    ScratchDictationSettings scratch;
    DictationSettings &settings = scratch.settings;
    // Every value written here differs from its default, so a setter that reported success without
    // storing anything would still be caught below.
    ASSERT_TRUE(settings.setLabsEnabled(true));
    ASSERT_TRUE(settings.setAutoTranslateEnabled(false));
    ASSERT_TRUE(settings.setLabsAutoExplainEnabled(true));
    ASSERT_TRUE(settings.setLabsReplyAssistantEnabled(true));
    ASSERT_TRUE(settings.setTranslateTriggerOverride(QStringLiteral("翻一下")));
    ASSERT_TRUE(settings.setExplainTrigger(QStringLiteral("explain this")));
    ASSERT_TRUE(settings.setReplyTrigger(QStringLiteral("answer")));
    ASSERT_TRUE(settings.setTranslationTargetRaw(QStringLiteral("japanese")));
    ASSERT_TRUE(settings.setCustomTranslationTarget(QStringLiteral("Klingon")));

    const QVariantHash standard{{"Talvenor.labsEnabled", true},
                                {"Talvenor.labsAutoTranslateEnabled", false},
                                {"Talvenor.labsAutoExplainEnabled", true},
                                {"Talvenor.labsReplyAssistantEnabled", true}};
    const QVariantHash shared{{"Talvenor.labsTranslateTrigger", "翻一下"},
                              {"Talvenor.labsExplainTrigger", "explain this"},
                              {"Talvenor.labsReplyTrigger", "answer"},
                              {"Talvenor.labsTranslationTargetLanguage", "japanese"},
                              {"Talvenor.labsCustomTranslationTargetLanguage", "Klingon"}};
    // Each key is checked in both stores: present with its value in one, absent from the other.
    // Hash order is unspecified, so the failure message names the key.
    for (auto it = standard.begin(); it != standard.end(); ++it) {
        EXPECT_EQ(scratch.standard.value(it.key()), it.value()) << qPrintable(it.key());
        EXPECT_FALSE(scratch.shared.contains(it.key())) << qPrintable(it.key());
    }
    for (auto it = shared.begin(); it != shared.end(); ++it) {
        EXPECT_EQ(scratch.shared.value(it.key()), it.value()) << qPrintable(it.key());
        EXPECT_FALSE(scratch.standard.contains(it.key())) << qPrintable(it.key());
    }

    // Another writer (a settings screen) is seen at the next read.
    scratch.standard.setValue("Talvenor.labsEnabled", false);
    scratch.shared.setValue("Talvenor.labsReplyTrigger", "reply please");
    EXPECT_FALSE(settings.labsEnabled());
    EXPECT_EQ(settings.replyTrigger(), "reply please");
}

TEST(DictationSettings, ValueOfAnotherTypeReadsAsTheDefault)
{
    ScratchDictationSettings scratch;
    // QVariant would convert this string to false, and the 7 below to "7". Getting true and no
    // override shows that the stored type is checked rather than converted.
    scratch.standard.setValue("Talvenor.labsAutoTranslateEnabled", "false");
    scratch.shared.setValue("Talvenor.labsTranslateTrigger", 7);
    scratch.shared.setValue("Talvenor.labsExplainTrigger", true);
    EXPECT_TRUE(scratch.settings.autoTranslateEnabled());
    EXPECT_FALSE(scratch.settings.translateTriggerOverride().has_value());
    EXPECT_EQ(scratch.settings.explainTrigger(), "帮我解释");
}

TEST(DictationSettings, EmptyTranslatePhraseIsAnOverrideUntilCleared)
{
    ScratchDictationSettings scratch;
    ASSERT_TRUE(scratch.settings.setTranslateTriggerOverride(QString("")));
    // An empty optional never equals a string, so this passes only if the empty phrase is kept as
    // a present value.
    EXPECT_EQ(scratch.settings.translateTriggerOverride(), QString(""));
    ASSERT_TRUE(scratch.settings.setTranslateTriggerOverride(std::nullopt));
    EXPECT_FALSE(scratch.settings.translateTriggerOverride().has_value());
    // The getter alone can't prove removal, since a value of the wrong type also reads as no
    // override.
    EXPECT_FALSE(scratch.shared.contains("Talvenor.labsTranslateTrigger"));
}

} // namespace
} // namespace talvenor
