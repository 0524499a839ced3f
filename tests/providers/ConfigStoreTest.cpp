/*
 * Runs the configuration store against temporary settings files and an in-memory keychain, so that
 * loading, saving and migration can be followed from end to end. makeStore() acts as an
 * application launch: it builds a store over the fixture's state and waits for load(), and calling
 * it again shows what the next launch finds. API keys belong in the keychain and in the
 * configuration held in memory, while the settings keep the rest; the tests look at the three
 * places separately. They also cover unreadable settings, a locked keychain, overlapping saves and
 * the conditions under which a route may be used.
 */
#include "platform/InMemoryCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/MultimodalConfigStore.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/SystemLogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTimer>

#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

const QString kStoredKey = QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig);
const QString kLegacyKey = QString::fromLatin1(providerPreferenceKeys::kLegacyMultimodalConfig);

class ConfigStoreTest : public ::testing::Test {
protected:
    // Returns a store that has finished loading. The callbacks capture the fixture and read its
    // members when called, so a test sets m_managedConfig and m_hasInstallationId before this
    // call, and the store must not outlive the fixture.
    std::unique_ptr<MultimodalConfigStore> makeStore()
    {
        MultimodalConfigStore::Dependencies dependencies{
            m_shared,
            ApiKeyKeychain(SecureCredentialStore(m_names, m_keychain)),
            {&m_shared, &m_otherSuite, &m_debugSuite},
            [this] { return m_managedConfig; },
            [this]() -> QCoro::Task<bool> { co_return m_hasInstallationId; },
        };
        auto store = std::make_unique<MultimodalConfigStore>(std::move(dependencies));
        // Connected before load() so that a save made while loading is counted as well.
        QObject::connect(store.get(), &MultimodalConfigStore::persisted, [this] { ++m_syncRequests; });
        QCoro::waitFor(store->load());
        return store;
    }

    // A missing item gives a null string, which compares equal to an empty one. Tests that must
    // tell the two apart ask the keychain directly.
    QString keychainText(ModelRole role, MultimodalProvider provider) const
    {
        const auto item = m_keychain.item(m_names.serviceName(), ApiKeyKeychain::accountName(role, provider));
        return item ? QString::fromUtf8(item->data) : QString();
    }
    void putKey(const QString &account, const QByteArray &key)
    {
        m_keychain.putItem(m_names.serviceName(), account, {key, QStringLiteral("label"), 1});
    }

    // Only the route and the speech model change. Language and vision keep DashScope from the
    // installation default, so one DashScope key can serve several roles in the tests below.
    static MultimodalConfig dashScopeSpeech(const QString &model)
    {
        MultimodalConfig config = MultimodalConfig::installationDefault();
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        config.speechRecognition.selectedModelId = model;
        return config;
    }

    // Declared before the settings stores because their paths are built from it. Members are
    // destroyed in reverse order, so the folder goes after the stores that use it.
    QTemporaryDir m_folder;
    PreferenceStore m_shared{m_folder.filePath(QStringLiteral("shared.json"))};
    PreferenceStore m_otherSuite{m_folder.filePath(QStringLiteral("other.json"))};
    PreferenceStore m_debugSuite{m_folder.filePath(QStringLiteral("debug.json"))};
    KeychainNamespace m_names = KeychainNamespace::forBundle(QStringLiteral("com.example.Test"));
    InMemoryCredentialStore m_keychain;
    // With no managed settings and no installation id, the managed route is unusable by default.
    // This is why tests that end on the default configuration expect it to be disabled.
    std::optional<BFFClientConfig> m_managedConfig;
    bool m_hasInstallationId = false;
    int m_syncRequests = 0;
};

const QByteArray kOldestForm = R"({"provider":"gemini","endpoint":"https://g.example/v1beta","selectedModelId":"gemini-2.5-flash","customModelId":"","apiKey":"AIza-old"})";

TEST_F(ConfigStoreTest, LegacyConfigurationMovesItsKeyIntoTheKeychain)
{
    m_shared.setValue(kLegacyKey, kOldestForm);
    m_otherSuite.setValue(kLegacyKey, kOldestForm);
    const auto store = makeStore();

    // One plaintext key ends up in several items: the speech role's, the older one shared by the
    // provider, and that of any other role whose provider is Gemini. The loop skips absent roles
    // and other providers.
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::gemini), QStringLiteral("AIza-old"));
    EXPECT_EQ(QString::fromUtf8(m_keychain.item(m_names.serviceName(), ApiKeyKeychain::legacyAccountName(MultimodalProvider::gemini))->data),
              QStringLiteral("AIza-old"));
    for (ModelRole role : kAllModelRoles) {
        const ModelRoleConfiguration *slot = store->config().slot(role);
        if (slot && slot->provider == MultimodalProvider::gemini) {
            EXPECT_EQ(keychainText(role, MultimodalProvider::gemini), QStringLiteral("AIza-old"));
        }
    }
    const auto stored = MultimodalConfigCoding::decode(m_shared.value(kStoredKey).toByteArray());
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->apiKeys.isEmpty());
    // Looks at the raw bytes as well, because decode ignores members it does not know and would
    // not reveal a key left in one of them.
    EXPECT_FALSE(m_shared.value(kStoredKey).toByteArray().contains("AIza"));
    EXPECT_FALSE(m_shared.contains(kLegacyKey));
    EXPECT_FALSE(m_otherSuite.contains(kLegacyKey)) << "a plaintext copy stayed in another suite";
    EXPECT_EQ(store->config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("AIza-old"));
}

TEST_F(ConfigStoreTest, UsualUpgradeLeavesNoPlaintextKeyInAnySuite)
{
    // The launch migration has already copied the standard suite's "multimodalConfig" into the
    // shared store; the standard and debug suites keep their copies.
    const QByteArray keyed = R"({"transcriptionRoute":"customProvider","apiKeys":{"speechRecognition.gemini":"AIza-old"}})";
    // Here the current settings name holds the oldest flat form, so the name alone does not tell
    // which form the bytes have. The other suites carry a key in the newer apiKeys form.
    m_shared.setValue(kStoredKey, kOldestForm);
    m_otherSuite.setValue(kLegacyKey, kOldestForm);
    m_otherSuite.setValue(kStoredKey, keyed);
    m_debugSuite.setValue(kStoredKey, keyed);
    const auto store = makeStore();

    EXPECT_EQ(store->config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("AIza-old"));
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::gemini), QStringLiteral("AIza-old"));
    for (const PreferenceStore *suite : {&m_shared, &m_otherSuite, &m_debugSuite}) {
        // A second object on the same path shows what has reached the disk, not just what the live
        // store holds in memory.
        const PreferenceStore written(suite->filePath()); // as the next launch reads it
        for (const QString &key : written.keys()) {
            const QVariant value = written.value(key);
            const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
            EXPECT_FALSE(bytes.contains("AIza-old")) << "plaintext key left in " << suite->filePath().toStdString()
                                                     << " under " << key.toStdString();
        }
    }
    // Without this check, deleting the configuration outright would also satisfy the loop above.
    EXPECT_TRUE(m_shared.contains(kStoredKey));

    // The next launch finds nothing more to remove and keeps the configuration.
    const auto again = makeStore();
    EXPECT_EQ(again->config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("AIza-old"));
}

TEST_F(ConfigStoreTest, AnUnreadableStoredConfigurationIsCopiedAsideWithoutItsKeysBeforeItIsReplaced)
{
    const QString copyKey = QStringLiteral("Talvenor.unreadableMultimodalConfig");
    // A document of a newer version: an unknown route, and a key in the clear.
    m_shared.setValue(kStoredKey, QByteArray(R"({"transcriptionRoute":"onDevice","apiKeys":{"language.openai":"sk-clear"},"future":1})"));
    const auto store = makeStore();
    MultimodalConfig switchedOff = MultimodalConfig::storeDefault();
    // The store default names the managed route. Loading turns it off because the fixture offers
    // no such service, so the plain default would not compare equal.
    switchedOff.transcriptionRoute = TranscriptionRoute::disabled; // no managed service here
    EXPECT_EQ(store->config(), switchedOff);
    ASSERT_TRUE(m_shared.contains(copyKey));
    const QByteArray copy = m_shared.value(copyKey).toByteArray();
    EXPECT_TRUE(copy.contains(R"("transcriptionRoute":"onDevice")")) << copy.toStdString();
    EXPECT_TRUE(copy.contains(R"("future":1)")) << copy.toStdString();
    EXPECT_FALSE(copy.contains("sk-clear")) << copy.toStdString();

    // Bytes that are not even JSON are kept as they were.
    m_shared.setValue(kStoredKey, QByteArray("\x01not json"));
    makeStore();
    EXPECT_EQ(m_shared.value(copyKey), QVariant(QByteArray("\x01not json")));
}

// A stored configuration of the wrong type, or whose members are, is the user's endpoint and
// model all the same: it is kept aside beside the settings file, as the suite keeps a value it
// cannot decode, with a log line, before the default replaces it; a key in the clear is not kept.
TEST_F(ConfigStoreTest, AWrongTypedStoredConfigurationIsKeptAsideWithALogLineBeforeTheDefaultReplacesIt)
{
    const QByteArray numberedEndpoint =
        R"({"transcriptionRoute":"customProvider","speechRecognition":{"provider":"custom","endpoint":8443,)"
        R"("selectedModelId":"my-model","customModelId":""}})";
    struct Case {
        const char *what;
        QVariant stored;
        QVariant keptAside;
    };
    const QVariantMap fields{{QStringLiteral("transcriptionRoute"), QStringLiteral("customProvider")},
                             {QStringLiteral("endpoint"), QStringLiteral("https://llm.example/v1")}};
    // What is kept equals what was stored except in the last case. There the apiKey member is
    // dropped and the document is written anew, which also puts endpoint before speechRecognition.
    const Case cases[] = {
        {"a number", QVariant(qint64(42)), QVariant(qint64(42))},
        {"a switch", QVariant(true), QVariant(true)},
        {"a dictionary of the fields", QVariant(fields), QVariant(fields)},
        {"an endpoint that is a number", QVariant(numberedEndpoint), QVariant(numberedEndpoint)},
        {"a speech role that is a text, with a key in the clear",
         QVariant(QByteArray(R"({"speechRecognition":"custom","endpoint":"https://llm.example","apiKey":"sk-clear"})")),
         QVariant(QByteArray(R"({"endpoint":"https://llm.example","speechRecognition":"custom"})"))},
    };
    const QString file = m_shared.filePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Files from the previous case must go first. Otherwise ".corrupt" could hold an older
        // value, and ".corrupt.1" would no longer show that this case was kept aside twice.
        for (const QString &aside : QDir(m_folder.path()).entryList({QStringLiteral("shared.json.corrupt*")}))
            ASSERT_TRUE(QFile::remove(m_folder.filePath(aside)));
        ASSERT_TRUE(m_shared.setValue(kStoredKey, c.stored));

        // Stays alive for both launches below, so a count that is still one at the end proves the
        // second launch logged nothing from the store.
        talvenor::testing::SystemLogCapture log(
            [](const QString &line) { return line.contains(QLatin1String("[MultimodalConfigStore]")); });
        const auto store = makeStore();
        EXPECT_EQ(store->config().transcriptionRoute, TranscriptionRoute::disabled) << "the default, switched off here";
        const PreferenceStore aside(file + QStringLiteral(".corrupt"));
        EXPECT_EQ(aside.value(kStoredKey), c.keptAside);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("cannot be read; kept aside in ") + file +
                                            QStringLiteral(".corrupt, the default replaces it")))
            << log.lines()[0].toStdString();
        // The next start reads the default it stored, and keeps nothing more aside.
        makeStore();
        EXPECT_EQ(log.lines().size(), 1);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".corrupt.1")));
    }
}

TEST_F(ConfigStoreTest, AFreshInstallationStartsOnTheManagedRouteOnlyWhereItCanBeUsed)
{
    struct Start {
        const char *name;
        bool hasManagedConfig;
        bool hasInstallationId;
        TranscriptionRoute expected;
    };
    // Neither condition is enough alone. An installation id without a service address, or an
    // address without an id, starts disabled; the two together give defaultBFF.
    for (const Start &start : {Start{"neither", false, false, TranscriptionRoute::disabled},
                               Start{"identity only", false, true, TranscriptionRoute::disabled},
                               Start{"service address only", true, false, TranscriptionRoute::disabled},
                               Start{"both", true, true, TranscriptionRoute::defaultBFF}}) {
        SCOPED_TRACE(start.name);
        // The rows share one settings file, so the configuration stored by the previous row has to
        // go or this launch would not be a fresh one.
        m_shared.remove(kStoredKey);
        m_managedConfig = start.hasManagedConfig ? std::optional<BFFClientConfig>(BFFClientConfig{
                                                       QStringLiteral("https://managed.example"), QStringLiteral("aud"),
                                                       QStringLiteral("production")})
                                                 : std::nullopt;
        m_hasInstallationId = start.hasInstallationId;
        const auto store = makeStore();
        EXPECT_EQ(store->config().transcriptionRoute, start.expected);
        const auto stored = MultimodalConfigCoding::decode(m_shared.value(kStoredKey).toByteArray());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->transcriptionRoute, start.expected) << "the page and the next launch read the same";
        // Nothing the page offers is promised that a take cannot keep.
        EXPECT_EQ(store->isSpeechRouteAvailable(), start.expected == TranscriptionRoute::defaultBFF);
    }
}

TEST_F(ConfigStoreTest, StoredConfigurationWinsAndPerRoleItemsWinOverTheOlderItem)
{
    MultimodalConfig stored = dashScopeSpeech(QStringLiteral("qwen3.5-omni-flash"));
    m_shared.setValue(kStoredKey, *MultimodalConfigCoding::encode(stored));
    // The older item belongs to the provider and serves roles that lack their own. Speech has
    // "sk-role" and keeps it; language, also on DashScope, has none and gets "sk-older".
    putKey(ApiKeyKeychain::legacyAccountName(MultimodalProvider::dashscope), "sk-older");
    putKey(ApiKeyKeychain::accountName(ModelRole::speechRecognition, MultimodalProvider::dashscope), "sk-role");
    const auto store = makeStore();

    EXPECT_EQ(store->config().transcriptionRoute, TranscriptionRoute::customProvider);
    EXPECT_EQ(store->config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("sk-role"));
    EXPECT_EQ(store->config().apiKeyForRole(ModelRole::language), QStringLiteral("sk-older"));
    // The connection is direct, so a count of 0 here means the signal has not been emitted yet. It
    // follows when the event loop runs, once for the whole load.
    EXPECT_EQ(m_syncRequests, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_syncRequests, 1);
}

TEST_F(ConfigStoreTest, ClearingAKeyDeletesItsItemAndEveryAssignmentPersists)
{
    putKey(ApiKeyKeychain::accountName(ModelRole::speechRecognition, MultimodalProvider::dashscope), "sk-role");
    m_shared.setValue(kStoredKey, *MultimodalConfigCoding::encode(dashScopeSpeech(QStringLiteral("qwen3.5-omni-flash"))));
    const auto store = makeStore();
    MultimodalConfig cleared = store->config();
    // The entry is set to an empty string, not taken out of the map: empty is the explicit request
    // to delete the keychain item.
    cleared.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope), QString());
    EXPECT_TRUE(QCoro::waitFor(store->setConfig(cleared)));
    EXPECT_FALSE(m_keychain.item(m_names.serviceName(),
                                 ApiKeyKeychain::accountName(ModelRole::speechRecognition, MultimodalProvider::dashscope)));
    const int saves = m_keychain.saveCount() + m_keychain.removeCount();
    // With the stored value gone, its return below can only come from the save, even though the
    // configuration passed in equals the current one.
    m_shared.remove(kStoredKey);
    EXPECT_TRUE(QCoro::waitFor(store->setConfig(store->config()))); // equal value: still persisted
    EXPECT_TRUE(m_shared.contains(kStoredKey));
    EXPECT_EQ(m_keychain.saveCount() + m_keychain.removeCount(), saves) << "no key changed, no item written";
}

// A key field saves on every keystroke: each writes the one item whose key changed, and the
// writes of one item never overlap, so the last key typed is the one kept.
class SlowKeychain : public InMemoryCredentialStore {
public:
    // The arguments are taken by value so that they live in the coroutine across the sleep. The
    // count goes up before the wait and down after the save, so a second write to the same account
    // within those 30 ms would raise m_mostAtOnce to 2.
    QCoro::Task<CredentialWriteResult> save(QString service, QString account, QByteArray data, QString label) override
    {
        ++m_writesNow[account];
        m_mostAtOnce = std::max(m_mostAtOnce, m_writesNow[account]);
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        const CredentialWriteResult result = co_await InMemoryCredentialStore::save(service, account, data, label);
        --m_writesNow[account];
        co_return result;
    }
    QHash<QString, int> m_writesNow;
    int m_mostAtOnce = 0;
};

TEST_F(ConfigStoreTest, EachKeystrokeWritesOnlyItsItemOneWriteAtATime)
{
    SlowKeychain keychain;
    MultimodalConfigStore store(MultimodalConfigStore::Dependencies{
        m_shared, ApiKeyKeychain(SecureCredentialStore(m_names, keychain)), {&m_shared}, [] { return std::nullopt; },
        []() -> QCoro::Task<bool> { co_return false; }});
    QCoro::waitFor(store.load());
    // Loading may write items itself, so the keystrokes are counted from this baseline.
    const int savesAfterLoad = keychain.saveCount() + keychain.removeCount();

    const QString item = MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::gemini);
    const QString account = ApiKeyKeychain::accountName(ModelRole::language, MultimodalProvider::gemini);
    int finished = 0;
    bool allSaved = true;
    // The task starts running when called and goes on after the caller drops it. key is a
    // reference to the loop's string, so it is used before the first co_await and not after. The
    // await stands left of && so that the save is waited for even when an earlier one failed.
    const auto type = [&](const QString &key) -> QCoro::Task<> {
        MultimodalConfig config = store.config();
        config.apiKeys.insert(item, key);
        allSaved = co_await store.setConfig(config) && allSaved;
        ++finished;
    };
    // The four saves start back to back without waiting. While "A" is being written, "AI", "AIz"
    // and "AIza" arrive; each call must still finish and report success, though its own text may
    // never be written.
    for (const QString &typed : {QStringLiteral("A"), QStringLiteral("AI"), QStringLiteral("AIz"), QStringLiteral("AIza")})
        type(typed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 4; }, 5000));
    EXPECT_TRUE(allSaved);
    EXPECT_EQ(keychain.m_mostAtOnce, 1) << "two writes of one item overlapped";
    const auto stored = keychain.item(m_names.serviceName(), account);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data, QByteArray("AIza"));
    const int writes = keychain.saveCount() + keychain.removeCount() - savesAfterLoad;
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 2) << "the first keystroke's write, then the last one's; the others were overtaken";
}

TEST_F(ConfigStoreTest, ALockedKeyringKeepsTheStoredKeys)
{
    m_shared.setValue(kLegacyKey, kOldestForm);
    // Both items differ from the key in the legacy settings, so the checks below can tell a kept
    // item from one overwritten by the migration.
    putKey(ApiKeyKeychain::accountName(ModelRole::speechRecognition, MultimodalProvider::gemini), "AIza-kept");
    putKey(ApiKeyKeychain::accountName(ModelRole::language, MultimodalProvider::dashscope), "sk-kept");
    m_keychain.setFailure(CredentialError{CredentialFailure::other, QStringLiteral("locked")});
    {
        // The block ends this launch before the keychain is unlocked. persist() has to report the
        // failure, since a caller could otherwise take the keys as saved.
        const auto store = makeStore();
        EXPECT_FALSE(QCoro::waitFor(store->persist()));
    }
    EXPECT_TRUE(m_shared.contains(kLegacyKey)) << "the migration must wait for a readable keychain";
    m_keychain.setFailure(std::nullopt);
    EXPECT_EQ(keychainText(ModelRole::speechRecognition, MultimodalProvider::gemini), QStringLiteral("AIza-kept"));
    EXPECT_EQ(keychainText(ModelRole::language, MultimodalProvider::dashscope), QStringLiteral("sk-kept"));

    // Unlocked again: the next launch reads them.
    const auto store = makeStore();
    // The existing role item wins over the migrated key, so "AIza-old" goes only to the provider's
    // older item. The legacy settings are removed in this launch, once the keychain can be used.
    EXPECT_EQ(store->config().apiKeyForRole(ModelRole::speechRecognition), QStringLiteral("AIza-kept"));
    EXPECT_FALSE(m_shared.contains(kLegacyKey));
    EXPECT_EQ(QString::fromUtf8(m_keychain.item(m_names.serviceName(), ApiKeyKeychain::legacyAccountName(MultimodalProvider::gemini))->data),
              QStringLiteral("AIza-old")); // the plaintext key of the unfinished migration reached the keychain
}

TEST_F(ConfigStoreTest, AvailabilityByRoute)
{
    m_shared.setValue(kStoredKey, *MultimodalConfigCoding::encode(dashScopeSpeech(QStringLiteral("qwen3.8-flash"))));
    const auto store = makeStore();
    EXPECT_FALSE(store->isSpeechRouteAvailable()); // no key yet

    // This local copy gathers the changes of the steps below, and each setConfig passes it whole.
    // Keys added earlier are therefore still there in later steps.
    MultimodalConfig config = store->config();
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                          QStringLiteral("sk"));
    QCoro::waitFor(store->setConfig(config));
    EXPECT_TRUE(store->isSpeechRouteAvailable()); // capabilities are not consulted

    // The key for the custom provider is added as well, which leaves the blank endpoint as the one
    // reason for the route to be unavailable.
    config.speechRecognition = {MultimodalProvider::custom, QStringLiteral("  "), QStringLiteral("m"), {}};
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::custom),
                          QStringLiteral("sk"));
    QCoro::waitFor(store->setConfig(config));
    EXPECT_FALSE(store->isSpeechRouteAvailable()); // a custom provider needs its endpoint

    config.language.reset();
    // The key is supplied on purpose: a key alone does not make the language route available when
    // the role is absent.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::dashscope),
                          QStringLiteral("sk"));
    QCoro::waitFor(store->setConfig(config));
    EXPECT_FALSE(store->isLanguageRouteAvailable());

    config.transcriptionRoute = TranscriptionRoute::disabled;
    QCoro::waitFor(store->setConfig(config));
    EXPECT_FALSE(store->isSpeechRouteAvailable());
    EXPECT_FALSE(store->isVisionRouteAvailable());
}

TEST_F(ConfigStoreTest, SpeechModelsOfferedForReRecognition)
{
    MultimodalConfig config = dashScopeSpeech(QStringLiteral("qwen3.5-omni-flash"));
    // The active provider has a key of two spaces, which counts as none, so it offers no models.
    // Gemini is offered through its role entry and DashScope through the bare provider entry,
    // whose key " d " is more than blanks. Choosing among models thus depends on the keys, not on
    // the active provider.
    config.speechRecognition.provider = MultimodalProvider::openrouter;
    config.apiKeys.insert(QStringLiteral("speechRecognition.gemini"), QStringLiteral("g"));
    config.apiKeys.insert(QStringLiteral("dashscope"), QStringLiteral(" d "));
    config.apiKeys.insert(QStringLiteral("speechRecognition.openrouter"), QStringLiteral("  "));
    m_shared.setValue(kStoredKey, *MultimodalConfigCoding::encode(config));
    const auto store = makeStore();
    QCoro::waitFor(store->setConfig(config));
    QStringList ids;
    for (const AvailableModel &model : store->availableSpeechModels())
        ids.append(model.id());
    EXPECT_EQ(ids, (QStringList{"gemini:gemini-2.5-flash", "gemini:gemini-2.5-pro", "gemini:gemini-2.0-flash",
                                "dashscope:qwen3.5-omni-flash", "dashscope:qwen-audio-3.0-asr-flash",
                                "dashscope:fun-asr-realtime-2026-02-28"}));

    // The typed id overrides the selected one. Having no catalogue entry, it serves as its own
    // display name, with a fixed text as description.
    config.speechRecognition.customModelId = QStringLiteral("my-model");
    QCoro::waitFor(store->setConfig(config));
    EXPECT_EQ(store->activeSpeechModel().model.displayName, QStringLiteral("my-model"));
    EXPECT_EQ(store->activeSpeechModel().model.description, QStringLiteral("自定义"));
}

TEST_F(ConfigStoreTest, ManagedRouteNeedsSettingsAndAnInstallationId)
{
    m_shared.setValue(kStoredKey, *MultimodalConfigCoding::encode(MultimodalConfig::installationDefault()));
    // The service address is known, but no installation id exists yet, so the route is not ready,
    // offers no models and is not proposed as a fallback.
    m_managedConfig = BFFClientConfig{QStringLiteral("https://bff.example"), {}, {}};
    {
        const auto store = makeStore();
        EXPECT_FALSE(store->isManagedRouteReady());
        EXPECT_TRUE(store->availableSpeechModels().isEmpty());
        EXPECT_FALSE(store->managedFallbackRoute().has_value());
    }
    // A new store is made after the change so that the id is looked up by a fresh launch.
    m_hasInstallationId = true;
    const auto store = makeStore();
    EXPECT_TRUE(store->isSpeechRouteAvailable());
    EXPECT_EQ(store->managedFallbackRoute(), TranscriptionRoute::defaultBFF);
    // The managed route offers a single model, whatever provider keys exist; here it has the id of
    // the installation default's speech model.
    ASSERT_EQ(store->availableSpeechModels().size(), 1);
    EXPECT_EQ(store->availableSpeechModels().value(0).id(), QStringLiteral("dashscope:qwen3.5-omni-flash"));

    // An enrolled installation on a build that names no managed service: switching the own
    // provider off leaves speech switched off, not on a route nobody answers.
    m_managedConfig = std::nullopt;
    const auto withoutService = makeStore();
    EXPECT_FALSE(withoutService->isManagedServiceOffered());
    EXPECT_FALSE(withoutService->managedFallbackRoute().has_value());
}

} // namespace
