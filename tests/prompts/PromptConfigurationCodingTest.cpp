/*
 * Checks how the prompt configuration is written to JSON and read back, including older forms of
 * the document. Reading is strict about structure, so a wrong type in most fields rejects the
 * whole document, while a few fields fall back to a default. The base instruction is not simply
 * restored: it is worked out again from the enhancement level and the current app language. For
 * that reason the fixture fixes the language before a test compares any text.
 */
#include "prompts/PromptConfigurationCoding.h"

#include "providers/LocalizationFixture.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// A fixed time of reading, so that the dates given to undated glossary terms can be compared
// exactly.
const ReferenceDate kNow{800000000.0};

std::optional<PromptConfiguration> decode(const char *json)
{
    return PromptConfigurationCoding::decode(QByteArray(json), kNow);
}

// Returns the text in the current app language. It is English as long as the fixture's language is
// in force and has not been switched.
QString english(BaseInstructionTemplate instructionTemplate)
{
    return baseInstructionTemplate::localizedText(instructionTemplate);
}

class PromptConfigurationCodingTest : public ::testing::Test {
protected:
    // Set up before each test body, because the template texts depend on the current language.
    talvenor::testing::ScopedLanguage m_language{AppLanguage::en};
};

struct UnreadableCase {
    const char *name;
    const char *json;
};

// Each case breaks one rule in a document. decode() and isReadable() must agree on all of them, so
// that a document reported as readable does not then fail to load for one of these reasons.
class UnreadableDocument : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableDocument, FailsAsAWhole)
{
    EXPECT_FALSE(decode(GetParam().json).has_value());
    EXPECT_FALSE(PromptConfigurationCoding::isReadable(QByteArray(GetParam().json)));
}

// The base text and the application prompts are required and may not be null. Template and level
// names are matched with case, so "Faithful" fails. The overrides are a flat list of template and
// text in turn, hence the even length. An application prompt needs a UUID and a name. The glossary
// is either all texts or all objects with id, term and a numeric date, never a mixture.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnreadableDocument,
    ::testing::Values(
        UnreadableCase{"not_json", "{\"generalPrompt\":"},
        UnreadableCase{"not_an_object", R"(["generalPrompt"])"},
        UnreadableCase{"general_prompt_missing", R"({"appPrompts":[]})"},
        UnreadableCase{"general_prompt_null", R"({"generalPrompt":null,"appPrompts":[]})"},
        UnreadableCase{"general_prompt_number", R"({"generalPrompt":3,"appPrompts":[]})"},
        UnreadableCase{"app_prompts_missing", R"({"generalPrompt":"x","selectedEnhancementLevel":"faithful"})"},
        UnreadableCase{"app_prompts_null", R"({"generalPrompt":"x","appPrompts":null})"},
        UnreadableCase{"unknown_template", R"({"generalPrompt":"x","appPrompts":[],"baseInstructionTemplate":"Faithful"})"},
        UnreadableCase{"unknown_level", R"({"generalPrompt":"x","appPrompts":[],"selectedEnhancementLevel":"extreme"})"},
        UnreadableCase{"enabled_not_boolean", R"({"generalPrompt":"x","appPrompts":[],"aiEnhancementEnabled":"yes"})"},
        UnreadableCase{"custom_instruction_number", R"({"generalPrompt":"x","appPrompts":[],"customInstruction":1})"},
        UnreadableCase{"overrides_odd_length", R"({"generalPrompt":"x","appPrompts":[],"templateOverrides":["faithful"]})"},
        UnreadableCase{"overrides_unknown_template", R"({"generalPrompt":"x","appPrompts":[],"templateOverrides":["casual","t"]})"},
        UnreadableCase{"overrides_value_not_text", R"({"generalPrompt":"x","appPrompts":[],"templateOverrides":["faithful",1]})"},
        UnreadableCase{"overrides_an_object", R"({"generalPrompt":"x","appPrompts":[],"templateOverrides":{"faithful":"t"}})"},
        UnreadableCase{"app_prompt_without_id", R"({"generalPrompt":"x","appPrompts":[{"appName":"Mail","prompts":[]}]})"},
        UnreadableCase{"app_prompt_id_not_uuid", R"({"generalPrompt":"x","appPrompts":[{"id":"mail","appName":"Mail","prompts":[]}]})"},
        UnreadableCase{"app_prompt_without_name", R"({"generalPrompt":"x","appPrompts":[{"id":"5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F","prompts":[]}]})"},
        UnreadableCase{"app_prompt_bundle_id_number", R"({"generalPrompt":"x","appPrompts":[{"id":"5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F","appName":"Mail","appBundleId":7,"prompts":[]}]})"},
        UnreadableCase{"glossary_item_without_created_at", R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":[{"id":"5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F","term":"a"}]})"},
        UnreadableCase{"glossary_item_created_at_text", R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":[{"id":"5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F","term":"a","createdAt":"today"}]})"},
        UnreadableCase{"glossary_texts_and_objects", R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":["a",{"term":"b"}]})"},
        UnreadableCase{"glossary_a_text", R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":"a"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// With neither level nor template stored, a base text that is not empty is taken as the user's
// own. It is copied into the custom instruction, the level becomes custom, and the remaining
// settings take their defaults: enhancement on, speed mode, no overrides and no glossary.
TEST_F(PromptConfigurationCodingTest, DocumentWithOnlyABaseTextIsTheUsersOwnInstruction)
{
    const auto config = decode(R"({"generalPrompt":"Write like me","appPrompts":[]})");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->aiEnhancementEnabled);
    EXPECT_EQ(config->aiEnhancementProcessingMode, VoiceCommandProcessingMode::speed);
    EXPECT_EQ(config->selectedEnhancementLevel, AIEnhancementLevel::custom);
    EXPECT_EQ(config->customInstruction, QStringLiteral("Write like me"));
    EXPECT_EQ(config->baseInstruction, QStringLiteral("Write like me"));
    EXPECT_EQ(config->baseInstructionTemplate, std::nullopt);
    EXPECT_TRUE(config->templateOverrides.empty());
    EXPECT_TRUE(config->glossaryTerms.isEmpty());
}

TEST_F(PromptConfigurationCodingTest, EmptyBaseTextWithoutTemplateMeansFaithful)
{
    const auto config = decode(R"({"generalPrompt":"","appPrompts":[]})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->selectedEnhancementLevel, AIEnhancementLevel::faithful);
    EXPECT_EQ(config->baseInstructionTemplate, BaseInstructionTemplate::faithful);
    EXPECT_EQ(config->baseInstruction, english(BaseInstructionTemplate::faithful));
    // The check above takes both sides from the same lookup, so it would also pass if the lookup
    // returned its key for want of a translation. This line rules that out.
    EXPECT_NE(config->baseInstruction, QStringLiteral("template.faithful_prompt")); // the table has the text
    EXPECT_EQ(config->customInstruction, PromptConfiguration::builtInCustomInstruction());
}

TEST_F(PromptConfigurationCodingTest, BlankCustomInstructionsBecomeTheBuiltInOne)
{
    // A base of spaces is not empty, so the document stays custom; its instruction is blank.
    const auto spaces = decode(R"({"generalPrompt":"   ","appPrompts":[]})");
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->selectedEnhancementLevel, AIEnhancementLevel::custom);
    EXPECT_EQ(spaces->customInstruction, PromptConfiguration::builtInCustomInstruction());
    EXPECT_EQ(spaces->baseInstruction, PromptConfiguration::builtInCustomInstruction());

    // Line feeds and tabs count as blank too, and the rule holds even when the level is not custom
    // and the instruction is not in use.
    const auto blank = decode(R"({"generalPrompt":"x","appPrompts":[],"selectedEnhancementLevel":"structured","customInstruction":" \n\t "})");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->customInstruction, PromptConfiguration::builtInCustomInstruction());

    // Blankness is tested on the trimmed text, but the text itself is stored untrimmed.
    const auto kept = decode(R"({"generalPrompt":"x","appPrompts":[],"selectedEnhancementLevel":"custom","customInstruction":" Mine \n"})");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->customInstruction, QStringLiteral(" Mine \n"));
    EXPECT_EQ(kept->baseInstruction, QStringLiteral(" Mine \n"));
    // Counts UTF-8 bytes, not characters. A change to the built-in text that alters its length has
    // to be made here as well.
    EXPECT_EQ(PromptConfiguration::builtInCustomInstruction().toUtf8().size(), 228);
}

TEST_F(PromptConfigurationCodingTest, TheLevelDecidesTheBaseInstruction)
{
    // An edited template text does not survive: the level's text in the current language does.
    const auto edited = decode(R"({"generalPrompt":"my edit","baseInstructionTemplate":"faithful","appPrompts":[],
                                   "selectedEnhancementLevel":"moderate","customInstruction":"c"})");
    ASSERT_TRUE(edited);
    // Three sources disagree here: the base text says "my edit", the template says faithful and
    // the level says moderate. The level wins, and the template is brought into line with it.
    EXPECT_EQ(edited->baseInstruction, english(BaseInstructionTemplate::moderate));
    EXPECT_EQ(edited->baseInstructionTemplate, BaseInstructionTemplate::moderate);

    // Older documents had no level: the template gives it, and the custom instruction stays.
    const auto older = decode(R"({"generalPrompt":"x","baseInstructionTemplate":"structured","appPrompts":[],"customInstruction":"c"})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->selectedEnhancementLevel, AIEnhancementLevel::structured);
    EXPECT_EQ(older->customInstruction, QStringLiteral("c"));

    // A level stored as null counts as stored: faithful, and the base text is not taken over.
    const auto nullLevel = decode(R"({"generalPrompt":"base","appPrompts":[],"selectedEnhancementLevel":null,"customInstruction":"c"})");
    ASSERT_TRUE(nullLevel);
    EXPECT_EQ(nullLevel->selectedEnhancementLevel, AIEnhancementLevel::faithful);
    EXPECT_EQ(nullLevel->customInstruction, QStringLiteral("c"));
}

// An unknown word, a number and a known word in the wrong case all give speed mode. This differs
// from the enhancement level, where an unknown word makes the whole document unreadable.
TEST_F(PromptConfigurationCodingTest, LenientFieldsNeverFailTheDocument)
{
    for (const char *json : {R"({"generalPrompt":"x","appPrompts":[],"aiEnhancementProcessingMode":"turbo"})",
                             R"({"generalPrompt":"x","appPrompts":[],"aiEnhancementProcessingMode":2})",
                             R"({"generalPrompt":"x","appPrompts":[],"aiEnhancementProcessingMode":"Quality"})"}) {
        const auto config = decode(json);
        ASSERT_TRUE(config) << json;
        EXPECT_EQ(config->aiEnhancementProcessingMode, VoiceCommandProcessingMode::speed) << json;
    }
    // A stored false must survive, since a document without this field has enhancement turned on.
    const auto quality = decode(R"({"generalPrompt":"x","appPrompts":[],"aiEnhancementProcessingMode":"quality","aiEnhancementEnabled":false})");
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->aiEnhancementProcessingMode, VoiceCommandProcessingMode::quality);
    EXPECT_FALSE(quality->aiEnhancementEnabled);
}

// An application prompt may hold a list under "prompts" or a single text under "prompt". The list
// wins when it really is one; otherwise the single text becomes a list of one, or an empty list
// when it is empty or not a text.
TEST_F(PromptConfigurationCodingTest, OlderApplicationPromptFormsAreRead)
{
    const auto config = decode(R"({"generalPrompt":"x","appPrompts":[
        {"id":"5b0e1d54-9e57-4c39-a6b2-1c4f0c2d3e4f","appName":"Mail","appBundleId":null,"prompt":""},
        {"id":"6C1F2E65-AF68-4D4A-B7C3-2D5A1D3E4F50","appName":"Chat","appBundleId":"org.example.chat","prompts":"no list","prompt":"Be casual"},
        {"id":"7D203F76-B079-4E5B-88D4-3E6B2E4F5061","appName":"Docs","prompts":["One",""],"prompt":"ignored"},
        {"id":"8E314087-C18A-4F6C-99E5-4F7C3F506172","appName":"Notes","prompt":5}]})");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->appPrompts.size(), 4);
    // The id is stored in lower case and compared with its upper-case form, since the case of the
    // hex digits does not matter in a UUID.
    EXPECT_EQ(config->appPrompts[0].id, QUuid::fromString(QStringLiteral("5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F")));
    // A null bundle id is read as an absent one, whereas a number there fails the document.
    EXPECT_EQ(config->appPrompts[0].appBundleId, std::nullopt);
    EXPECT_TRUE(config->appPrompts[0].prompts.isEmpty());
    // "prompts" holds a text instead of a list, so it is passed over and "prompt" is used.
    EXPECT_EQ(config->appPrompts[1].prompts, QStringList{QStringLiteral("Be casual")});
    EXPECT_EQ(config->appPrompts[1].appBundleId, QStringLiteral("org.example.chat"));
    // The empty text inside a real list is kept, unlike an empty single prompt, and "prompt" is
    // ignored. In Qt a null QString equals an empty one, so QString() matches it.
    EXPECT_EQ(config->appPrompts[2].prompts, (QStringList{QStringLiteral("One"), QString()}));
    EXPECT_TRUE(config->appPrompts[3].prompts.isEmpty());
}

TEST_F(PromptConfigurationCodingTest, GlossaryOfPlainTextsBecomesDatedItemsInOrder)
{
    const auto config = decode(R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":[" Talvenor\t","Talvenor","","  ","line\n","talvenor"]})");
    ASSERT_TRUE(config);
    // Spaces and tabs are trimmed, line breaks are not; case counts; six texts in all.
    ASSERT_EQ(config->glossaryTerms.size(), 3);
    EXPECT_EQ(config->glossaryTerms[0].term, QStringLiteral("Talvenor"));
    // A date is the time of reading minus the number of texts from this one to the end, counted in
    // the stored list before blanks and duplicates are dropped. With six texts, index 0 gets 6
    // seconds, "line\n" at index 4 gets 2, and "talvenor" at index 5 gets 1. Later terms are
    // therefore newer, and sorting by time reflects the stored order.
    EXPECT_EQ(config->glossaryTerms[0].createdAt, kNow.addingSeconds(-6));
    EXPECT_EQ(config->glossaryTerms[1].term, QStringLiteral("line\n"));
    EXPECT_EQ(config->glossaryTerms[1].createdAt, kNow.addingSeconds(-2));
    EXPECT_EQ(config->glossaryTerms[2].term, QStringLiteral("talvenor"));
    EXPECT_EQ(config->glossaryTerms[2].createdAt, kNow.addingSeconds(-1));
    // Plain texts carry no id, so a separate one is made for the items.
    EXPECT_NE(config->glossaryTerms[0].id, config->glossaryTerms[2].id);

    // A missing glossary and one stored as null both mean an empty glossary and do not fail the
    // document.
    for (const char *empty : {R"({"generalPrompt":"x","appPrompts":[]})", R"({"generalPrompt":"x","appPrompts":[],"glossaryTerms":null})"}) {
        const auto none = decode(empty);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->glossaryTerms.isEmpty());
    }
}

// Compares the output byte for byte, which fixes the order of the keys and the absence of spaces.
// Stored documents keep one form, so equal settings give equal bytes.
TEST_F(PromptConfigurationCodingTest, EncodingIsByteExact)
{
    PromptConfiguration config;
    config.aiEnhancementEnabled = false;
    config.aiEnhancementProcessingMode = VoiceCommandProcessingMode::quality;
    config.selectedEnhancementLevel = AIEnhancementLevel::moderate;
    config.customInstruction = QStringLiteral("Be \"brief\"\n");
    // The overrides are given with structured first but are written with faithful first, so the
    // output does not depend on the order in which they were added.
    config.templateOverrides = {{BaseInstructionTemplate::structured, QStringLiteral("S")},
                                {BaseInstructionTemplate::faithful, QStringLiteral("F")}};
    config.baseInstruction = QStringLiteral("润色");
    config.baseInstructionTemplate = BaseInstructionTemplate::moderate;
    // The first id is written here in lower case and must come out in upper case without braces.
    // The second application has no bundle id, and its key is left out instead of being written as
    // null.
    config.appPrompts = {{QUuid::fromString(QStringLiteral("5b0e1d54-9e57-4c39-a6b2-1c4f0c2d3e4f")), QStringLiteral("Mail"),
                          QStringLiteral("org.example.mail"), {QStringLiteral("Formal"), QStringLiteral("No emoji")}},
                         {QUuid::fromString(QStringLiteral("6C1F2E65-AF68-4D4A-B7C3-2D5A1D3E4F50")), QStringLiteral("Notes"),
                          std::nullopt, {}}};
    // A quarter of a second has an exact binary form, so the expected number is short and free of
    // rounding digits.
    config.glossaryTerms = {{QUuid::fromString(QStringLiteral("7D203F76-B079-4E5B-88D4-3E6B2E4F5061")), QStringLiteral("Talvenor"),
                             ReferenceDate{787654321.25}}};

    EXPECT_EQ(PromptConfigurationCoding::encode(config),
              QByteArray(R"({"generalPrompt":"润色","baseInstructionTemplate":"moderate","aiEnhancementEnabled":false,)"
                         R"("aiEnhancementProcessingMode":"quality","selectedEnhancementLevel":"moderate",)"
                         R"("customInstruction":"Be \"brief\"\n","templateOverrides":["faithful","F","structured","S"],)"
                         R"("appPrompts":[{"id":"5B0E1D54-9E57-4C39-A6B2-1C4F0C2D3E4F","appName":"Mail",)"
                         R"("appBundleId":"org.example.mail","prompts":["Formal","No emoji"]},)"
                         R"({"id":"6C1F2E65-AF68-4D4A-B7C3-2D5A1D3E4F50","appName":"Notes","prompts":[]}],)"
                         R"("glossaryTerms":[{"id":"7D203F76-B079-4E5B-88D4-3E6B2E4F5061","term":"Talvenor","createdAt":787654321.25}]})"));

    // An absent template drops its key entirely, while empty overrides are still written as an
    // empty list.
    PromptConfiguration custom = config;
    custom.selectedEnhancementLevel = AIEnhancementLevel::custom;
    custom.baseInstructionTemplate.reset();
    custom.templateOverrides.clear();
    const QByteArray data = *PromptConfigurationCoding::encode(custom);
    EXPECT_FALSE(data.contains("baseInstructionTemplate"));
    EXPECT_TRUE(data.contains(R"("templateOverrides":[],)"));
}

TEST_F(PromptConfigurationCodingTest, RoundTripKeepsTheSettingsAndRecomputesTheBaseInTheCurrentLanguage)
{
    PromptConfiguration config = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::structured);
    config.aiEnhancementProcessingMode = VoiceCommandProcessingMode::quality;
    // This override belongs to a template other than the selected one. It has no effect on the
    // base instruction but must still survive the round trip.
    config.templateOverrides = {{BaseInstructionTemplate::moderate, QStringLiteral("older text")}};
    config.appPrompts = {{QUuid::createUuid(), QStringLiteral("Mail"), std::nullopt, {QStringLiteral("Formal")}}};
    // The two times differ by one microsecond, so the encoder has to write enough digits for both
    // to be read back exactly.
    config.glossaryTerms = {{QUuid::createUuid(), QStringLiteral("Talvenor"), ReferenceDate{787654321.123456}},
                            {QUuid::createUuid(), QStringLiteral("蓝云"), ReferenceDate{787654321.123457}}};
    EXPECT_EQ(config.baseInstruction, english(BaseInstructionTemplate::structured));

    const QByteArray data = *PromptConfigurationCoding::encode(config);
    // No time of reading is passed, and none is needed, because these glossary items carry their
    // own dates.
    EXPECT_EQ(PromptConfigurationCoding::decode(data), config);

    // The same bytes are read again under another language, so a difference can come from the
    // language alone.
    m_language.set(AppLanguage::zhHans);
    const auto chinese = PromptConfigurationCoding::decode(data);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->baseInstruction, baseInstructionTemplate::localizedText(BaseInstructionTemplate::structured));
    EXPECT_NE(chinese->baseInstruction, config.baseInstruction);
    // Replaces just the base instruction in a copy of the original, so the comparison shows that
    // every other compared field is unaffected by the language.
    PromptConfiguration expected = config;
    expected.baseInstruction = chinese->baseInstruction;
    EXPECT_EQ(chinese, expected);
}

// The data for a fresh installation is an encoded document, so it is decoded here and compared as
// a configuration. It must match the faithful default in full, which keeps a new installation and
// the default built in code from drifting apart.
TEST_F(PromptConfigurationCodingTest, InstallationDefaultIsTheFaithfulDefault)
{
    const auto data = PromptConfigurationCoding::installationDefaultData();
    ASSERT_TRUE(data);
    const auto config = PromptConfigurationCoding::decode(*data);
    EXPECT_EQ(config, PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::faithful));
    EXPECT_EQ(config->selectedEnhancementLevel, AIEnhancementLevel::faithful);
    EXPECT_TRUE(config->aiEnhancementEnabled);
    EXPECT_EQ(config->customInstruction, PromptConfiguration::builtInCustomInstruction());
}

} // namespace
