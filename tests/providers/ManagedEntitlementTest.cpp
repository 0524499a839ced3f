/*
 * Exercises the client side of the managed allowance: decoding the entitlement JSON, turning error
 * answers into typed errors, and the store that fetches and publishes the result. The first tests
 * call the pure functions directly. The later ones drive a real store against a fake backend, with
 * an in-memory keychain, a temporary preference file and a clock moved by hand. They queue an
 * answer, run a refresh or a fetch, and then look at the published entitlement, the error text,
 * the loading flag, the upload format cache and the requests the backend received.
 */
#include "fakes/FakeManagedBackend.h"
#include "platform/InMemoryCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "platform/linux/KeychainSigningKeyStore.h"
#include "providers/LocalizationFixture.h"
#include "providers/ManagedBackendErrorBody.h"
#include "providers/ManagedEntitlementStore.h"
#include "providers/ManagedInstallationIdentity.h"
#include "providers/ManagedUploadFormatCache.h"
#include "support/ManualClock.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::FakeManagedBackend;
using Fault = FakeManagedBackend::Answer::Fault;

namespace {

TEST(ManagedEntitlementCoding, DecodesTheFullAnswerAndEncodesInKeyOrder)
{
    const auto decoded = ManagedEntitlement::decode(FakeManagedBackend::sampleEntitlementBody());
    ASSERT_TRUE(std::holds_alternative<ManagedEntitlement>(decoded));
    const ManagedEntitlement &entitlement = std::get<ManagedEntitlement>(decoded);
    EXPECT_EQ(entitlement.installationId, QStringLiteral("INSTALL-1"));
    EXPECT_EQ(entitlement.totalSeconds, 3600.0);
    EXPECT_EQ(entitlement.usedSeconds, 600.5);
    EXPECT_EQ(entitlement.remainingSeconds, 2999.5);
    EXPECT_EQ(entitlement.serviceStatus, QStringLiteral("active"));
    EXPECT_EQ(entitlement.supportsSegmentedASR, true);
    EXPECT_EQ(entitlement.supportsPromptedAudioEnhancement, false);
    EXPECT_EQ(entitlement.maxConcurrentRequests, 4);
    EXPECT_EQ(entitlement.preferredAudioFormat, QStringLiteral("m4a"));
    // The comparison is on the text, so both the order of keys and the number form count: the
    // totals are doubles and 3600 is written as 3600.0, while the request limit stays the integer
    // 4.
    EXPECT_EQ(entitlement.toJson().dump(),
              R"({"installationId":"INSTALL-1","totalSeconds":3600.0,"usedSeconds":600.5,"remainingSeconds":2999.5,)"
              R"("serviceStatus":"active","asrModel":"managed-asr","supportsSegmentedASR":true,)"
              R"("supportsPromptedAudioEnhancement":false,"maxConcurrentRequests":4,"preferredAudioFormat":"m4a"})");
    // Decoding the encoded text must give an equal value, so no field may be lost or changed on
    // the way.
    EXPECT_EQ(std::get<ManagedEntitlement>(ManagedEntitlement::decode(QByteArray::fromStdString(entitlement.toJson().dump()))),
              entitlement);
}

TEST(ManagedEntitlementCoding, RequiredKeysAndTypes)
{
    // Reduces the decode result to yes or no: true when the variant holds an entitlement rather
    // than an error.
    const auto decodes = [](const char *json) {
        return std::holds_alternative<ManagedEntitlement>(ManagedEntitlement::decode(QByteArray(json)));
    };
    // Holds just the four required keys; the rejected bodies further down leave one out or give a
    // value the wrong type.
    const char *minimal = R"({"totalSeconds":1,"usedSeconds":0,"remainingSeconds":1,"serviceStatus":"ok"})";
    EXPECT_TRUE(decodes(minimal));
    const auto only = std::get<ManagedEntitlement>(ManagedEntitlement::decode(QByteArray(minimal)));
    EXPECT_EQ(only.toJson().dump(), R"({"totalSeconds":1.0,"usedSeconds":0.0,"remainingSeconds":1.0,"serviceStatus":"ok"})")
        << "optional keys are written only when present";
    // The figures do not add up on purpose: 5 used and 9 remaining out of a total of 1 still
    // decode, because decoding does not check them against each other. The limit 2.0 passes as an
    // integer since it has no fraction.
    EXPECT_TRUE(decodes(R"({"totalSeconds":1,"usedSeconds":5,"remainingSeconds":9,"serviceStatus":"ok",)"
                        R"("asrModel":null,"maxConcurrentRequests":2.0,"extra":[1]})"))
        << "null optionals, integral numbers and unknown keys are accepted; numbers are taken as sent";
    EXPECT_FALSE(decodes(R"({"totalSeconds":1,"usedSeconds":0,"remainingSeconds":1})"));
    EXPECT_FALSE(decodes(R"({"totalSeconds":"1","usedSeconds":0,"remainingSeconds":1,"serviceStatus":"ok"})"));
    // An optional key may be absent or null, but when it carries a value of the wrong type the
    // whole answer is refused. The same goes for the limit of 1.5 below, which is no whole number.
    EXPECT_FALSE(decodes(R"({"totalSeconds":1,"usedSeconds":0,"remainingSeconds":1,"serviceStatus":"ok","supportsSegmentedASR":"yes"})"));
    EXPECT_FALSE(decodes(R"({"totalSeconds":1,"usedSeconds":0,"remainingSeconds":1,"serviceStatus":"ok","maxConcurrentRequests":1.5})"));
    EXPECT_FALSE(decodes("[1]"));
    EXPECT_FALSE(decodes("<html>"));
}

// One row of the table for the error parser. An empty status means the answer was not HTTP, and an
// empty expectation means the parser should report no error.
struct ErrorBodyCase {
    const char *name;
    std::optional<int> status;
    const char *body;
    std::optional<ManagedBFFError> expected; // the message "*" stands for the localised request-failed text
};

class ErrorBodyTest : public ::testing::TestWithParam<ErrorBodyCase> {
protected:
    // The fallback message is a localised string, so English must be installed while the parser
    // runs; otherwise the key itself would come back.
    talvenor::testing::ScopedLanguage m_language{AppLanguage::en};
};

TEST_P(ErrorBodyTest, Parses)
{
    const ErrorBodyCase &c = GetParam();
    std::optional<ManagedBFFError> expected = c.expected;
    // Replaces just the message, so the expected code of the row is still compared as written.
    if (expected && expected->message == QLatin1String("*"))
        expected->message = QStringLiteral("The request to the included service failed.");
    EXPECT_EQ(managedBackendErrorBody::parse(c.status, QByteArray(c.body), {}), expected);
}

// Code and message fall back separately. For the body with error 7 and message "seven", the number
// is not usable as a code, so HTTP_400 takes its place while "seven" is kept. With QUOTA_EXHAUSTED
// and no message it is the other way round. A body that is not a JSON object loses both.
INSTANTIATE_TEST_SUITE_P(
    Answers, ErrorBodyTest,
    ::testing::Values(
        ErrorBodyCase{"Success", 204, "", std::nullopt},
        ErrorBodyCase{"NotHttp", std::nullopt, "", ManagedBFFError::of(ManagedBFFError::Kind::invalidResponse)},
        ErrorBodyCase{"NotJson", 502, "<html>bad gateway</html>", ManagedBFFError::server("HTTP_502", "*")},
        ErrorBodyCase{"CodeOnly", 402, R"({"error":"QUOTA_EXHAUSTED"})", ManagedBFFError::server("QUOTA_EXHAUSTED", "*")},
        ErrorBodyCase{"NumericCode", 400, R"({"error":7,"message":"seven"})", ManagedBFFError::server("HTTP_400", "seven")},
        ErrorBodyCase{"Both", 403, R"({"error":"FORBIDDEN","message":"No."})", ManagedBFFError::server("FORBIDDEN", "No.")},
        ErrorBodyCase{"ArrayBody", 500, R"(["error"])", ManagedBFFError::server("HTTP_500", "*")}),
    [](const ::testing::TestParamInfo<ErrorBodyCase> &info) { return std::string(info.param.name); });

TEST(ManagedEntitlementUrl, SlashesAreTrimmedToExactlyOne)
{
    // Three trailing slashes and one lead to the same joint, and a path already in the base
    // address, such as /api, is kept in front of the endpoint.
    EXPECT_EQ(ManagedEntitlementStore::entitlementUrlText(QStringLiteral("https://bff.example///")),
              QStringLiteral("https://bff.example/v1/entitlement"));
    EXPECT_EQ(ManagedEntitlementStore::entitlementUrlText(QStringLiteral("https://bff.example/api/")),
              QStringLiteral("https://bff.example/api/v1/entitlement"));
}

// Wires a real store to the fake backend. Tests use refresh() to see what gets published and
// fetch() to see the bare result. With no answer queued, the backend replies with an entitlement
// that has 2999.5 seconds remaining and prefers m4a.
class ManagedEntitlementStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_backend.start());
        const std::optional<SigningKey> key = SigningKey::generateP256();
        // The private half goes into the keychain the client signs from and the public half to the
        // backend, so both ends belong to the same pair. The installation id below is likewise
        // given to both.
        m_keychain.putItem(m_names.signingKeyTag(), QString::fromLatin1(KeychainSigningKeyStore::kPrivateKeyAccount),
                           {key->pkcs8(), {}, 1});
        m_backend.setPublicKey(key->publicKeyDer());
        m_keychain.putItem(m_names.serviceName(), QStringLiteral("managed.installation-id"), {"INSTALL-1", {}, 1});
        m_backend.setExpectedInstallationId(QStringLiteral("INSTALL-1"));
        // The backend has to be running before its address is taken. The two extra slashes make
        // these tests cover the trimming as well.
        m_baseUrl = m_backend.baseUrl() + QStringLiteral("//");
    }

    std::unique_ptr<ManagedEntitlementStore> makeStore()
    {
        // The configuration is handed over as a function that reads m_baseUrl when called. The
        // store is built before SetUp() fills in the address, and a test may change it later, so a
        // value copied here would be out of date.
        return std::make_unique<ManagedEntitlementStore>(
            m_identity, m_cache, m_preferences, m_network, m_clock, [this]() -> std::optional<BFFClientConfig> {
                if (!m_baseUrl)
                    return std::nullopt;
                return BFFClientConfig{*m_baseUrl, QStringLiteral("audience"), QStringLiteral("test")};
            });
    }

    // Both helpers run the event loop until the coroutine has finished. Tests that need to look at
    // the store midway call it directly and keep the task.
    void refresh() { QCoro::waitFor(m_store->refresh()); }
    EntitlementFetchResult fetch() { return QCoro::waitFor(m_store->fetchEntitlement()); }

    talvenor::testing::ScopedLanguage m_language{AppLanguage::en};
    FakeManagedBackend m_backend;
    QTemporaryDir m_folder;
    PreferenceStore m_preferences{m_folder.filePath(QStringLiteral("shared.json"))};
    KeychainNamespace m_names;
    InMemoryCredentialStore m_keychain;
    KeychainSigningKeyStore m_keys{m_keychain};
    // Time stands still unless a test advances it, so timeouts do not depend on how fast the
    // machine is.
    talvenor::testing::ManualClock m_clock;
    ManagedInstallationIdentity m_identity{SecureCredentialStore(m_names, m_keychain), m_keys, m_clock};
    ManagedUploadFormatCache m_cache;
    QNetworkAccessManager m_network;
    std::optional<QString> m_baseUrl;
    // Must stay the last member: it is built from the members above, keeps using them, and is
    // therefore destroyed before them.
    std::unique_ptr<ManagedEntitlementStore> m_store = makeStore();
};

TEST_F(ManagedEntitlementStoreTest, SuccessPublishesInOrder)
{
    // A failed refresh first, so that the successful one has an error to clear.
    m_backend.queueEntitlementAnswer({500, "oops", Fault::none});
    refresh();
    ASSERT_EQ(m_store->errorMessage(), QStringLiteral("The request to the included service failed."));

    QStringList events;
    // Each handler records the state at the moment of its signal, so the list shows the order of
    // the signals and also what a listener could already read at that point.
    QObject::connect(m_store.get(), &ManagedEntitlementStore::entitlementChanged, [&] {
        events << QStringLiteral("entitlement cache=%1").arg(m_cache.preferredAudioFormat().value_or(QStringLiteral("-")));
    });
    QObject::connect(m_store.get(), &ManagedEntitlementStore::errorMessageChanged, [&] {
        events << QStringLiteral("error cache=%1").arg(m_cache.preferredAudioFormat().value_or(QStringLiteral("-")));
    });
    QObject::connect(m_store.get(), &ManagedEntitlementStore::isLoadingChanged, [&] {
        events << QStringLiteral("loading=%1 error=%2").arg(int(m_store->isLoading())).arg(m_store->errorMessageText());
    });

    auto refreshing = m_store->refresh();
    // The failed refresh was request one, so waiting for two means the new one has arrived. The
    // store must count as loading from then until its answer is handled.
    ASSERT_TRUE(m_backend.server().waitForRequests(2));
    EXPECT_TRUE(m_store->isLoading());
    QCoro::waitFor(std::move(refreshing));

    // The old error stays visible while loading starts. The entitlement is announced while the
    // cache is still empty, the cache holds m4a by the time the error is cleared, and loading ends
    // last, with the error text already empty. Listeners that rely on this order would break if
    // the steps were swapped.
    EXPECT_EQ(events, (QStringList{QStringLiteral("loading=1 error=The request to the included service failed."),
                                   QStringLiteral("entitlement cache=-"), QStringLiteral("error cache=m4a"),
                                   QStringLiteral("loading=0 error=")}));
    ASSERT_TRUE(m_store->entitlement());
    EXPECT_EQ(m_store->entitlement()->remainingSeconds, 2999.5);
    EXPECT_FALSE(m_store->errorMessage());
    EXPECT_EQ(m_backend.received().last().request.decodedPath(), QStringLiteral("/v1/entitlement"))
        << "trailing slashes of the base address give one slash";
    EXPECT_EQ(m_backend.received().last().rejection, QString());
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join(QLatin1Char('\n')).toStdString();
}

// Builds a valid answer whose remaining seconds tell the overlapping requests apart. It names no
// preferred audio format.
QByteArray entitlementWithRemaining(int seconds)
{
    return QStringLiteral(R"({"totalSeconds":3600,"usedSeconds":0,"remainingSeconds":%1,"serviceStatus":"active"})")
        .arg(seconds)
        .toUtf8();
}

// Two refreshes run at once and the older one is answered last. Its outcome, good or bad, must not
// replace the newer one, yet loading has to last until both are done.
TEST_F(ManagedEntitlementStoreTest, OverlappingRefreshesKeepTheNewestAnswerAndLoadUntilTheLastEnds)
{
    struct Case {
        const char *name;
        FakeManagedBackend::Answer older;
    };
    const Case cases[] = {{"older success", {200, entitlementWithRemaining(60), Fault::hold}},
                          {"older failure", {500, "oops", Fault::hold}}};
    // Counts on across the cases because the backend is shared: the first case waits for request 1
    // and uses up 2, so the second waits for request 3.
    int requests = 0;
    for (const Case &c : cases) {
        m_backend.queueEntitlementAnswer(c.older);
        m_backend.queueEntitlementAnswer({200, entitlementWithRemaining(120), Fault::none});
        auto older = m_store->refresh();
        // The newer refresh may start only after the older request has arrived. That way the older
        // one takes the held answer from the queue and the newer one takes the 120 seconds.
        ASSERT_TRUE(m_backend.server().waitForRequests(++requests)) << c.name;
        auto newer = m_store->refresh();
        QCoro::waitFor(std::move(newer));
        ++requests;
        ASSERT_TRUE(m_store->entitlement()) << c.name;
        EXPECT_EQ(m_store->entitlement()->remainingSeconds, 120) << c.name;
        EXPECT_TRUE(m_store->isLoading()) << c.name << ": the older request is still out";

        m_backend.releaseHeld();
        QCoro::waitFor(std::move(older));
        // If the late success were applied, 60 would show here; if the late failure were applied,
        // an error message would be set below.
        EXPECT_EQ(m_store->entitlement()->remainingSeconds, 120) << c.name << ": the late answer is dropped";
        EXPECT_FALSE(m_store->errorMessage()) << c.name;
        EXPECT_FALSE(m_store->isLoading()) << c.name;
    }
}

TEST_F(ManagedEntitlementStoreTest, FailuresKeepTheLastGoodEntitlement)
{
    refresh();
    ASSERT_TRUE(m_store->entitlement());
    // A copy, because the store's own value could change during the refreshes that follow.
    const ManagedEntitlement good = *m_store->entitlement();

    struct Case {
        FakeManagedBackend::Answer answer;
        QString expectedMessage;
    };
    // The text shown depends on the failure: the backend's own message when the body has one, the
    // general text when it does not, and a decoding message when the status is 200 but the body is
    // unusable.
    const QList<Case> cases{
        {{500, "<html>down</html>", Fault::none}, QStringLiteral("The request to the included service failed.")},
        {{402, R"({"error":"QUOTA_EXHAUSTED","message":"Allowance used up."})", Fault::none},
         QStringLiteral("Allowance used up.")},
        {{200, R"({"totalSeconds":1,"usedSeconds":0,"remainingSeconds":1})", Fault::none},
         QStringLiteral("The allowance could not be read: \"serviceStatus\" is missing.")},
        {{200, "not json", Fault::none}, QStringLiteral("The allowance could not be read: the answer is not JSON.")},
    };
    // No refresh succeeds between the cases, so each failure must also replace the message of the
    // one before. The entitlement and the cached m4a have to survive the whole run.
    for (const Case &c : cases) {
        m_backend.queueEntitlementAnswer(c.answer);
        refresh();
        EXPECT_EQ(m_store->errorMessage(), c.expectedMessage);
        EXPECT_EQ(m_store->entitlement(), good);
        EXPECT_EQ(m_cache.preferredAudioFormat(), QStringLiteral("m4a"));
        EXPECT_FALSE(m_store->isLoading());
    }
}

TEST_F(ManagedEntitlementStoreTest, HttpStatusFallbackCode)
{
    m_backend.queueEntitlementAnswer({503, "Service Unavailable", Fault::none});
    const EntitlementFetchResult result = fetch();
    ASSERT_TRUE(std::holds_alternative<EntitlementFetchError>(result));
    // Errors are nested variants: the result holds either an entitlement or a fetch error, and
    // that in turn holds a service error or a network error. The outer one has to be unpacked
    // first.
    const auto &error = std::get<EntitlementFetchError>(result);
    ASSERT_TRUE(std::holds_alternative<ManagedBFFError>(error));
    // The body is plain text with no code in it, so the code is formed from the status: 503 gives
    // HTTP_503.
    EXPECT_EQ(std::get<ManagedBFFError>(error),
              ManagedBFFError::server(QStringLiteral("HTTP_503"), QStringLiteral("The request to the included service failed.")));
}

TEST_F(ManagedEntitlementStoreTest, AnswerWithoutPreferredFormatClearsTheCache)
{
    refresh();
    ASSERT_EQ(m_cache.preferredAudioFormat(), QStringLiteral("m4a"));
    // An exhausted quota sent with status 200 is still a good answer and gets published. As it
    // names no format, the earlier m4a must go rather than linger from the previous answer.
    m_backend.queueEntitlementAnswer(
        {200, R"({"totalSeconds":10,"usedSeconds":1,"remainingSeconds":9,"serviceStatus":"quota_exhausted"})", Fault::none});
    refresh();
    EXPECT_EQ(m_store->entitlement()->serviceStatus, QStringLiteral("quota_exhausted"));
    EXPECT_FALSE(m_cache.preferredAudioFormat());
}

// A keychain that cannot be read is not one without an id: the allowance shown stays.
TEST_F(ManagedEntitlementStoreTest, AnUnreadableInstallationIdKeepsTheLastGoodEntitlement)
{
    refresh();
    ASSERT_TRUE(m_store->entitlement());
    const ManagedEntitlement good = *m_store->entitlement();
    const qsizetype requestsBefore = m_backend.received().size();

    // From here on the keychain reports an error instead of an empty result. The store has to tell
    // the two apart, since a missing id clears the allowance.
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("locked")});
    refresh();
    EXPECT_EQ(m_store->entitlement(), good);
    EXPECT_EQ(m_cache.preferredAudioFormat(), QStringLiteral("m4a"));
    EXPECT_EQ(m_store->errorMessage(),
              QStringLiteral("The keyring is locked or unavailable: this installation's identity could not be read."));
    EXPECT_FALSE(m_store->isLoading());
    // The refresh gave up before sending anything, as the request count has not moved.
    EXPECT_EQ(m_backend.received().size(), requestsBefore);

    // Once the keychain answers again, an ordinary refresh is enough to clear the message.
    m_keychain.setFailure(std::nullopt);
    refresh();
    EXPECT_FALSE(m_store->errorMessage());
}

TEST_F(ManagedEntitlementStoreTest, NoInstallationIdClearsWithoutARequest)
{
    refresh();
    m_backend.queueEntitlementAnswer({500, "", Fault::none});
    refresh(); // leaves an error message behind
    ASSERT_TRUE(m_store->entitlement());
    ASSERT_TRUE(m_store->errorMessage());
    const qsizetype requestsBefore = m_backend.received().size();

    // Removes the id itself while the keychain stays readable, so this time the store learns that
    // there is no id. It then drops the entitlement and the cached format.
    QCoro::waitFor(m_keychain.remove(m_names.serviceName(), QStringLiteral("managed.installation-id")));
    refresh();
    EXPECT_FALSE(m_store->entitlement());
    EXPECT_FALSE(m_cache.preferredAudioFormat());
    EXPECT_TRUE(m_store->errorMessage()) << "the error text is left alone";
    EXPECT_FALSE(m_store->isLoading());
    // The count was taken after the two earlier refreshes, so equality shows that the third sent
    // nothing.
    EXPECT_EQ(m_backend.received().size(), requestsBefore);
}

TEST_F(ManagedEntitlementStoreTest, MissingOrInvalidConfiguration)
{
    const ManagedBFFError missing = ManagedBFFError::of(ManagedBFFError::Kind::missingConfiguration);
    // A missing address and one that cannot serve as a URL give the same error, so callers need to
    // handle just one case.
    for (const std::optional<QString> &base : {std::optional<QString>(), std::optional<QString>(QStringLiteral("not a url"))}) {
        m_baseUrl = base;
        const EntitlementFetchResult result = fetch();
        ASSERT_TRUE(std::holds_alternative<EntitlementFetchError>(result));
        EXPECT_EQ(std::get<ManagedBFFError>(std::get<EntitlementFetchError>(result)), missing);
    }
    // The loop leaves the unusable address in place, so this refresh fails the same way and shows
    // the matching text.
    refresh();
    EXPECT_EQ(m_store->errorMessage(), QStringLiteral("The included service is not configured in this build."));
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(ManagedEntitlementStoreTest, TransportFailuresPropagate)
{
    // A signed request is sent once: a dropped connection fails it, never resends its nonce.
    m_backend.queueEntitlementAnswer({200, {}, Fault::dropConnection});
    EntitlementFetchResult result = fetch();
    ASSERT_TRUE(std::holds_alternative<EntitlementFetchError>(result));
    // Failures below HTTP arrive as the network alternative of the fetch error, with a code that
    // names the cause, and not as a service error.
    EXPECT_EQ(std::get<NetworkRequestError>(std::get<EntitlementFetchError>(result)).code,
              NetworkErrorCode::networkConnectionLost);
    EXPECT_EQ(m_backend.received().size(), 1);

    // This answer is held and not released, so the fetch can end only through the clock.
    m_backend.queueEntitlementAnswer({200, FakeManagedBackend::sampleEntitlementBody(), Fault::hold});
    auto fetching = m_store->fetchEntitlement();
    // One request was received above, so this waits for the second. The clock is moved once that
    // request is out; the 60 seconds are then enough to make the fetch time out.
    ASSERT_TRUE(m_backend.server().waitForRequests(int(m_backend.received().size()) + 1));
    m_clock.advance(std::chrono::seconds(60));
    result = QCoro::waitFor(std::move(fetching));
    ASSERT_TRUE(std::holds_alternative<EntitlementFetchError>(result));
    EXPECT_EQ(std::get<NetworkRequestError>(std::get<EntitlementFetchError>(result)).code, NetworkErrorCode::timedOut);
}

TEST_F(ManagedEntitlementStoreTest, SigningFailureIsReported)
{
    m_keychain.setFailure(CredentialError{CredentialFailure::locked, QStringLiteral("locked")});
    const EntitlementFetchResult result = fetch();
    ASSERT_TRUE(std::holds_alternative<EntitlementFetchError>(result));
    // With the keychain locked the request cannot be signed. The fetch reports that as a service
    // error of its own kind, and the backend sees no request.
    EXPECT_EQ(std::get<ManagedBFFError>(std::get<EntitlementFetchError>(result)).kind, ManagedBFFError::Kind::signing);
    EXPECT_TRUE(m_backend.received().isEmpty());
}

TEST_F(ManagedEntitlementStoreTest, PrivacyChoiceSurvivesARestart)
{
    EXPECT_FALSE(m_store->privacyAccepted());
    m_store->setPrivacyAccepted(true);
    // The store is gone before the file is opened again, so what is read next comes from disk and
    // not from the live object.
    m_store.reset();
    PreferenceStore reopened(m_folder.filePath(QStringLiteral("shared.json")));
    // Pins the name of the stored entry; under another name, choices already saved would no longer
    // be found.
    EXPECT_EQ(reopened.value(QStringLiteral("Talvenor.managedPrivacyAccepted")), QVariant(true));
    // The empty configuration function is enough here, because reading the saved choice needs no
    // backend address.
    ManagedEntitlementStore restarted(m_identity, m_cache, reopened, m_network, m_clock, {});
    EXPECT_TRUE(restarted.privacyAccepted());
}

} // namespace
