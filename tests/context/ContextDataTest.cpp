/*
 * Pins down how a model's free-form reply becomes context data, and how that data goes back out as
 * JSON, stored rows and prompt text. Whole replies go through the snapshot and profile decoders,
 * while the extraction of the object from its surrounding words is also tested by itself. A
 * distinction runs through the expectations: an absent field is not the same as an empty one, and
 * a refused reply is not the same as one that decodes to no known field.
 */
#include "context/ContextMemoryRows.h"
#include "context/ContextModelReply.h"
#include "context/RealtimeContext.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// What reading a model reply as a snapshot gives: the snapshot, or nothing.
struct SnapshotReplyCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and use letters,
    // digits and underscores, as GoogleTest demands.
    const char *name;
    QString reply;
    // No value means that the reply is refused; a snapshot with no fields set means that it was
    // read but said nothing known. The two compare unequal, so a case must choose between them.
    std::optional<ContextSnapshotData> expected;
};

class SnapshotReplyTest : public ::testing::TestWithParam<SnapshotReplyCase> {};

TEST_P(SnapshotReplyTest, ReadsTheObjectInsideTheReplyOrNothing)
{
    EXPECT_EQ(contextModelReply::decodeSnapshot(GetParam().reply), GetParam().expected);
}

// Every field absent: what a reply gives when it parses but holds none of the snapshot's keys.
const ContextSnapshotData kNothingKnown{};

// A null or unknown key does no harm, and empty text or an empty list is kept as a present value.
// A known key of the wrong type refuses the whole reply: in AListFieldHoldingAString the valid
// topic is lost along with the bad list.
INSTANTIATE_TEST_SUITE_P(
    Replies, SnapshotReplyTest,
    ::testing::Values(
        SnapshotReplyCase{"WordsAroundAFlatObject",
                          QStringLiteral("Here is the summary: {\"topic\": \"budget\", \"entityCloud\": [\"Acme\"]} Hope "
                                         "this helps."),
                          ContextSnapshotData{.topic = QStringLiteral("budget"), .entityCloud = QStringList{"Acme"}}},
        SnapshotReplyCase{"AnEmptyObjectIsAValidSnapshot", QStringLiteral("{}"), kNothingKnown},
        SnapshotReplyCase{"NullsAndUnknownKeysLeaveFieldsAbsent",
                          QStringLiteral(R"({"topic": null, "mood": 3, "domainFocus": "", "recentVocabulary": []})"),
                          ContextSnapshotData{.domainFocus = QString(), .recentVocabulary = QStringList()}},
        SnapshotReplyCase{"ACodeFenceAroundTheObject",
                          QStringLiteral("```json\n{\"currentIntent\": \"plan a trip\"}\n```"),
                          ContextSnapshotData{.currentIntent = QStringLiteral("plan a trip")}},
        SnapshotReplyCase{"NoBraceAtAll", QStringLiteral("I could not summarise that."), std::nullopt},
        SnapshotReplyCase{"OnlyWhiteSpace", QStringLiteral(" \n\t "), std::nullopt},
        SnapshotReplyCase{"AnObjectThatIsNotJson", QStringLiteral("{topic: budget}"), std::nullopt},
        SnapshotReplyCase{"AListFieldHoldingAString",
                          QStringLiteral(R"({"topic": "budget", "recentVocabulary": "forecast"})"), std::nullopt},
        SnapshotReplyCase{"AListHoldingANumber", QStringLiteral(R"({"entityCloud": ["Acme", 3]})"), std::nullopt},
        SnapshotReplyCase{"ATextFieldHoldingANumber", QStringLiteral(R"({"topic": 42})"), std::nullopt},
        // Two levels deep the pattern cannot match the whole; its first inner part that fits,
        // {"b": {"c": 1}}, holds none of the keys.
        SnapshotReplyCase{"NestedTwoLevelsDeepReadsTheFirstInnerPart",
                          QStringLiteral(R"({"topic": "outer", "a": {"b": {"c": 1}}})"), kNothingKnown},
        SnapshotReplyCase{"OneLevelOfNestingIsReadWhole",
                          QStringLiteral(R"(x {"topic": "outer", "meta": {"k": 1}} y)"),
                          ContextSnapshotData{.topic = QStringLiteral("outer")}},
        SnapshotReplyCase{"ALoneSurrogateHasNoExactUtf8",
                          QStringLiteral("{\"topic\": \"") + QChar(0xD800) + QStringLiteral("\"}"), std::nullopt}),
    [](const ::testing::TestParamInfo<SnapshotReplyCase> &info) { return std::string(info.param.name); });

TEST(ContextModelReply, TheObjectIsCutOutOfTheReplyAtMostOneLevelDeep)
{
    EXPECT_EQ(contextModelReply::extractJSONObject(QStringLiteral("  {\"topic\": \"t\"}\n")),
              QStringLiteral("{\"topic\": \"t\"}"));
    // The outer object has three levels inside it and the one under "a" has two, so neither fits.
    // The object under "b" has one level inside it and is the first that matches.
    EXPECT_EQ(contextModelReply::extractJSONObject(QStringLiteral("{\"a\": {\"b\": {\"c\": {}}}}")),
              QStringLiteral("{\"c\": {}}"));
    // The match ends at the brace that closes the first object; running on to the last brace would
    // take in the words between and give invalid JSON.
    EXPECT_EQ(contextModelReply::extractJSONObject(QStringLiteral("first {\"a\": 1} then {\"b\": 2}")),
              QStringLiteral("{\"a\": 1}"));
    EXPECT_EQ(contextModelReply::extractJSONObject(QStringLiteral("no object here }")), std::nullopt);
}

TEST(ContextModelReply, AProfileReplyIsReadWithItsOwnKeys)
{
    // "topic" belongs to snapshots and is skipped as an unknown key here, while the empty identity
    // stays present.
    EXPECT_EQ(contextModelReply::decodeProfile(
                  QStringLiteral(R"(Sure! {"identity": "", "primaryDomains": ["law", "tax"], "topic": "ignored"})")),
              (UserProfileData{.identity = QString(), .primaryDomains = QStringList{"law", "tax"}}));
    EXPECT_EQ(contextModelReply::decodeProfile(QStringLiteral(R"({"fixedEntities": "Acme"})")), std::nullopt);
    EXPECT_EQ(contextModelReply::decodeProfile(QStringLiteral("{}")), UserProfileData{});
}

TEST(ContextDataJson, AbsentFieldsAreLeftOutAndEmptyOnesWritten)
{
    EXPECT_EQ(ContextSnapshotData{}.toJson(), QByteArray("{}"));
    const ContextSnapshotData snapshot{.topic = QString(), .entityCloud = QStringList{"Zoë", "A/B"}};
    // Keys are written in alphabetical order, whatever the order of the fields, and "ë" and "/"
    // stay unescaped. A change in either breaks this exact comparison.
    EXPECT_EQ(snapshot.toJson(), QByteArray(R"({"entityCloud":["Zoë","A/B"],"topic":""})"));
    // The empty topic must come back as present and the unset fields as absent, or the two
    // snapshots would differ.
    EXPECT_EQ(ContextSnapshotData::fromJson(snapshot.toJson()), snapshot);

    const UserProfileData profile{.identity = QStringLiteral("engineer"), .fixedEntities = QStringList()};
    EXPECT_EQ(UserProfileData::fromJson(profile.toJson()), profile);
    // The indented layout has two spaces per level, keeps an empty list on one line and ends
    // without a line break.
    EXPECT_EQ(profile.toJson(UserProfileData::Layout::indented),
              QByteArray("{\n  \"fixedEntities\": [],\n  \"identity\": \"engineer\"\n}"));
}

TEST(ContextMemoryRows, ListsAreStoredAsCompactJsonAndTheReplyWhole)
{
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-01-31T09:00:00Z"), Qt::ISODate);
    const QString reply = QStringLiteral("Summary: {\"topic\":\"t\",\"recentVocabulary\":[\"a\",\"b\"]}");
    // The row keeps the whole reply, including the word before the object, next to the decoded
    // fields.
    const ContextSnapshot snapshot = contextMemoryRows::snapshotRow(
        {.topic = QStringLiteral("t"), .recentVocabulary = QStringList{"a", "b"}}, reply, at);
    EXPECT_FALSE(snapshot.id.isNull());
    EXPECT_EQ(snapshot.createdAt, at);
    EXPECT_EQ(snapshot.topic, QStringLiteral("t"));
    // An absent field leaves its column unset instead of storing empty text.
    EXPECT_EQ(snapshot.currentIntent, std::nullopt);
    EXPECT_EQ(snapshot.recentVocabulary, QStringLiteral(R"(["a","b"])"));
    EXPECT_EQ(snapshot.entityCloud, std::nullopt);
    EXPECT_EQ(snapshot.rawJSON, reply);

    const UserProfile profile = contextMemoryRows::profileRow(
        {.identity = QStringLiteral("i"), .primaryDomains = QStringList()}, QStringLiteral("{}"), at);
    EXPECT_TRUE(profile.isActive);
    // An empty list is stored as "[]", unlike the absent list checked next, so the row still tells
    // them apart.
    EXPECT_EQ(profile.primaryDomains, QStringLiteral("[]"));
    EXPECT_EQ(profile.fixedEntities, std::nullopt);
    // Each call makes a new id, so even rows built at the same time from the same reply stay
    // distinct.
    EXPECT_NE(profile.id, contextMemoryRows::profileRow({}, QStringLiteral("{}"), at).id);
}

// Without an interface language every text reads as its key.
struct EnvironmentCase {
    const char *name;
    RealtimeContext context;
    QString expected;
};

class EnvironmentParagraphTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentParagraphTest, OneLabelledLinePerFieldThatHasAValue)
{
    EXPECT_EQ(GetParam().context.promptText(), GetParam().expected);
}

// The text between two lines is itself looked up, so it shows here as its key "prompt.separator"
// and not as a line break. An empty title still yields its label followed by a colon and a space.
INSTANTIATE_TEST_SUITE_P(
    Contexts, EnvironmentParagraphTest,
    ::testing::Values(
        EnvironmentCase{"NothingKnown", {}, QStringLiteral("prompt.env_none")},
        EnvironmentCase{"OnlyTheBundleIdIsNeverShown", {.bundleId = QStringLiteral("org.example.Mail")},
                        QStringLiteral("prompt.env_none")},
        EnvironmentCase{"ApplicationAndDocumentInThatOrder",
                        {.appName = QStringLiteral("Notes"), .documentPath = QStringLiteral("/tmp/plan.txt")},
                        QStringLiteral("prompt.env_app: Notesprompt.separatorprompt.env_document: /tmp/plan.txt")},
        EnvironmentCase{"AnEmptyWindowTitleStillCounts", {.windowTitle = QString()},
                        QStringLiteral("prompt.env_window: ")}),
    [](const ::testing::TestParamInfo<EnvironmentCase> &info) { return std::string(info.param.name); });

} // namespace
