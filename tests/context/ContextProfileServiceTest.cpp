// The context memory over a real SQLite store and the fake providers on 127.0.0.1: what it
// loads, when it counts and generates, the exact requests it sends, the rows it writes.
#include "context/ContextProfileService.h"
#include "history/ContextMemoryRepository.h"
#include "history/PersistenceController.h"
#include "history/RecordingRepository.h"
#include "platform/PreferenceStore.h"
#include "transports/CloudClientFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;

namespace {

// Logged when a generation begins, even if it then finds nothing to send. Counting these lines
// shows starts that leave no request behind.
const QString kSnapshotStarted = QStringLiteral("[ContextProfile] Generating short-term snapshot...");
const QString kProfileStarted = QStringLiteral("[ContextProfile] Generating long-term profile (incremental)...");

// Runs the service over a store and a preference file in a temporary folder, with the base
// fixture's clock and fake providers. Tests seed rows and counters, call the service, then check
// four traces: the request sent, the rows stored, the published values and the log lines. Because
// rows are dated from the same clock as the service uses, dates can be compared exactly.
class ContextProfileServiceTest : public CloudClientFixture {
protected:
    void SetUp() override
    {
        CloudClientFixture::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(m_folder.isValid());
        m_config = openAIConfig();
    }

    // Creates the service on first use, so that a test can seed rows before it: the stored memory
    // is loaded at creation. Rows seeded after the first call are seen as loaded memory only by
    // another service from makeService().
    ContextProfileService &service()
    {
        if (!m_service)
            m_service = makeService();
        return *m_service;
    }

    std::unique_ptr<ContextProfileService> makeService()
    {
        // The callbacks read the fixture's members when they are called, so a test can change the
        // configuration or a route halfway through and the existing service follows.
        return std::make_unique<ContextProfileService>(ContextProfileService::Dependencies{
            .store = m_persistence.container(),
            .sharedStore = m_preferences,
            .clock = m_clock,
            .cloud = dependencies(),
            .effectiveConfig = [this] { return m_config; },
            .isSpeechRouteAvailable = [this] { return m_hasSpeechRoute; },
            .isLanguageRouteAvailable = [this] { return m_hasLanguageRoute; },
            .log = [this](const QString &line) { m_contextLog.append(line); }});
    }

    QDateTime now() const { return m_clock.wallNow(); }
    // Midnight in the machine's local time zone, which is where the profile's "today" begins.
    QDateTime startOfToday() const { return now().toLocalTime().date().startOfDay(); }

    void seedRecording(const QDateTime &createdAt, const QString &original,
                       const std::optional<QString> &edited = std::nullopt)
    {
        Recording row;
        row.id = QUuid::createUuid();
        row.createdAt = createdAt;
        row.originalText = original;
        row.userEditedText = edited;
        // The store calls return an optional error, so a false result means success.
        ASSERT_FALSE(RecordingRepository(m_persistence.container()).insert(row));
    }

    void seedSnapshot(const QDateTime &createdAt, const std::optional<QString> &rawJSON)
    {
        // The fields between the date and the reply keep their defaults. Loading decodes the
        // stored reply, so the seeded rows need nothing in those columns.
        ASSERT_FALSE(m_memory.insertSnapshot({QUuid::createUuid(), createdAt, {}, {}, {}, {}, {}, rawJSON}));
    }

    UserProfile seedProfile(const QDateTime &createdAt, const QString &rawJSON)
    {
        const UserProfile profile{QUuid::createUuid(), createdAt, {}, {}, {}, {}, rawJSON, true};
        // This also deactivates the profile that was active before. EXPECT is used because ASSERT
        // returns without a value and cannot stand in a function that returns a profile.
        EXPECT_FALSE(m_memory.replaceActiveProfile(profile));
        return profile;
    }

    // Rows of one table, by a query the store answers with one number.
    qint64 countOf(const char *sql)
    {
        // The result of perform() is dropped, so this start value reports trouble: a query that
        // fails or yields no row gives -1, which no expected count can match, rather than a
        // believable 0.
        qint64 count = -1;
        m_persistence.container().perform(PersistenceContainer::Mode::read, [&](StoreSession &session) {
            StoreError error;
            auto statement = session.prepare(sql, &error);
            if (!statement)
                return std::optional(error);
            if (statement->step() == StoreStatement::Step::row)
                count = statement->integer(0);
            return std::optional<StoreError>();
        });
        return count;
    }

    void execute(const char *sql)
    {
        // The text may hold several statements; the tests pass two triggers in one call.
        ASSERT_FALSE(m_persistence.container().perform(PersistenceContainer::Mode::write,
                                                        [&](StoreSession &session) { return session.execute(sql); }));
    }

    void setCounters(qint64 utterances, qint64 characters)
    {
        // Written straight to the preferences the service counts in, without recordUtterance(),
        // which could start a generation of its own.
        m_preferences.setValue(QStringLiteral("contextProfile.utteranceCount"), utterances);
        m_preferences.setValue(QStringLiteral("contextProfile.charCount"), characters);
    }

    qsizetype linesStartingWith(const QString &prefix) const
    {
        return std::count_if(m_contextLog.cbegin(), m_contextLog.cend(),
                             [&](const QString &line) { return line.startsWith(prefix); });
    }

    // The system and user messages of one chat request.
    QPair<QString, QString> chatMessages(int index) const
    {
        // The system message comes first and the user message second. A missing one reads as empty
        // text, so a malformed request shows up as a failed comparison and not as a crash.
        const QJsonArray messages = m_openAI.requestJson(index).value("messages").toArray();
        return {messages.at(0).toObject().value("content").toString(),
                messages.at(1).toObject().value("content").toString()};
    }

    // Declared first because the store and the preferences take paths inside it; being destroyed
    // last, it is removed after they are gone.
    QTemporaryDir m_folder;
    PersistenceController m_persistence{m_folder.path()};
    ContextMemoryRepository m_memory{m_persistence.container()};
    PreferenceStore m_preferences{m_folder.filePath(QStringLiteral("shared.json"))};
    MultimodalConfig m_config;
    bool m_hasSpeechRoute = true;
    bool m_hasLanguageRoute = true;
    QStringList m_contextLog;
    // Declared last so that it is destroyed first, while the store, the preferences and the
    // members its callbacks read still exist.
    std::unique_ptr<ContextProfileService> m_service;
};

TEST_F(ContextProfileServiceTest, AnEmptyStoreLoadsNothing)
{
    EXPECT_EQ(service().latestSnapshot(), std::nullopt);
    EXPECT_EQ(service().activeProfile(), std::nullopt);
    EXPECT_EQ(service().latestSnapshotDate(), std::nullopt);
    EXPECT_EQ(service().activeProfileDate(), std::nullopt);
}

TEST_F(ContextProfileServiceTest, CreationLoadsTheNewestSnapshotAndTheNewestActiveProfileFromTheirReplies)
{
    seedSnapshot(now().addSecs(-7200), QStringLiteral(R"({"topic": "old"})"));
    // The words before the object show that loading extracts it from the stored reply in the same
    // way as from a fresh one.
    seedSnapshot(now().addSecs(-60), QStringLiteral(R"(Here you go: {"topic": "new", "entityCloud": ["Acme"]})"));
    // Two active profiles (an older version let that happen) and a newer inactive one.
    const UserProfile newest = seedProfile(now(), QStringLiteral(R"({"identity": "inactive"})"));
    // Same id and date, now inactive: it stays the newest row and would win if loading ignored the
    // flag.
    UserProfile inactive = newest;
    inactive.isActive = false;
    ASSERT_FALSE(m_memory.updateProfile(inactive));
    UserProfile older = seedProfile(now().addDays(-2), QStringLiteral(R"({"identity": "older"})"));
    const UserProfile active = seedProfile(now().addDays(-1), QStringLiteral(R"({"identity": "lawyer"})"));
    // Storing the lawyer profile has just deactivated the older one. Writing back this copy, whose
    // flag is still true, makes both active at once.
    ASSERT_FALSE(m_memory.updateProfile(older));

    EXPECT_EQ(service().latestSnapshot(),
              (ContextSnapshotData{.topic = QStringLiteral("new"), .entityCloud = QStringList{"Acme"}}));
    EXPECT_EQ(service().latestSnapshotDate(), now().addSecs(-60));
    // Of the two active profiles the one from yesterday beats the one from two days ago.
    EXPECT_EQ(service().activeProfile(), (UserProfileData{.identity = QStringLiteral("lawyer")}));
    EXPECT_EQ(service().activeProfileDate(), active.createdAt);
}

TEST_F(ContextProfileServiceTest, ANewestSnapshotWithoutAReadableReplyGivesItsDateOnly)
{
    seedSnapshot(now().addSecs(-120), QStringLiteral(R"({"topic": "older"})"));
    seedSnapshot(now().addSecs(-60), std::nullopt);
    // The older, readable snapshot is not used as a substitute: the newest row decides, even when
    // it yields nothing but a date.
    EXPECT_EQ(service().latestSnapshot(), std::nullopt);
    EXPECT_EQ(service().latestSnapshotDate(), now().addSecs(-60));

    seedSnapshot(now(), QStringLiteral("no object"));
    // A second service is needed because the first one loaded its memory before this row was
    // stored.
    const auto reloaded = makeService();
    EXPECT_EQ(reloaded->latestSnapshot(), std::nullopt);
    EXPECT_EQ(reloaded->latestSnapshotDate(), now());
}

TEST_F(ContextProfileServiceTest, DictationsCountOnlyWithASpeechAndALanguageRoute)
{
    m_hasSpeechRoute = false;
    service().recordUtterance(QStringLiteral("hello"));
    EXPECT_EQ(service().counters().utteranceCount(), 0);
    // A missing speech route is passed over silently, whereas a missing language route is logged
    // at each dictation, hence the two equal lines below.
    EXPECT_TRUE(m_contextLog.isEmpty());

    m_hasSpeechRoute = true;
    m_hasLanguageRoute = false;
    service().recordUtterance(QStringLiteral("hello"));
    service().recordUtterance(QStringLiteral("again"));
    EXPECT_EQ(service().counters().utteranceCount(), 0);
    EXPECT_EQ(m_contextLog, QStringList(2, QStringLiteral("[ContextProfile] Context profiling skipped: language model "
                                                          "is not configured")));

    m_hasLanguageRoute = true;
    // Characters as a reader counts them: a thumbs-up with its skin tone is one.
    service().recordUtterance(QStringLiteral("ok 👍🏽"));
    EXPECT_EQ(service().counters().utteranceCount(), 1);
    // Two letters, a space and one emoji make 4. QString::size() would give 7, as the thumb and
    // its skin tone take two UTF-16 units each.
    EXPECT_EQ(service().counters().charCount(), 4);
    EXPECT_EQ(m_contextLog.last(), QStringLiteral("[ContextProfile] Utterance recorded: count=1, chars=4"));
}

TEST_F(ContextProfileServiceTest, TheTenthDictationOrTheFiveHundredthCharacterStartsASnapshot)
{
    // A profile made a moment ago is not due: only snapshots start here.
    service();
    m_preferences.setValue(QStringLiteral("contextProfile.lastProfileDate"), now());
    // Nine dictations of five characters make 45, below both limits, so the tenth one starts the
    // snapshot by count alone.
    for (int i = 1; i <= 9; ++i)
        service().recordUtterance(QStringLiteral("short"));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 0);
    service().recordUtterance(QStringLiteral("short"));
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 0) << "started on a later turn, not inside the call";
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 1);
    // Nothing was dictated in the last hour: the counters start over, and nothing was sent.
    EXPECT_EQ(service().counters().utteranceCount(), 0);
    EXPECT_TRUE(m_openAI.requests().isEmpty());

    // The counters were reset, so this is one dictation of 499 characters. The next one brings the
    // total to 500 at only two dictations, which leaves the character limit as the sole trigger.
    service().recordUtterance(QString(499, QLatin1Char('a')));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 1);
    service().recordUtterance(QStringLiteral("b"));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 2);
    EXPECT_EQ(linesStartingWith(kProfileStarted), 0);
}

TEST_F(ContextProfileServiceTest, AProfileIsDueAtTheFirstDictationAndThenMoreThanADayAfterTheLastOne)
{
    service().recordUtterance(QStringLiteral("first ever"));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kProfileStarted), 1);
    // Nothing to tell the model yet: no request, and the date stays unset so the next one tries.
    EXPECT_TRUE(m_openAI.requests().isEmpty());
    // Had the empty run set the date, the next attempt would have to wait for more than a day.
    EXPECT_EQ(service().counters().lastProfileDate(), std::nullopt);

    // Exactly one day is not enough, since the comparison is strict; the millisecond added below
    // tips it over. With three dictations in all, no snapshot comes due meanwhile.
    m_preferences.setValue(QStringLiteral("contextProfile.lastProfileDate"), now().addDays(-1));
    service().recordUtterance(QStringLiteral("exactly a day later"));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kProfileStarted), 1);
    m_clock.advance(1ms);
    service().recordUtterance(QStringLiteral("a moment more"));
    spinEventLoop();
    EXPECT_EQ(linesStartingWith(kProfileStarted), 2);
}

TEST_F(ContextProfileServiceTest, ASnapshotSumsUpTheLastHourRedactedWithTheCorrectionsAndIsStored)
{
    // One second outside the window of 3600 seconds, so its text must not appear in the request.
    seedRecording(now().addSecs(-3601), QStringLiteral("too old to count"));
    seedRecording(now().addSecs(-3000), QStringLiteral("call 13812345678 about the launch"));
    seedRecording(now().addSecs(-1800), QStringLiteral("meet alice at noon"), QStringLiteral("meet Alice at noon"));
    // An edit that emptied the text says nothing, and is no correction either.
    seedRecording(now().addSecs(-600), QStringLiteral("scratch that"), QString());
    // The snapshot is requested directly, so these values are here to prove that a success sets
    // both counters back to zero.
    setCounters(10, 120);
    const QString reply = QStringLiteral("Sure! {\"topic\": \"launch\", \"recentVocabulary\": [\"launch\", \"Alice\"]}");
    // The answer is queued before the generation starts, because the fake provider has to have it
    // ready when the request arrives.
    m_openAI.queueAnswer(FakeProviderAnswer::text({reply}));

    QCoro::waitFor(service().generateSnapshot());

    ASSERT_EQ(m_openAI.requests().size(), 1);
    EXPECT_EQ(m_openAI.requests().first().header("Authorization"), QByteArray("Bearer sk-test"));
    // Dictations come oldest first, one per line, with the edited text in place of the original
    // and the phone number masked. The correction names just the word that differs, "alice" to
    // "Alice", and not the whole sentence.
    EXPECT_EQ(chatMessages(0),
              qMakePair(QStringLiteral("prompt.snapshot_system"),
                        QStringLiteral("call [手机号] about the launch\nmeet Alice at noon\n\n"
                                       "prompt.correction_label\n纠正: 「alice」→「Alice」")));
    EXPECT_TRUE(m_openAI.violations().isEmpty()) << m_openAI.violations().join(u'\n').toStdString();

    const auto stored = std::get<std::optional<ContextSnapshot>>(m_memory.latestSnapshot());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rawJSON, reply);
    EXPECT_EQ(stored->topic, QStringLiteral("launch"));
    EXPECT_EQ(stored->recentVocabulary, QStringLiteral(R"(["launch","Alice"])"));
    // The reply had no entity list, so the column stays unset.
    EXPECT_EQ(stored->entityCloud, std::nullopt);
    EXPECT_EQ(stored->createdAt, now());

    const ContextSnapshotData expected{.topic = QStringLiteral("launch"), .recentVocabulary = QStringList{"launch", "Alice"}};
    EXPECT_EQ(service().latestSnapshot(), expected);
    EXPECT_EQ(service().latestSnapshotDate(), now());
    EXPECT_EQ(service().counters().lastSnapshotDate(), now());
    EXPECT_EQ(service().counters().utteranceCount(), 0);
    EXPECT_EQ(service().counters().charCount(), 0);
    EXPECT_FALSE(service().isSnapshotProcessing());
    // Comparing the complete log also rules out an error line, such as one for a failed save.
    EXPECT_EQ(m_contextLog, (QStringList{kSnapshotStarted, QStringLiteral("[ContextProfile] Snapshot generated: topic=launch")}));

    // The next prompt of a recent-context level carries it.
    const QString prompt = service().buildEnhancementPrompt({.contextLevel = ContextLevel::shortTerm});
    EXPECT_TRUE(prompt.contains(QStringLiteral("prompt.current_topic: launch"))) << prompt.toStdString();
}

TEST_F(ContextProfileServiceTest, AFailedOrUnreadableReplyKeepsTheCountersSoTheNextDictationTriesAgain)
{
    seedRecording(now().addSecs(-60), QStringLiteral("something said"));
    // Above the limit of ten dictations, so as long as the value stays at 12 the next dictation is
    // due to start another snapshot.
    setCounters(12, 80);

    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, R"({"error":"overloaded"})"));
    QCoro::waitFor(service().generateSnapshot());
    // Checked before the second attempt, so the line belongs to the HTTP failure and not to the
    // unreadable reply.
    EXPECT_EQ(linesStartingWith(QStringLiteral("[ContextProfile] Snapshot generation error: ")), 1) << m_contextLog.join(u'\n').toStdString();

    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("I cannot do that.")}));
    QCoro::waitFor(service().generateSnapshot());

    EXPECT_EQ(m_openAI.requests().size(), 2);
    // The refusal is a successful response without an object in it: it stores no row and resets
    // nothing, just like the failed request before it.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM ContextSnapshot"), 0);
    EXPECT_EQ(service().latestSnapshot(), std::nullopt);
    EXPECT_EQ(service().counters().utteranceCount(), 12);
    EXPECT_EQ(service().counters().lastSnapshotDate(), std::nullopt);
    EXPECT_FALSE(service().isSnapshotProcessing());

    // An empty object is a snapshot that knows nothing: stored, published, counters reset.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("{}")}));
    QCoro::waitFor(service().generateSnapshot());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM ContextSnapshot"), 1);
    EXPECT_EQ(service().latestSnapshot(), ContextSnapshotData{});
    EXPECT_EQ(service().counters().utteranceCount(), 0);
    // An absent topic is logged as "nil".
    EXPECT_EQ(m_contextLog.last(), QStringLiteral("[ContextProfile] Snapshot generated: topic=nil"));
}

TEST_F(ContextProfileServiceTest, ASecondSnapshotWhileOneWaitsForItsReplyEndsAtOnce)
{
    seedRecording(now().addSecs(-60), QStringLiteral("something said"));
    m_openAI.queueAnswer(FakeProviderAnswer::delayedText({QStringLiteral(R"({"topic": "slow"})")}, 300ms));

    // A QCoro task starts running when it is called and goes on to its first suspension, so the
    // processing flag is already set on the next line, before anything is awaited.
    QCoro::Task<> first = service().generateSnapshot();
    EXPECT_TRUE(service().isSnapshotProcessing());
    QCoro::waitFor(service().generateSnapshot());
    // The second call must leave the flag alone, as it belongs to the first, which is still
    // waiting.
    EXPECT_TRUE(service().isSnapshotProcessing());
    QCoro::waitFor(std::move(first));

    EXPECT_FALSE(service().isSnapshotProcessing());
    EXPECT_EQ(m_openAI.requests().size(), 1);
    // The second call returns before logging its start as well as before sending.
    EXPECT_EQ(linesStartingWith(kSnapshotStarted), 1);
    EXPECT_EQ(service().latestSnapshot(), ContextSnapshotData{.topic = QStringLiteral("slow")});
}

TEST_F(ContextProfileServiceTest, AProfileUpdatesTheActiveOneFromTodaysSnapshotsAndCorrections)
{
    const UserProfile previous = seedProfile(now().addDays(-2), QStringLiteral(R"({"identity": "engineer"})"));
    // One minute before local midnight, so it belongs to yesterday and is left out; the correction
    // dated the same way below is left out too.
    seedSnapshot(startOfToday().addSecs(-60), QStringLiteral(R"({"topic": "yesterday"})"));
    seedSnapshot(startOfToday().addSecs(60), QStringLiteral(R"({"topic": "morning"})"));
    seedSnapshot(now().addSecs(-60), QStringLiteral(R"({"topic": "now"})"));
    seedRecording(startOfToday().addSecs(-60), QStringLiteral("old words"), QStringLiteral("older words"));
    seedRecording(now().addSecs(-120), QStringLiteral("ship to acme"), QStringLiteral("ship to Acme"));
    // A dictation without an edit adds nothing to a profile, which draws on corrections and not on
    // plain text.
    seedRecording(now().addSecs(-60), QStringLiteral("not corrected"));
    setCounters(3, 30);
    const QString reply = QStringLiteral(R"({"identity": "engineer at Acme", "fixedEntities": ["Acme"]})");
    m_openAI.queueAnswer(FakeProviderAnswer::text({reply}));

    QCoro::waitFor(service().generateProfile());

    ASSERT_EQ(m_openAI.requests().size(), 1);
    // Three parts, in this order: the active profile, re-encoded in the indented layout; today's
    // snapshots as their stored replies, oldest first, with "---" between them; and today's
    // corrections.
    EXPECT_EQ(chatMessages(0),
              qMakePair(QStringLiteral("prompt.profile_system"),
                        QStringLiteral("prompt.current_profile_label\n{\n  \"identity\": \"engineer\"\n}\n\n"
                                       "prompt.today_snapshots\n{\"topic\": \"morning\"}\n---\n{\"topic\": \"now\"}\n\n"
                                       "prompt.correction_label_short\n纠正: 「acme」→「Acme」")));

    // The earlier profile is kept as an inactive row, so two rows exist and one is active.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile"), 2);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile WHERE isActive != 0"), 1);
    const auto active = std::get<std::optional<UserProfile>>(m_memory.activeProfile());
    ASSERT_TRUE(active);
    EXPECT_NE(active->id, previous.id);
    EXPECT_EQ(active->rawJSON, reply);
    EXPECT_EQ(active->fixedEntities, QStringLiteral(R"(["Acme"])"));
    const UserProfileData expected{.identity = QStringLiteral("engineer at Acme"), .fixedEntities = QStringList{"Acme"}};
    EXPECT_EQ(service().activeProfile(), expected);
    EXPECT_EQ(service().activeProfileDate(), now());
    EXPECT_EQ(service().counters().lastProfileDate(), now());
    // The profile never touches the snapshot counters.
    EXPECT_EQ(service().counters().utteranceCount(), 3);
    EXPECT_EQ(m_contextLog.last(), QStringLiteral("[ContextProfile] Profile generated: identity=engineer at Acme"));

    const QString longTerm = service().buildEnhancementPrompt({.contextLevel = ContextLevel::longTerm});
    EXPECT_TRUE(longTerm.contains(QStringLiteral("prompt.common_entities: Acme"))) << longTerm.toStdString();
    // A short-term prompt must leave the profile out even though one is loaded.
    const QString shortTerm = service().buildEnhancementPrompt({.contextLevel = ContextLevel::shortTerm});
    EXPECT_FALSE(shortTerm.contains(QStringLiteral("prompt.profile_header"))) << shortTerm.toStdString();
}

TEST_F(ContextProfileServiceTest, AProfileOfCorrectionsAloneBeginsWithABlankLineAndOfNothingIsNotAsked)
{
    QCoro::waitFor(service().generateProfile());
    EXPECT_TRUE(m_openAI.requests().isEmpty());
    // With no profile, snapshot or correction the run stops after its start line, and this is not
    // logged as an error.
    EXPECT_EQ(m_contextLog, QStringList{kProfileStarted});

    seedRecording(now().addSecs(-60), QStringLiteral("hello wrld"), QStringLiteral("hello world"));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("not json")}));
    QCoro::waitFor(service().generateProfile());
    ASSERT_EQ(m_openAI.requests().size(), 1);
    // The corrections bring their own leading blank line. With no profile or snapshots before
    // them, the message therefore begins with it.
    EXPECT_EQ(chatMessages(0).second, QStringLiteral("\n\nprompt.correction_label_short\n纠正: 「wrld」→「world」"));
    // An unreadable reply stores nothing and leaves the date unset.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile"), 0);
    EXPECT_EQ(service().counters().lastProfileDate(), std::nullopt);
    EXPECT_FALSE(service().isProfileProcessing());
}

TEST_F(ContextProfileServiceTest, AFailedSaveLeavesNothingBehindAndTheNextSaveIsUnaffected)
{
    const UserProfile previous = seedProfile(now().addDays(-2), QStringLiteral(R"({"identity": "engineer"})"));
    seedRecording(now().addSecs(-60), QStringLiteral("something said"));
    setCounters(10, 40);
    // The triggers refuse inserts but not updates. Replacing a profile can therefore still
    // deactivate the old row before its insert fails, and only undoing both together keeps the old
    // profile active.
    execute("CREATE TRIGGER refuseSnapshots BEFORE INSERT ON ContextSnapshot BEGIN SELECT RAISE(ABORT, 'disk says no'); END;"
            "CREATE TRIGGER refuseProfiles BEFORE INSERT ON UserProfile BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");

    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"topic": "first"})")}));
    QCoro::waitFor(service().generateSnapshot());
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"identity": "first"})")}));
    QCoro::waitFor(service().generateProfile());

    EXPECT_EQ(linesStartingWith(QStringLiteral("[ContextProfile] Failed to save snapshot: ")), 1);
    EXPECT_EQ(linesStartingWith(QStringLiteral("[ContextProfile] Failed to save profile: ")), 1);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM ContextSnapshot"), 0);
    // The profile in force stays in force: its deactivation went with the failed insert.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile"), 1);
    // The id shows that the active row is the original one and not a replacement.
    EXPECT_EQ(std::get<std::optional<UserProfile>>(m_memory.activeProfile())->id, previous.id);
    // What the model said is in use all the same.
    EXPECT_EQ(service().latestSnapshot(), ContextSnapshotData{.topic = QStringLiteral("first")});
    EXPECT_EQ(service().activeProfile(), UserProfileData{.identity = QStringLiteral("first")});
    // The reply was readable, so the counters are reset although the row was not saved. This
    // differs from an unreadable reply, which keeps them.
    EXPECT_EQ(service().counters().utteranceCount(), 0);

    execute("DROP TRIGGER refuseSnapshots; DROP TRIGGER refuseProfiles;");
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"topic": "second"})")}));
    QCoro::waitFor(service().generateSnapshot());
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"identity": "second"})")}));
    QCoro::waitFor(service().generateProfile());

    // One row, and the next line shows it to be the second: the refused snapshot is not written
    // late along with the next save.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM ContextSnapshot"), 1);
    EXPECT_EQ(std::get<std::optional<ContextSnapshot>>(m_memory.latestSnapshot())->topic, QStringLiteral("second"));
    // The original profile and the second one. The first generated profile was refused, so it has
    // no row here.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile"), 2);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM UserProfile WHERE isActive != 0"), 1);
    EXPECT_EQ(std::get<std::optional<UserProfile>>(m_memory.activeProfile())->identity, QStringLiteral("second"));
}

TEST_F(ContextProfileServiceTest, RequestsGoToTheLanguageRoleOrAsThePostprocessOperationOfTheManagedRoute)
{
    seedRecording(now().addSecs(-60), QStringLiteral("something said"));

    // The language role, with its own key and its custom model id as the capability check reads it.
    m_config.speechRecognition = role(MultimodalProvider::dashscope, FakeProviderServer::refusedBaseUrl(),
                                      QStringLiteral("qwen3.5-omni-flash"));
    // The surrounding space and line break must be trimmed: the request below carries the bare
    // model id.
    m_config.language->customModelId = QStringLiteral(" my-model \n");
    m_config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::custom),
                            QStringLiteral("sk-language"));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"topic": "direct"})")}));
    QCoro::waitFor(service().generateSnapshot());
    ASSERT_EQ(m_openAI.requests().size(), 1);
    EXPECT_EQ(m_openAI.requestJson(0).value("model"), QStringLiteral("my-model"));
    EXPECT_EQ(m_openAI.requests().first().header("Authorization"), QByteArray("Bearer sk-language"));

    // The same service is kept. It asks for the configuration again at each generation, so the new
    // route applies at once.
    m_config = managedConfig();
    m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [](const FakeHttpRequest &) {
        // The snapshot is JSON inside a JSON string: the response is decoded first, and its text
        // is then read like any other model reply.
        return FakeManagedBackend::Answer{200, R"({"text":"{\"topic\": \"managed\"}"})"};
    });
    QCoro::waitFor(service().generateSnapshot());
    ASSERT_EQ(m_backend.received().size(), 1);
    EXPECT_TRUE(m_backend.received().first().rejection.isEmpty()) << m_backend.received().first().rejection.toStdString();
    // The whole body is compared, so an extra, missing or renamed field fails the test.
    EXPECT_EQ(QJsonDocument::fromJson(m_backend.received().first().request.body).object(),
              (QJsonObject{{"message", "something said"},
                           {"systemPrompt", "prompt.snapshot_system"},
                           {"operation", "postprocess"},
                           {"processingMode", "speed"}}));
    EXPECT_EQ(service().latestSnapshot(), ContextSnapshotData{.topic = QStringLiteral("managed")});

    // A disabled route is refused before anything is sent.
    m_config.transcriptionRoute = TranscriptionRoute::disabled;
    // The request count stays at 1 and the refusal is logged as a generation error, in the same
    // way as a failed request.
    QCoro::waitFor(service().generateSnapshot());
    EXPECT_EQ(m_backend.received().size(), 1);
    EXPECT_EQ(linesStartingWith(QStringLiteral("[ContextProfile] Snapshot generation error: ")), 1);
}

} // namespace
