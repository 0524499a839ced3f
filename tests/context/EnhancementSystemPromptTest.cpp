/*
 * Compares whole system prompts, character by character, with the text expected for given inputs,
 * so a moved blank line fails a case just as a missing section does. Two parameterised suites feed
 * their tables to build() and buildForRerecognition(). They share one application context, one
 * remembered snapshot and profile, and the blocks these should yield, so the rows mainly vary the
 * context level and the optional inputs. The last test installs a real interface language instead,
 * where a key left in the output gives away a text that has no wording.
 */
#include "context/EnhancementSystemPrompt.h"
#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Without an interface language every text reads as its key, so the expected prompts below
// spell out exactly which sections and lines were chosen, and in which order.
struct PromptCase {
    // googletest appends this to the test name through the lambda at the end of the table, so it
    // must be unique within the table and made of letters, digits and underscores.
    const char *name;
    EnhancementPromptInputs inputs;
    QString expected;
    enhancementSystemPrompt::RememberedContext remembered = {};
};

// The blank lines around the middle of the prompt belong to these two constants: the role ends
// with one and the output format starts with one. With an empty style text the expected prompt
// therefore has three line breaks in a row, one from the style header and two from kFormat.
const QString kRole = QStringLiteral("prompt.role\n\n");
const QString kFormat = QStringLiteral("\n\nprompt.output_format");

// The fields are application name, application identifier, window title and document. The
// identifier appears in none of the expected prompts, and the absent window title gives no
// env_window entry, so this context reads as an application and a document.
RealtimeContext notesContext()
{
    return {QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), std::nullopt, QStringLiteral("/tmp/plan.txt")};
}

// TestWithParam is tied to one parameter type, which is why the rerecognition table further down
// has a fixture of its own.
class EnhancementSystemPromptTest : public ::testing::TestWithParam<PromptCase> {};

// The absent intent and the empty entity list are there to be left out: kRecentBlock has lines for
// topic, domain focus and vocabulary and nothing for these two.
const ContextSnapshotData kSnapshot{.topic = QStringLiteral("budget"),
                                    .currentIntent = std::nullopt,
                                    .domainFocus = QStringLiteral("finance"),
                                    .recentVocabulary = QStringList{"forecast", "accrual"},
                                    .entityCloud = QStringList()};
// The identity is present but empty, while the language habits are absent. The first still gets
// its line, "prompt.user_identity: " with nothing after it, and the second gets none. The name
// with an accent checks that text beyond ASCII comes through unchanged.
const UserProfileData kProfile{.identity = QString(),
                               .primaryDomains = QStringList{"law"},
                               .languageHabits = std::nullopt,
                               .fixedEntities = QStringList{"Acme", "Zoë"}};
// Copies the two values above, so it has to stay below them: constants at namespace scope are
// initialised in the order they are written.
const enhancementSystemPrompt::RememberedContext kRemembered{kSnapshot, kProfile};

// List entries are joined by a localized separator, which also reads as its key here:
// "Acmeprompt.separatorZoë" is Acme, the separator, Zoë. The block ends without a line break, so
// the tables add the blank line between blocks themselves.
const QString kProfileBlock = QStringLiteral("prompt.profile_header\nprompt.user_identity: \n"
                                             "prompt.primary_domains: law\n"
                                             "prompt.common_entities: Acmeprompt.separatorZoë");
const QString kRecentBlock = QStringLiteral("prompt.recent_context_header\nprompt.current_topic: budget\n"
                                            "prompt.domain_focus: finance\n"
                                            "prompt.recent_vocab: forecastprompt.separatoraccrual");
// Unlike the profile and recent blocks, which put each value on its own line, the environment is a
// single line whose entries are joined by the separator.
const QString kNotesEnvironment = QStringLiteral("prompt.env_header\nprompt.env_app: Notes"
                                                 "prompt.separatorprompt.env_document: /tmp/plan.txt");

// The remembered context is passed in whatever the level is, so a row that sets it also shows
// whether the level lets it through.
TEST_P(EnhancementSystemPromptTest, SectionsFollowTheLevelAndTheInputs)
{
    EXPECT_EQ(enhancementSystemPrompt::build(GetParam().inputs, GetParam().remembered), GetParam().expected);
}

// The levels build on each other: none allows the glossary alone, realtime adds the environment,
// shortTerm the recent context and longTerm the profile. The order in the prompt is glossary,
// profile, recent context, environment, then style and the application's own prompt. The context
// intro appears only when at least one block follows it, so an application identifier without a
// name or document gives neither. Empty and absent differ by field: an empty window title still
// gets its entry, but an empty application prompt gives no section.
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
                       kFormat},
        PromptCase{"RealtimeLeavesTheRememberedContextOut",
                   {QStringLiteral("Tidy."), std::nullopt, notesContext(), {}, ContextLevel::realtime},
                   kRole + QStringLiteral("prompt.context_intro\n\n") + kNotesEnvironment +
                       QStringLiteral("\n\nprompt.style_header\nTidy.") + kFormat,
                   kRemembered},
        PromptCase{"ShortTermAddsTheRecentContextButNotTheProfile",
                   {QStringLiteral("Tidy."), std::nullopt, notesContext(), {"Qt"}, ContextLevel::shortTerm},
                   kRole + QStringLiteral("prompt.context_intro\n\nprompt.glossary_header\nprompt.glossary_intro\nQt\n\n") +
                       kRecentBlock + QStringLiteral("\n\n") + kNotesEnvironment +
                       QStringLiteral("\n\nprompt.style_header\nTidy.") + kFormat,
                   kRemembered},
        PromptCase{"LongTermHasEveryBlockInOrder",
                   {QStringLiteral("Tidy."), std::nullopt, notesContext(), {"Qt"}, ContextLevel::longTerm},
                   kRole + QStringLiteral("prompt.context_intro\n\nprompt.glossary_header\nprompt.glossary_intro\nQt\n\n") +
                       kProfileBlock + QStringLiteral("\n\n") + kRecentBlock + QStringLiteral("\n\n") +
                       kNotesEnvironment + QStringLiteral("\n\nprompt.style_header\nTidy.") + kFormat,
                   kRemembered},
        PromptCase{"LongTermWithNothingRememberedStillNamesTheEnvironment",
                   {QString(), std::nullopt, notesContext(), {}, ContextLevel::longTerm},
                   kRole + QStringLiteral("prompt.context_intro\n\n") + kNotesEnvironment +
                       QStringLiteral("\n\nprompt.style_header\n") + kFormat},
        // A snapshot and a profile that hold nothing to say give no empty headers.
        PromptCase{"EmptyRememberedValuesGiveNoBlocks",
                   {QStringLiteral("Tidy."), std::nullopt, {}, {}, ContextLevel::longTerm},
                   kRole + QStringLiteral("prompt.style_header\nTidy.") + kFormat,
                   {ContextSnapshotData{.recentVocabulary = QStringList(), .entityCloud = QStringList()},
                    UserProfileData{.primaryDomains = QStringList()}}}),
    [](const ::testing::TestParamInfo<PromptCase> &info) { return std::string(info.param.name); });

// There is no field for the remembered context because the test passes kRemembered for each row.
// The rows at level none and realtime thereby also prove that it is held back there.
struct RerecognitionCase {
    const char *name;
    RerecognitionPromptInputs inputs;
    QString expected;
};

class RerecognitionPromptTest : public ::testing::TestWithParam<RerecognitionCase> {};

// These inputs carry a source application name in place of a full realtime context, so the
// environment line can hold an application but no window or document.
TEST_P(RerecognitionPromptTest, NamesOnlyTheSourceApplicationAndHasNoApplicationPrompt)
{
    EXPECT_EQ(enhancementSystemPrompt::buildForRerecognition(GetParam().inputs, kRemembered), GetParam().expected);
}

// An empty source application counts as none and removes the environment block, and with it the
// context intro if nothing else is left. Level none drops "Mail" even though it is given, yet
// keeps the glossary. At longTerm the blocks keep the order they have in build(): profile, recent
// context, environment.
INSTANTIATE_TEST_SUITE_P(
    Levels, RerecognitionPromptTest,
    ::testing::Values(
        RerecognitionCase{"RealtimeWithASourceApplication",
                          {QStringLiteral("Tidy."), ContextLevel::realtime, QStringLiteral("Mail"), {}},
                          kRole + QStringLiteral("prompt.context_intro\n\nprompt.env_header\nprompt.env_app: Mail\n\n"
                                                 "prompt.style_header\nTidy.") +
                              kFormat},
        RerecognitionCase{"AnEmptySourceApplicationIsNone",
                          {QStringLiteral("Tidy."), ContextLevel::realtime, QString(), {}},
                          kRole + QStringLiteral("prompt.style_header\nTidy.") + kFormat},
        RerecognitionCase{"LevelNoneKeepsOnlyTheGlossary",
                          {QStringLiteral("Tidy."), ContextLevel::none, QStringLiteral("Mail"), {"Qt"}},
                          kRole + QStringLiteral("prompt.context_intro\n\nprompt.glossary_header\n"
                                                 "prompt.glossary_intro\nQt\n\nprompt.style_header\nTidy.") +
                              kFormat},
        RerecognitionCase{"LongTermWithProfileSnapshotAndApplication",
                          {QString(), ContextLevel::longTerm, QStringLiteral("Mail"), {}},
                          kRole + QStringLiteral("prompt.context_intro\n\n") + kProfileBlock +
                              QStringLiteral("\n\n") + kRecentBlock +
                              QStringLiteral("\n\nprompt.env_header\nprompt.env_app: Mail\n\nprompt.style_header\n") +
                              kFormat}),
    [](const ::testing::TestParamInfo<RerecognitionCase> &info) { return std::string(info.param.name); });

TEST(EnhancementSystemPromptLanguages, EveryTextHasAWordingInBothLanguages)
{
    // The keys are checked under both languages, since a wording may exist in one and be absent in
    // the other.
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        // Must be created before the first text is built. It is destroyed at the end of each pass,
        // before the one for the next language is made.
        talvenor::testing::ScopedLanguage scoped(language);
        // The glossary, the application prompt and all snapshot and profile fields are filled,
        // because an absent value would drop its line and its label would go unchecked.
        const QString prompt = enhancementSystemPrompt::build(
            {QStringLiteral("Tidy."), QStringLiteral("Short"), notesContext(), {"Qt", "KDE"}, ContextLevel::longTerm},
            {ContextSnapshotData{QStringLiteral("t"), QStringLiteral("i"), QStringLiteral("d"), QStringList{"v"},
                                 QStringList{"e"}},
             UserProfileData{QStringLiteral("i"), QStringList{"d"}, QStringLiteral("h"), QStringList{"e"}}});
        // A text without a wording reads as its key, and the keys start with "prompt.", so one
        // search covers all the labels this prompt uses.
        EXPECT_FALSE(prompt.contains(QStringLiteral("prompt."))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(QStringLiteral("<transcription>")));
        // A context with nothing known adds no block to a built prompt, so its text has to be
        // asked for directly.
        EXPECT_NE(RealtimeContext{}.promptText(), QStringLiteral("prompt.env_none"));

        // These texts are not part of the prompt built above, so each is looked up on its own and
        // must differ from its key.
        for (const char *key : {"prompt.correction_label", "prompt.correction_label_short",
                                "prompt.current_profile_label", "prompt.today_snapshots"})
            EXPECT_NE(localizedString(key), QString::fromLatin1(key));
        // The generation prompts ask for exactly the keys the replies are read with.
        for (const char *field : {"topic", "currentIntent", "domainFocus", "recentVocabulary", "entityCloud"})
            EXPECT_TRUE(localizedString("prompt.snapshot_system").contains(QStringLiteral("\"%1\"").arg(field))) << field;
        // The search includes the quotation marks, so a field name that merely occurs as an
        // ordinary word in the instructions does not count.
        for (const char *field : {"identity", "primaryDomains", "languageHabits", "fixedEntities"})
            EXPECT_TRUE(localizedString("prompt.profile_system").contains(QStringLiteral("\"%1\"").arg(field))) << field;
    }
}

} // namespace
