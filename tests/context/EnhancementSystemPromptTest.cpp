#include "context/EnhancementSystemPrompt.h"
#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Without an interface language every text reads as its key, so the expected prompts below
// spell out exactly which sections and lines were chosen, and in which order.
struct PromptCase {
    const char *name;
    EnhancementPromptInputs inputs;
    QString expected;
};

const QString kRole = QStringLiteral("prompt.role\n\n");
const QString kFormat = QStringLiteral("\n\nprompt.output_format");

RealtimeContext notesContext()
{
    return {QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), std::nullopt, QStringLiteral("/tmp/plan.txt")};
}

class EnhancementSystemPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(EnhancementSystemPromptTest, SectionsFollowTheLevelAndTheInputs)
{
    EXPECT_EQ(enhancementSystemPrompt::build(GetParam().inputs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, EnhancementSystemPromptTest,
    ::testing::Values(
        PromptCase{"NoneWithoutGlossary",
                   {QString(), std::nullopt, notesContext(), {}, ContextLevel::none},
                   kRole + QStringLiteral("prompt.style_header\n") + kFormat},
        PromptCase{"NoneKeepsTheGlossaryButNotTheEnvironment",
                   {QStringLiteral("Be faithful."), std::nullopt, notesContext(), {"Talvenor", "Qt"}, ContextLevel::none},
                   kRole +
                       QStringLiteral("prompt.context_intro\n\nprompt.glossary_header\nprompt.glossary_intro\n"
                                      "Talvenorprompt.separatorQt\n\nprompt.style_header\nBe faithful.") +
                       kFormat},
        PromptCase{"RealtimeWithoutAnythingKnownHasNoContext",
                   {QStringLiteral("Tidy."), std::nullopt, {std::nullopt, QStringLiteral("org.example"), std::nullopt, std::nullopt}, {}, ContextLevel::realtime},
                   kRole + QStringLiteral("prompt.style_header\nTidy.") + kFormat},
        PromptCase{"RealtimeNamesTheApplicationAndDocument",
                   {QStringLiteral("Tidy."), QString(), notesContext(), {}, ContextLevel::realtime},
                   kRole +
                       QStringLiteral("prompt.context_intro\n\nprompt.env_header\nprompt.env_app: Notes"
                                      "prompt.separatorprompt.env_document: /tmp/plan.txt\n\nprompt.style_header\nTidy.") +
                       kFormat},
        PromptCase{"LongTermWithAnAppPromptAndAnEmptyWindowTitle",
                   {QStringLiteral("Tidy."), QStringLiteral("Use bullet points"),
                    {QStringLiteral("Mail"), std::nullopt, QString(), std::nullopt}, {"Qt"}, ContextLevel::longTerm},
                   kRole +
                       QStringLiteral("prompt.context_intro\n\nprompt.glossary_header\nprompt.glossary_intro\nQt\n\n"
                                      "prompt.env_header\nprompt.env_app: Mailprompt.separatorprompt.env_window: \n\n"
                                      "prompt.style_header\nTidy.\n\nprompt.app_specific_header\nUse bullet points") +
                       kFormat}),
    [](const ::testing::TestParamInfo<PromptCase> &info) { return std::string(info.param.name); });

TEST(EnhancementSystemPromptLanguages, EveryTextHasAWordingInBothLanguages)
{
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        talvenor::testing::ScopedLanguage scoped(language);
        const QString prompt = enhancementSystemPrompt::build(
            {QStringLiteral("Tidy."), QStringLiteral("Short"), notesContext(), {"Qt", "KDE"}, ContextLevel::shortTerm});
        EXPECT_FALSE(prompt.contains(QStringLiteral("prompt."))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(QStringLiteral("<transcription>")));
        EXPECT_NE(RealtimeContext{}.promptText(), QStringLiteral("prompt.env_none"));
    }
}

} // namespace
