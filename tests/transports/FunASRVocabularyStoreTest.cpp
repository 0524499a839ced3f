// The DashScope vocabulary synchronisation against the fake customisation endpoint, on a test
// clock, with the real provider configuration store and preference file.
#include "core/DebugLogger.h"
#include "fakes/FakeDashScopeServer.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigStore.h"
#include "support/ManualClock.h"
#include "transports/FunASRVocabularyStore.h"
#include "transports/GlossaryTermSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using namespace std::chrono_literals;
using Status = FunASRVocabularyStore::Status;

namespace {

// Tests edit terms in place, which notifies nobody: the store learns of a change when
// syncIfNeeded() is called or one of its own timers runs.
struct FakeGlossary : GlossaryTermSource {
    QStringList terms;
    QStringList glossaryTermStrings() const override { return terms; }
};

// Handles events until the predicate holds or the time runs out, measured in real time and not on
// the test clock. The predicate is tested first, so nothing is processed if it already holds, and
// once more at the end, so a success in the last pass still counts.
template<typename Predicate>
bool spinUntil(Predicate predicate, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return predicate();
}

// Runs for the whole period with no early exit. It serves checks that something does not happen,
// for which there is no condition to wait for.
void spin(int milliseconds = 30)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class FunASRVocabularyStoreTest : public ::testing::Test {
protected:
    // Tests look for this value in the preference file and in log lines, where it must not appear.
    static constexpr auto kKey = "sk-vocab";

    // The order matters: the server has to listen before its URL is read, the configuration has to
    // be loaded before useSpeechModel() edits it, and the store comes last because it is built
    // from all the others.
    void SetUp() override
    {
        ASSERT_TRUE(m_dashScope.start());
        m_service.emplace(m_network, m_clock, DashScopeEndpoint{QUrl(m_dashScope.baseUrl()), QUrl()});
        m_configs = std::make_unique<MultimodalConfigStore>(MultimodalConfigStore::Dependencies{
            m_shared,
            ApiKeyKeychain(SecureCredentialStore(m_names, m_keychain)),
            {&m_shared},
            [] { return std::optional<BFFClientConfig>(); },
            []() -> QCoro::Task<bool> { co_return false; }});
        QCoro::waitFor(m_configs->load());
        useSpeechModel(QStringLiteral("fun-asr-realtime-2026-02-28"), QString::fromLatin1(kKey));
        m_glossary.terms = {QStringLiteral("Talvenor"), QStringLiteral("通义千问")};
        // The configuration is handed over as a callback, so a later useSpeechModel() takes effect
        // without building a new store.
        m_store = std::make_unique<FunASRVocabularyStore>(FunASRVocabularyStore::Dependencies{
            [this] { return m_configs->effectiveConfig(); }, m_glossary, m_shared, *m_service, m_clock, m_log});
    }

    // Changes only the speech route, its provider and model, and its key, leaving the rest of the
    // configuration as it was. It waits for the save, so the store sees the new values as soon as
    // this returns. An empty key stands for a user who has not entered one.
    void useSpeechModel(const QString &model, const QString &key)
    {
        MultimodalConfig config = m_configs->config();
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        config.speechRecognition = {MultimodalProvider::dashscope,
                                    multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope), model, {}};
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope), key);
        QCoro::waitFor(m_configs->setConfig(config));
    }

    MultimodalConfig config() const { return m_configs->effectiveConfig(); }
    // Counts what the fake endpoint received since the test began, so a check on it also covers
    // all earlier steps.
    qsizetype requestCount() const { return m_dashScope.customizationInputs().size(); }

    // Syncs and lets the requests it starts (and those they start) finish.
    void syncAndSettle()
    {
        m_store->syncIfNeeded();
        settle();
    }
    // Waits until no request is on its way any more (each answer may start the next one).
    void settle()
    {
        // With no request running this returns at once without handling events. After
        // m_clock.advance() it therefore relies on the due timer having started its request within
        // that call. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(spinUntil([&] { return !m_store->isRequestRunning(); }));
    }

    // Picks out the lines with the store's prefix, so other messages in the same log do not
    // disturb the comparison.
    QStringList failureLines() const
    {
        QStringList lines;
        for (const DebugLogger::Entry &entry : m_log.entries()) {
            if (entry.message.startsWith(QStringLiteral("[FunASR] ")))
                lines.append(entry.message);
        }
        return lines;
    }

    // Declared before m_shared, whose file path is taken from it during construction.
    QTemporaryDir m_dir;
    PreferenceStore m_shared{m_dir.filePath(QStringLiteral("shared.json"))};
    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore m_keychain;
    std::unique_ptr<MultimodalConfigStore> m_configs;
    FakeGlossary m_glossary;
    FakeDashScopeServer m_dashScope;
    ManualClock m_clock;
    QNetworkAccessManager m_network;
    // Optional because it needs the server's address, which is known only after start() in SetUp.
    std::optional<FunASRVocabularyService> m_service;
    DebugLogger m_log;
    // Declared last and so destroyed first, while the objects it was given still exist.
    std::unique_ptr<FunASRVocabularyStore> m_store;
};

TEST(FunASRVocabularyTerms, KeepsShortTermsInOrderAndHashesThemJoinedWithNul)
{
    // Covers both length limits. Plain English terms may have 7 words, and the one with 8 is
    // dropped. Terms with Chinese characters may have 15 characters, spaces included: "Qwen 通义
    // modl 千问" has 4+1+2+1+4+1+2 = 15 and stays, while "model" makes it 16. Terms are trimmed
    // first, which makes the last one a duplicate of the first, and blank ones vanish.
    const QStringList terms = FunASRVocabularyStore::vocabularyTerms({
        QStringLiteral(" one two three four five six seven "), QStringLiteral("one two three four five six seven eight"),
        QStringLiteral("一二三四五六七八九十一二三四五"), QStringLiteral("一二三四五六七八九十一二三四五六"),
        QStringLiteral("Qwen 通义 modl 千问"), QStringLiteral("Qwen 通义 model 千问"), QString(), QStringLiteral("  "),
        QStringLiteral("one two three four five six seven")});
    EXPECT_EQ(terms, (QStringList{QStringLiteral("one two three four five six seven"), QStringLiteral("一二三四五六七八九十一二三四五"),
                                  QStringLiteral("Qwen 通义 modl 千问")}));

    QStringList many;
    // One term over the limit of 500: the first 500 stay in order and "t500" is cut.
    for (int i = 0; i < 501; ++i)
        many.append(QStringLiteral("t%1").arg(i));
    EXPECT_EQ(FunASRVocabularyStore::vocabularyTerms(many), many.mid(0, 500));
    // The explicit length 3 is needed because the constructor would otherwise stop at the NUL. The
    // separator keeps {"a", "b"} from hashing like the single term "ab".
    EXPECT_EQ(FunASRVocabularyStore::wordsHash({QStringLiteral("a"), QStringLiteral("b")}),
              FunASRVocabularyStore::sha256Hex(QByteArray("a\0b", 3)));
    // The well-known digest of "abc" pins the algorithm as well as the lower-case hex form, both
    // of which the stored record key and hash depend on.
    EXPECT_EQ(FunASRVocabularyStore::sha256Hex("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(FunASRVocabularyStoreTest, NothingIsSentOffTheRealtimeRouteWithoutAKeyOrWithoutTerms)
{
    // A confirmed vocabulary of this key, which must not be used when no term qualifies.
    m_store->saveRecord({QStringLiteral("vocab-old"), QStringLiteral("h"), m_clock.wallNow(), m_clock.wallNow(), false},
                        QString::fromLatin1(kKey));
    // One term is blank and the other has 16 characters, so none is left to send.
    m_glossary.terms = {QStringLiteral("  "), QStringLiteral("一二三四五六七八九十一二三四五六")};
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::empty);
    EXPECT_EQ(m_store->vocabularyID(config()), std::nullopt);

    // From here a valid term exists, so the model alone, and after it the missing key alone, must
    // account for the unavailable status.
    m_glossary.terms = {QStringLiteral("Talvenor")};
    useSpeechModel(QStringLiteral("qwen-audio-3.0-asr-flash"), QString::fromLatin1(kKey));
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::unavailable);
    EXPECT_EQ(m_store->vocabularyID(config()), std::nullopt);

    useSpeechModel(QStringLiteral("fun-asr-realtime-2026-02-28"), QString());
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::unavailable);
    // Covers all three situations, since the count is never reset.
    EXPECT_EQ(requestCount(), 0);
}

TEST_F(FunASRVocabularyStoreTest, CreateThenQueryUntilReadyWithQueries30SecondsApart)
{
    QList<Status> statuses;
    QObject::connect(m_store.get(), &FunASRVocabularyStore::statusChanged, [&] { statuses.append(m_store->status()); });
    // Keeps the new vocabulary unready, so that the waiting state and the repeated queries can be
    // observed.
    m_dashScope.setQueryStatus(QStringLiteral("UNDEPLOYED"));
    syncAndSettle();
    // The first query follows the creation without a pause and finds the vocabulary not deployed,
    // so the status settles on pending.
    EXPECT_EQ(statuses, (QList<Status>{Status::syncing, Status::pending}));
    EXPECT_EQ(m_dashScope.customizationActions(), (QStringList{"create_vocabulary", "query_vocabulary"}));
    const QJsonObject create = m_dashScope.customizationInputs().value(0);
    // Compared as parsed objects, so the order of the keys does not matter, while the order of the
    // terms does.
    EXPECT_EQ(create, QJsonDocument::fromJson(R"({"action":"create_vocabulary","target_model":"fun-asr-realtime-2026-02-28",
        "prefix":"talvenor","vocabulary":[{"text":"Talvenor","weight":4},{"text":"通义千问","weight":4}]})").object());
    EXPECT_EQ(m_store->vocabularyID(config()), std::nullopt) << "not used before its first confirmation";

    // At 29 s there are still just the create and the first query. The second query goes out at 30
    // s, and the server's answer is switched to OK before that.
    m_clock.advance(29s);
    settle();
    EXPECT_EQ(requestCount(), 2);
    m_dashScope.setQueryStatus(QStringLiteral("OK"));
    m_clock.advance(1s);
    settle();
    EXPECT_EQ(requestCount(), 3);
    EXPECT_EQ(m_store->status(), Status::ready);
    EXPECT_EQ(m_store->vocabularyID(config()), QStringLiteral("vocab-talvenor-1"));

    // Stored under the key's fingerprint, times as seconds since 2001-01-01 UTC; no key anywhere.
    const QString recordKey = QStringLiteral("Talvenor.funASRVocabulary.") +
                              FunASRVocabularyStore::sha256Hex(QByteArray(kKey));
    const QJsonObject stored = QJsonDocument::fromJson(m_shared.value(recordKey).toByteArray()).object();
    const double created = 791542800; // 2026-01-31T09:00:00Z
    EXPECT_EQ(stored.value("id").toString(), QStringLiteral("vocab-talvenor-1"));
    // The clock had not moved when the vocabulary was created. The confirmation came after 29 s +
    // 1 s, hence the 30 in the next check.
    EXPECT_EQ(stored.value("updatedAt").toDouble(), created);
    EXPECT_EQ(stored.value("readyAt").toDouble(), created + 30);
    // The default of true makes a missing field fail the check just like a wrong one.
    EXPECT_EQ(stored.value("pendingConfirmation").toBool(true), false);
    EXPECT_EQ(stored.value("wordsHash").toString(), FunASRVocabularyStore::wordsHash(m_glossary.terms));
    // Reads the raw file, so the key would be found under any entry, not just in this record.
    QFile file(m_shared.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kKey));

    // Stands for syncs triggered by typing. The hash of the terms equals the stored one, so none
    // of them needs a request.
    for (int keystroke = 0; keystroke < 5; ++keystroke)
        m_store->syncIfNeeded();
    settle();
    EXPECT_EQ(requestCount(), 3) << "an unchanged glossary sends nothing";
    EXPECT_TRUE(m_dashScope.violations().isEmpty()) << m_dashScope.violations().join('\n').toStdString();
}

TEST_F(FunASRVocabularyStoreTest, AnEditWaitsForTheUpdateIntervalAndKeepsServingTheConfirmedId)
{
    syncAndSettle();
    ASSERT_EQ(m_store->status(), Status::ready);
    // The edit comes 100 s after the creation, inside the 300 s between changes. It is noted as
    // pending but not sent, and the old id stays in use, so recognition keeps the terms confirmed
    // so far.
    m_clock.advance(100s);
    m_glossary.terms.append(QStringLiteral("DashScope"));
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::pending);
    EXPECT_EQ(requestCount(), 2);
    EXPECT_EQ(m_store->vocabularyID(config()), QStringLiteral("vocab-talvenor-1"));

    // Set before the interval ends, so that the coming update stays unconfirmed.
    m_dashScope.setQueryStatus(QStringLiteral("UNDEPLOYED"));
    // 100 s + 199 s is one second short of the 300 s interval. The next second starts the update
    // without another sync call.
    m_clock.advance(199s);
    settle();
    EXPECT_EQ(requestCount(), 2);
    m_clock.advance(1s);
    settle();
    // mid(2) skips the create and the query of the first sync.
    EXPECT_EQ(m_dashScope.customizationActions().mid(2), (QStringList{"update_vocabulary", "query_vocabulary"}));
    const QJsonObject update = m_dashScope.customizationInputs().value(2);
    EXPECT_EQ(update.value("vocabulary_id").toString(), QStringLiteral("vocab-talvenor-1"));
    // An update names the existing vocabulary by id. The target model and prefix belong to
    // creation only.
    EXPECT_FALSE(update.contains("target_model") || update.contains("prefix"));
    EXPECT_EQ(m_dashScope.vocabularies().value(QStringLiteral("vocab-talvenor-1")).size(), 3);
    EXPECT_EQ(m_store->status(), Status::pending);
    EXPECT_EQ(m_store->vocabularyID(config()), QStringLiteral("vocab-talvenor-1")) << "kept while the update is unconfirmed";

    // A further edit while the update is unconfirmed: the confirmation comes first.
    m_glossary.terms.append(QStringLiteral("Fun-ASR"));
    // The query due 30 s after the last one now succeeds. It confirms the update that was sent,
    // whose terms do not include the newest one, so the status stays pending and no second update
    // goes out yet.
    m_dashScope.setQueryStatus(QStringLiteral("OK"));
    m_clock.advance(30s);
    settle();
    EXPECT_EQ(m_dashScope.customizationActions().mid(4), QStringList{"query_vocabulary"});
    EXPECT_EQ(m_store->status(), Status::pending) << "the newer edit waits for the interval";
}

TEST_F(FunASRVocabularyStoreTest, AFailedCreateLogsOnceAndHoldsEveryRequestBackFor30Seconds)
{
    // The error body contains the key on purpose. The log line checked below names just the error
    // type, so nothing from the body gets into the log.
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::respond(FakeHttpResponse::json(500, R"({"message":"sk-vocab"})")));
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::failed);
    EXPECT_EQ(failureLines(), QStringList{QStringLiteral("[FunASR] Vocabulary sync failed: FunASRRealtimeError")});
    // Halfway through the back-off a sync sends nothing. It does not prolong the wait either: the
    // retry still comes 30 s after the failure.
    m_clock.advance(15s);
    syncAndSettle();
    EXPECT_EQ(m_store->status(), Status::failed);
    EXPECT_EQ(requestCount(), 1);

    // The retry creates; its confirmation fails: no log line, and the next query waits out the
    // back-off.
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::respond(FakeHttpResponse::json(200, R"({"output":{"vocabulary_id":"v-2"}})")));
    // Answers are used in the order they were queued: the create succeeds, its first query gets
    // 503, and the second query reports OK.
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::respond(FakeHttpResponse::json(503, "{}")));
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::respond(FakeHttpResponse::json(200, R"({"output":{"status":"OK"}})")));
    // 15 s + 15 s completes the back-off, and the store retries by itself, without a sync call.
    // The create is followed at once by its first query.
    m_clock.advance(15s);
    settle();
    EXPECT_EQ(m_dashScope.customizationActions(), (QStringList{"create_vocabulary", "create_vocabulary", "query_vocabulary"}));
    EXPECT_EQ(m_store->status(), Status::failed);
    EXPECT_EQ(failureLines().size(), 1) << "a failed confirmation is not logged";
    // The failed query holds the next request back for another 30 s. Then only the query is
    // repeated: the vocabulary "v-2" already exists, and a new create would leave it behind as a
    // duplicate.
    m_clock.advance(29s);
    settle();
    EXPECT_EQ(requestCount(), 3);
    m_clock.advance(1s);
    settle();
    EXPECT_EQ(m_store->status(), Status::ready);
    EXPECT_EQ(m_dashScope.customizationActions().last(), QStringLiteral("query_vocabulary"));
    EXPECT_EQ(m_store->vocabularyID(config()), QStringLiteral("v-2"));
}

TEST_F(FunASRVocabularyStoreTest, ASyncWhileARequestRunsSendsNothingMore)
{
    // Holding the answer keeps the create request running for as long as the test needs.
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::hold(FakeHttpResponse::json(200, R"({"output":{"vocabulary_id":"v-held"}})")));
    m_store->syncIfNeeded();
    // The request must have reached the server before the further syncs, so that they really fall
    // into its running time.
    ASSERT_TRUE(spinUntil([&] { return m_dashScope.server().heldCount() == 1; }));
    // Tries a sync first with the same terms and then with a new one. Neither may start a second
    // request beside the running one.
    m_store->syncIfNeeded();
    m_glossary.terms.append(QStringLiteral("more"));
    m_store->syncIfNeeded();
    spin(100);
    EXPECT_EQ(requestCount(), 1);
    EXPECT_EQ(m_store->status(), Status::syncing);
    m_dashScope.server().releaseHeld();
    // The answer to the create starts the query, so the second request shows that the held answer
    // was processed.
    ASSERT_TRUE(spinUntil([&] { return requestCount() == 2; }));
    settle();
    // The term added meanwhile causes no update here: the test clock has not moved, so the update
    // interval is still running.
    EXPECT_EQ(m_dashScope.customizationActions(), (QStringList{"create_vocabulary", "query_vocabulary"}));
}

TEST_F(FunASRVocabularyStoreTest, AnUnreadableRecordCountsAsAbsent)
{
    // The record lacks readyAt and pendingConfirmation, which a stored record normally carries.
    m_shared.setValue(FunASRVocabularyStore::recordKey(QString::fromLatin1(kKey)),
                      QByteArray(R"({"id":"vocab-x","wordsHash":"h","updatedAt":1})"));
    EXPECT_EQ(m_store->loadRecord(QString::fromLatin1(kKey)), std::nullopt);
    m_dashScope.queueCustomizationAnswer(FakeHttpAction::respond(FakeHttpResponse::json(200, R"({"output":{"vocabulary_id":"v-new"}})")));
    // Creating afresh instead of updating "vocab-x" shows that no part of the broken record is
    // used. The new record then replaces it under the same preference key.
    syncAndSettle();
    EXPECT_EQ(m_dashScope.customizationActions().value(0), QStringLiteral("create_vocabulary"));
    EXPECT_EQ(m_store->loadRecord(QString::fromLatin1(kKey))->id, QStringLiteral("v-new"));
}

} // namespace
