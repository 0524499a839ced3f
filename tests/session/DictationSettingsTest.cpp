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
    EXPECT_TRUE(settings.autoTranslateEnabled());
    EXPECT_FALSE(settings.labsAutoExplainEnabled());
    EXPECT_FALSE(settings.labsReplyAssistantEnabled());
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
    EXPECT_EQ(settings.voiceCommandSettings().replyTrigger, "reply please");
}

TEST(DictationSettings, ValueOfAnotherTypeReadsAsTheDefault)
{
    ScratchDictationSettings scratch;
    scratch.standard.setValue("Talvenor.labsAutoTranslateEnabled", "false");
    scratch.shared.setValue("Talvenor.labsTranslateTrigger", 7);
    scratch.shared.setValue("Talvenor.labsExplainTrigger", true);
    EXPECT_TRUE(scratch.settings.autoTranslateEnabled());
    EXPECT_FALSE(scratch.settings.translateTriggerOverride().has_value());
    EXPECT_EQ(scratch.settings.explainTrigger(), "帮我解释");
}

TEST(DictationSettings, TranslateTriggerFollowsTheOverrideOrTheInterfaceLanguage)
{
    struct Case {
        const char *name;
        std::optional<QString> override;
        AppLanguage language;
        QString trigger;
        bool usesDefault;
    };
    const Case cases[] = {
        {"absent, Chinese", std::nullopt, AppLanguage::zhHans, QStringLiteral("帮我翻译"), true},
        {"absent, English", std::nullopt, AppLanguage::en, QStringLiteral("Please translate"), true},
        {"empty is an override", QString(""), AppLanguage::en, QString(""), false},
        {"stored phrase", QStringLiteral(" translate it "), AppLanguage::zhHans, QStringLiteral(" translate it "), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDictationSettings scratch;
        scratch.language = c.language;
        ASSERT_TRUE(scratch.settings.setTranslateTriggerOverride(c.override));
        const VoiceCommandSettings settings = scratch.settings.voiceCommandSettings();
        EXPECT_EQ(settings.translateTrigger, c.trigger);
        EXPECT_EQ(settings.usesDefaultTranslateTrigger, c.usesDefault);
    }

    // Clearing the override brings the built-in phrase back.
    ScratchDictationSettings scratch;
    ASSERT_TRUE(scratch.settings.setTranslateTriggerOverride(QStringLiteral("x")));
    ASSERT_TRUE(scratch.settings.setTranslateTriggerOverride(std::nullopt));
    EXPECT_EQ(scratch.settings.voiceCommandSettings().translateTrigger, "帮我翻译");
    EXPECT_TRUE(scratch.settings.voiceCommandSettings().usesDefaultTranslateTrigger);
}

TEST(DictationSettings, TranslationTargetIsTheCaseOfItsRawValueOrEnglish)
{
    const std::pair<QString, TranslationTargetLanguage> cases[] = {
        {"traditionalChinese", TranslationTargetLanguage::traditionalChinese},
        {"custom", TranslationTargetLanguage::custom},
        {"latin", TranslationTargetLanguage::english},
        {"Japanese", TranslationTargetLanguage::english},
        {"", TranslationTargetLanguage::english},
    };
    for (const auto &[raw, target] : cases) {
        SCOPED_TRACE(qPrintable(raw));
        ScratchDictationSettings scratch;
        ASSERT_TRUE(scratch.settings.setTranslationTargetRaw(raw));
        ASSERT_TRUE(scratch.settings.setCustomTranslationTarget(QStringLiteral("Esperanto")));
        const VoiceCommandSettings settings = scratch.settings.voiceCommandSettings();
        EXPECT_EQ(settings.translationTarget, target);
        EXPECT_EQ(settings.customTranslationTarget, "Esperanto");
    }
}

} // namespace
} // namespace talvenor
