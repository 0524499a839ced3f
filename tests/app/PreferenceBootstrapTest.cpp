/*
 * Runs the start-up preparation of the preferences on stores and folders inside a temporary
 * directory. A test first writes what an earlier program or run would have left, then launches
 * once or twice and reads the shared store. The launch gathers older keys into that store, decides
 * from the traces it finds whether the installation is new or existing, sets defaults or repairs
 * settings accordingly, and marks one-time steps as done. The theme and lab hooks have no such
 * mark here and act again at the next launch. The last two tests check the store layout and the
 * stored runtime mode by themselves.
 */
#include "app/AppPreferences.h"
#include "app/FoundationRuntimeMode.h"
#include "app/LaunchBootstrapHooks.h"
#include "app/PreferenceBootstrap.h"
#include "screens/main/LabFeatures.h"
#include "theme/ThemeStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// The identifiers serve twice: they choose the layout of the stores, and they name the data
// folders that count as traces of an earlier installation.
constexpr auto kReleaseIdentifier = "com.mossgrin.Talvenor";
constexpr auto kDebugIdentifier = "com.mossgrin.Talvenor.debug";

// Copies a whole store into a map, so that two launches can be compared with one equality check,
// whatever the order of the keys.
QVariantMap snapshot(const PreferenceStore &store)
{
    QVariantMap values;
    for (const QString &key : store.keys())
        values.insert(key, store.value(key));
    return values;
}

// Describes a setting whose stored bytes are readable when they are a JSON object; plain text, a
// broken document and even a valid array are not. An empty `encoded` plays a default that could
// not be encoded. The copy of unreadable bytes goes under the key with "Copy" added.
StructuredPreferenceDefault jsonDefault(const QString &key, std::optional<QByteArray> encoded)
{
    return StructuredPreferenceDefault{
        .key = key,
        .unreadableCopyKey = key + QStringLiteral("Copy"),
        .isReadable = [](const QByteArray &stored) { return QJsonDocument::fromJson(stored).isObject(); },
        .keptAsideForm = {},
        .encodedDefault = [encoded] { return encoded; }};
}

// A debug build's stores (so the standard store is a suite of its own), with private
// Application Support and home folders.
class Bootstrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("data");
        QDir(m_root.path()).mkpath("home");
        m_preferences = std::make_unique<AppPreferences>(m_root.filePath("config"), kDebugIdentifier);
    }

    PreferenceStore &shared() { return m_preferences->shared(); }
    PreferenceStore &standard() { return m_preferences->standard(); }
    QString support(const QString &relative = {}) const { return QDir(m_root.filePath("data")).filePath(relative); }
    QString home(const QString &relative = {}) const { return QDir(m_root.filePath("home")).filePath(relative); }

    // Built anew for each launch, with the multimodal default copied in at that moment. A test
    // must therefore change m_multimodalDefault before it calls run().
    PreferenceBootstrapHooks hooks()
    {
        PreferenceBootstrapHooks hooks;
        hooks.structuredDefaults = {jsonDefault("Talvenor.promptConfiguration", QByteArray(R"({"prompt":"default"})")),
                                    jsonDefault("Talvenor.multimodalConfig", m_multimodalDefault)};
        hooks.resetLabFeaturesWhenLabsDisabled = &resetLabFeaturesWhenLabsDisabled;
        // Counts the call and then does the real migration, so a test can check both how often it
        // ran and what it left.
        hooks.migrateThemeSelection = [this](PreferenceStore &store) {
            ++m_themeMigrations;
            ThemeStore::migrateSelection(store);
        };
        return hooks;
    }

    // One call stands for one launch of the program. The stores and folders stay as they are
    // between calls, so calling it twice plays a restart.
    void run()
    {
        PreferenceBootstrap(shared(), standard(), m_preferences->migrationDomains(),
                            LegacyDataMigration::Folders{support(), home()}, [this] { return m_systemLanguages; }, hooks())
            .run();
    }

    // Declared before the stores so that it is destroyed after them; the directory is removed only
    // when they are gone.
    QTemporaryDir m_root;
    std::unique_ptr<AppPreferences> m_preferences;
    // The default list of the tests. French comes first, yet a fresh machine ends up with zh-Hans.
    QStringList m_systemLanguages{"fr-FR", "zh-CN"};
    // Set to empty by a test that needs the encoding of this default to fail.
    std::optional<QByteArray> m_multimodalDefault = QByteArray(R"({"route":"defaultBFF"})");
    int m_themeMigrations = 0;
};

// Nothing is written before the launch, so this is the new installation: toggle mode and labs off.
// The two structured settings stay absent; their defaults are stored only for an existing
// installation.
TEST_F(Bootstrap, FreshMachineGetsNewInstallationDefaultsAndAllFlags)
{
    run();

    EXPECT_EQ(shared().value("Talvenor.language"), QVariant("zh-Hans")); // the system rule
    EXPECT_EQ(shared().value("Talvenor.recordingHotkeyInteractionMode"), QVariant("toggle"));
    EXPECT_EQ(shared().value("Talvenor.labsEnabled"), QVariant(false));
    EXPECT_FALSE(shared().contains("Talvenor.promptConfiguration"));
    EXPECT_FALSE(shared().contains("Talvenor.multimodalConfig"));
    // The marks are set even though there was nothing to migrate. Otherwise a later launch could
    // take data written in the meantime for old data.
    for (const char *flag : {"Talvenor.sharedStorageMigrationV1Done", "Talvenor.legacyDataMigrationV1Done",
                             "Talvenor.installationDefaultsV1Done",
                             "Talvenor.labsEnabledMigrationV1Done", "Talvenor.numeralNormalizationModeCleanupV1Done"})
        EXPECT_EQ(shared().value(flag), QVariant(true)) << flag;
    EXPECT_EQ(shared().value("Talvenor.selectedThemeID"), QVariant("default"));
    EXPECT_EQ(m_themeMigrations, 1);
}

TEST_F(Bootstrap, SystemRuleGivesEnglishForAnEnglishSystem)
{
    m_systemLanguages = {"en-GB"};
    run();
    EXPECT_EQ(shared().value("Talvenor.language"), QVariant("en"));
}

TEST_F(Bootstrap, SecondLaunchChangesNothing)
{
    // Gives the first launch a folder of the sibling program to deal with, so that the comparison
    // of the data folder has something to compare.
    QDir(support()).mkpath("im.pemvorth/Recordings/a");
    run();
    const QVariantMap sharedAfterFirst = snapshot(shared());
    const QVariantMap standardAfterFirst = snapshot(standard());
    // Hidden entries are listed too, so that a leftover hidden file would count as a change.
    const QStringList folderAfterFirst = QDir(support(kReleaseIdentifier)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // If the second launch applied the system rule again, the language would turn to English and
    // the comparison below would fail.
    m_systemLanguages = {"en-US"};
    shared().setValue("Talvenor.numeralNormalizationMode", "arabic"); // would be removed by a second cleanup
    run();

    // take() removes the key the test itself added and returns its value, so the rest can be
    // compared with the first snapshot as a whole.
    QVariantMap sharedAfterSecond = snapshot(shared());
    EXPECT_EQ(sharedAfterSecond.take("Talvenor.numeralNormalizationMode"), QVariant("arabic"));
    EXPECT_EQ(sharedAfterSecond, sharedAfterFirst);
    EXPECT_EQ(snapshot(standard()), standardAfterFirst);
    EXPECT_EQ(QDir(support(kReleaseIdentifier)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), folderAfterFirst);
    // The theme hook runs at each launch, so it must itself leave an already migrated selection
    // alone, as the equal snapshots show.
    EXPECT_EQ(m_themeMigrations, 2);
}

// Declared early because the two types need each other: the case holds a function that takes the
// fixture, and the fixture is parameterised by the case.
class InstallationMarker;

// `arrange` leaves its trace in a store or folder before the launch; `isExisting` says whether
// that trace must make the installation count as an existing one.
struct MarkerCase {
    const char *name;
    std::function<void(InstallationMarker &)> arrange;
    bool isExisting;
};

// The lambdas in the table are not members of the fixture and cannot reach its protected
// accessors, so these public functions pass them on.
class InstallationMarker : public Bootstrap, public ::testing::WithParamInterface<MarkerCase> {
public:
    // Gives the fixture's members to the case table.
    PreferenceStore &debugSuite() { return standard(); }
    PreferenceStore &sharedSuite() { return shared(); }
    QString supportFolder(const QString &relative) { return support(relative); }
    QString homeFolder(const QString &relative) { return home(relative); }
};

// One decision drives all these results together. An existing installation gets hold mode, labs on
// and both structured defaults stored; a new one gets toggle mode, labs off and neither default.
TEST_P(InstallationMarker, DecidesTheInstallationDefaults)
{
    GetParam().arrange(*this);
    run();
    const bool existing = GetParam().isExisting;
    EXPECT_EQ(shared().value("Talvenor.recordingHotkeyInteractionMode"), QVariant(existing ? "hold" : "toggle"));
    EXPECT_EQ(shared().value("Talvenor.labsEnabled"), QVariant(existing));
    EXPECT_EQ(shared().contains("Talvenor.promptConfiguration"), existing);
    EXPECT_EQ(shared().contains("Talvenor.multimodalConfig"), existing);
    if (existing) {
        // No case stores a language, so this is the value an existing installation gets when it
        // has none.
        EXPECT_EQ(shared().value("Talvenor.language"), QVariant("zh-Hans"));
    }
}

// A trace may lie in either store or be a data folder. Keys match by prefix or exactly, whatever
// their value: "Pemvorth.anything" counts, while "customHotkeys" is one letter longer than the
// exact key "customHotkey" and does not, so that case must end in toggle mode. Settings under the
// current prefix are no trace by themselves; onboarding progress and migration marks are.
INSTANTIATE_TEST_SUITE_P(
    Markers, InstallationMarker,
    ::testing::Values(
        MarkerCase{"no_marker", [](InstallationMarker &t) { t.sharedSuite().setValue("Other.setting", 1); }, false},
        // Settings written before the first start, as a user or a set-up script may.
        MarkerCase{"current_settings_alone_are_no_marker",
                   [](InstallationMarker &t) {
                       // One ordinary setting in each store, to show that neither store turns such
                       // a key into a trace.
                       t.sharedSuite().setValue("Talvenor.preferredAudioInputDeviceId", "headset");
                       t.debugSuite().setValue("Talvenor.widgetVisible", true);
                   },
                   false},
        MarkerCase{"onboarding_progress_in_debug_suite",
                   [](InstallationMarker &t) { t.debugSuite().setValue("Talvenor.onboardingCurrentStepV2", 3); }, true},
        MarkerCase{"onboarding_completed",
                   [](InstallationMarker &t) { t.sharedSuite().setValue("Talvenor.onboardingCompletedV2", true); }, true},
        MarkerCase{"a_migration_flag",
                   [](InstallationMarker &t) { t.sharedSuite().setValue("Talvenor.themeSelectionMigrationV1Done", true); }, true},
        MarkerCase{"sibling_prefix", [](InstallationMarker &t) { t.sharedSuite().setValue("Pemvorth.anything", 1); }, true},
        MarkerCase{"predecessor_prefix",
                   [](InstallationMarker &t) { t.debugSuite().setValue("Brevilark.anything", "x"); }, true},
        MarkerCase{"context_counter", [](InstallationMarker &t) { t.sharedSuite().setValue("contextProfile.charCount", 3); }, true},
        MarkerCase{"exact_key_selectedSkinID",
                   [](InstallationMarker &t) { t.sharedSuite().setValue("selectedSkinID", "ink"); }, true},
        MarkerCase{"exact_key_customHotkey",
                   [](InstallationMarker &t) { t.debugSuite().setValue("customHotkey", QByteArray("{}")); }, true},
        MarkerCase{"similar_key_is_no_marker",
                   [](InstallationMarker &t) { t.sharedSuite().setValue("customHotkeys", 1); }, false},
        MarkerCase{"release_data_folder", [](InstallationMarker &t) { QDir().mkpath(t.supportFolder(kReleaseIdentifier)); }, true},
        MarkerCase{"debug_data_folder", [](InstallationMarker &t) { QDir().mkpath(t.supportFolder(kDebugIdentifier)); }, true},
        MarkerCase{"sibling_data_folder", [](InstallationMarker &t) { QDir().mkpath(t.supportFolder("im.pemvorth")); }, true},
        MarkerCase{"predecessor_home_folder",
                   [](InstallationMarker &t) { QDir().mkpath(t.homeFolder(".qarnelo.Brevilark")); }, true},
        MarkerCase{"a_file_is_no_folder",
                   [](InstallationMarker &t) {
                       // Opening the file for writing creates it, and it is closed when the lambda
                       // ends. The name is that of the sibling's folder, so a mere check that the
                       // path exists would give the wrong result.
                       QFile file(t.supportFolder("im.pemvorth"));
                       file.open(QIODevice::WriteOnly);
                   },
                   false}),
    [](const ::testing::TestParamInfo<MarkerCase> &info) { return std::string(info.param.name); });

// An existing installation does not follow the system rule: "fr" is not accepted and becomes
// zh-Hans although the system is English. A valid value stays, as "en" does below on a Chinese
// system.
TEST_F(Bootstrap, ExistingInstallationLanguageIsRepairedOnlyWhenInvalid)
{
    m_systemLanguages = {"en-GB"};
    shared().setValue("Talvenor.onboardingCompletedV2", true); // an earlier run
    shared().setValue("Talvenor.language", "fr");
    run();
    EXPECT_EQ(shared().value("Talvenor.language"), QVariant("zh-Hans"));

    // A separate directory, since the first launch has already marked its steps as done in the
    // fixture's stores and a second one there would prove nothing.
    QTemporaryDir other;
    AppPreferences preferences(other.filePath("config"), kDebugIdentifier);
    preferences.shared().setValue("Talvenor.language", "en");
    // Built directly rather than through run(), which is tied to the fixture's stores. The empty
    // hooks leave out the structured defaults, the lab reset and the theme migration.
    PreferenceBootstrap(preferences.shared(), preferences.standard(), preferences.migrationDomains(),
                        LegacyDataMigration::Folders{other.filePath("data"), other.filePath("home")},
                        [] { return QStringList{"zh-CN"}; }, {})
        .run();
    EXPECT_EQ(preferences.shared().value("Talvenor.language"), QVariant("en"));
}

// Three ranks are checked. A value already in the shared store stays: 7 is not replaced by 99.
// Next comes the sibling's key: true wins over the predecessor's false. The predecessor's key is
// used where nothing else exists, as with 120.5.
TEST_F(Bootstrap, SiblingKeysWinOverPredecessorKeysAndNothingIsOverwritten)
{
    standard().setValue("Pemvorth.widgetVisible", true);
    standard().setValue("Brevilark.widgetVisible", false);
    standard().setValue("Brevilark.widgetPositionX", 120.5);
    // Table A runs before table B: the sibling's language beats the standard store's current key.
    standard().setValue("Talvenor.language", "en");
    standard().setValue("Pemvorth.language", "zh-Hans");
    shared().setValue("Talvenor.widgetPositionY", 7);
    standard().setValue("Brevilark.widgetPositionY", 99);

    run();

    EXPECT_EQ(shared().value("Talvenor.widgetVisible"), QVariant(true));
    EXPECT_EQ(shared().value("Talvenor.widgetPositionX"), QVariant(120.5));
    EXPECT_EQ(shared().value("Talvenor.widgetPositionY"), QVariant(qint64(7)));
    EXPECT_EQ(shared().value("Talvenor.language"), QVariant("zh-Hans"));
    // Sources are only read.
    EXPECT_EQ(standard().value("Brevilark.widgetVisible"), QVariant(false));
}

// The context and hotkey keys keep their names in the shared store, while the other two gain the
// current prefix. Dates, numbers and byte arrays must arrive as such, since code that reads them
// expects those types.
TEST_F(Bootstrap, CurrentAndUnprefixedKeysAreGatheredWithTheirTypes)
{
    // The milliseconds are there on purpose: a format that kept whole seconds would make the
    // comparison fail.
    const QDateTime snapshotDate = QDateTime::fromString("2026-01-02T03:04:05.678Z", Qt::ISODateWithMs);
    standard().setValue("contextProfile.lastSnapshotDate", snapshotDate);
    standard().setValue("contextProfile.utteranceCount", 42);
    standard().setValue("customHotkey", QByteArray(R"({"keyCode":63})"));
    standard().setValue("multimodalConfig", QByteArray(R"({"route":"customProvider"})"));
    standard().setValue("glossarySortModeChosen", true);

    run();

    EXPECT_EQ(shared().value("contextProfile.lastSnapshotDate"), QVariant(snapshotDate));
    EXPECT_EQ(shared().value("contextProfile.utteranceCount"), QVariant(qint64(42)));
    EXPECT_EQ(shared().value("customHotkey"), QVariant(QByteArray(R"({"keyCode":63})")));
    // Readable, so the existing installation keeps it rather than getting the default.
    EXPECT_EQ(shared().value("Talvenor.multimodalConfig"), QVariant(QByteArray(R"({"route":"customProvider"})")));
    EXPECT_EQ(shared().value("Talvenor.glossarySortModeChosen"), QVariant(true));
    // The setting moves to its new name only; a second copy under the old name would leave two
    // values that could drift apart.
    EXPECT_FALSE(shared().contains("glossarySortModeChosen"));
}

// The order of the repair matters: the default has to be available before the old value is
// touched. The prompt setting gets its default and the old bytes go to the copy key. For the other
// setting no default can be made, so the broken bytes stay where they are and no copy is written.
TEST_F(Bootstrap, UnreadableStructuredSettingsAreRepairedUnlessEncodingFails)
{
    // Makes this an existing installation. A new one would not be given stored defaults.
    shared().setValue("Talvenor.onboardingCurrentStepV2", 4); // an earlier run
    shared().setValue("Talvenor.promptConfiguration", QByteArray("not json"));
    shared().setValue("Talvenor.multimodalConfig", QByteArray("[broken"));
    m_multimodalDefault = std::nullopt;

    run();

    EXPECT_EQ(shared().value("Talvenor.promptConfiguration"), QVariant(QByteArray(R"({"prompt":"default"})")));
    EXPECT_EQ(shared().value("Talvenor.promptConfigurationCopy"), QVariant(QByteArray("not json")));
    EXPECT_EQ(shared().value("Talvenor.multimodalConfig"), QVariant(QByteArray("[broken")));
    EXPECT_FALSE(shared().contains("Talvenor.multimodalConfigCopy"));
}

// Uses the hooks of the real program instead of the small ones of the fixture, so its own rules
// for what is readable are tested.
TEST_F(Bootstrap, TheProgramsHooksKeepTheBytesOfUnreadableConfigurationsBeforeRepairingThem)
{
    ASSERT_TRUE(shared().setValue("customHotkey", QByteArray("{}"))); // an existing installation
    // Glossary terms in a form this version cannot read, and a provider document cut short.
    const QByteArray prompts = R"({"generalPrompt":"mine","appPrompts":[],"glossaryTerms":[{"term":7}]})";
    // This one ends in the middle of a key and is not JSON at all. The prompts above are
    // well-formed JSON but hold a number where a term belongs, so being valid JSON is not enough
    // to be readable.
    const QByteArray providers = R"({"transcriptionRoute":"customProvider","speechRecogni)";
    ASSERT_TRUE(shared().setValue("Talvenor.promptConfiguration", prompts));
    ASSERT_TRUE(shared().setValue("Talvenor.multimodalConfig", providers));
    PreferenceBootstrap(shared(), standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{support(), home()}, [this] { return m_systemLanguages; },
                        launchBootstrapHooks(true))
        .run();

    EXPECT_EQ(shared().value("Talvenor.unreadablePromptConfiguration"), QVariant(prompts));
    EXPECT_EQ(shared().value("Talvenor.unreadableMultimodalConfig"), QVariant(providers));
    // Kept aside as well, as the suite keeps a value it cannot decode, each in a file of its own.
    EXPECT_EQ(PreferenceStore(shared().filePath() + ".corrupt").value("Talvenor.promptConfiguration"), QVariant(prompts));
    // The second value goes to a file with a number added, so it does not overwrite the first one
    // kept aside.
    EXPECT_EQ(PreferenceStore(shared().filePath() + ".corrupt.1").value("Talvenor.multimodalConfig"), QVariant(providers));
    // With the old bytes secured, both settings must again hold something the program can work
    // with.
    EXPECT_TRUE(QJsonDocument::fromJson(shared().value("Talvenor.promptConfiguration").toByteArray()).isObject());
    EXPECT_TRUE(QJsonDocument::fromJson(shared().value("Talvenor.multimodalConfig").toByteArray()).isObject());
    // As the next launch reads the file.
    const PreferenceStore written(shared().filePath());
    EXPECT_EQ(written.value("Talvenor.unreadablePromptConfiguration"), QVariant(prompts));
}

// The repaired provider configuration takes the managed route only where the build names the
// managed service; otherwise speech starts switched off.
TEST_F(Bootstrap, TheProgramsHooksRepairAnUnreadableProviderConfigurationToARouteTheBuildHas)
{
    for (const auto &[offered, route] : {std::pair{true, "defaultBFF"}, std::pair{false, "disabled"}}) {
        // Each pass gets a directory of its own. In a shared one, the second pass would find the
        // value already repaired by the first and test nothing.
        QTemporaryDir dir;
        AppPreferences preferences(dir.filePath("config"), kDebugIdentifier);
        ASSERT_TRUE(preferences.shared().setValue("Talvenor.onboardingCompletedV2", true)); // an earlier run
        ASSERT_TRUE(preferences.shared().setValue("Talvenor.multimodalConfig", QByteArray("{cut short")));
        PreferenceBootstrap(preferences.shared(), preferences.standard(), preferences.migrationDomains(),
                            LegacyDataMigration::Folders{dir.filePath("data"), dir.filePath("home")},
                            [] { return QStringList{"en"}; }, launchBootstrapHooks(offered))
            .run();
        const QJsonObject repaired =
            QJsonDocument::fromJson(preferences.shared().value("Talvenor.multimodalConfig").toByteArray()).object();
        // With the managed service offered the repaired route is "defaultBFF", without it
        // "disabled". A route to a service the build does not name could not work.
        EXPECT_EQ(repaired.value("transcriptionRoute").toString(), route) << "offered=" << offered;
    }
}

TEST_F(Bootstrap, TheProgramsHooksRepairAnUnreadablePromptConfigurationOfAnExistingInstallation)
{
    ASSERT_TRUE(shared().setValue("customHotkey", QByteArray("{}"))); // an existing installation
    // Well-formed JSON, but without the "appPrompts" list, and that is enough to make it
    // unreadable. The next test adds an empty list to the same text and the value is kept.
    ASSERT_TRUE(shared().setValue("Talvenor.promptConfiguration", QByteArray(R"({"generalPrompt":"mine"})")));
    PreferenceBootstrap(shared(), standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{support(), home()}, [this] { return m_systemLanguages; },
                        launchBootstrapHooks(true))
        .run();

    const QJsonObject repaired = QJsonDocument::fromJson(shared().value("Talvenor.promptConfiguration").toByteArray()).object();
    // The value comes from the program's default, which shows that the whole document was replaced
    // and not just completed with the missing list.
    EXPECT_EQ(repaired.value("selectedEnhancementLevel").toString(), "faithful");
    EXPECT_TRUE(repaired.value("appPrompts").isArray());
    // Nothing was stored under this key before. An existing installation gets the default for an
    // absent setting too, not only for an unreadable one.
    EXPECT_TRUE(shared().contains("Talvenor.multimodalConfig"));
}

// The bytes must come back exactly as written. Decoding and encoding a readable document again
// could add fields or change their order, and the comparison would notice.
TEST_F(Bootstrap, TheProgramsHooksKeepAReadablePromptConfiguration)
{
    const QByteArray mine = R"({"generalPrompt":"mine","appPrompts":[]})";
    ASSERT_TRUE(shared().setValue("customHotkey", QByteArray("{}")));
    ASSERT_TRUE(shared().setValue("Talvenor.promptConfiguration", mine));
    PreferenceBootstrap(shared(), standard(), m_preferences->migrationDomains(),
                        LegacyDataMigration::Folders{support(), home()}, [this] { return m_systemLanguages; },
                        launchBootstrapHooks(true))
        .run();
    EXPECT_EQ(shared().value("Talvenor.promptConfiguration"), QVariant(mine));
}

TEST_F(Bootstrap, LegacyNumeralModeIsRemovedOnceWithItsLogLine)
{
    shared().setValue("Talvenor.numeralNormalizationMode", "chinese");
    // Static because the handler below may capture nothing if it is to become a plain function
    // pointer. It keeps its content between runs of the test, hence the clear().
    static QStringList lines;
    lines.clear();
    // While this handler is in place nothing is passed on, so all messages of the launch end up in
    // the list and none are printed.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        lines.append(m);
    });
    run();
    // Put back before the checks, so that later messages are printed again.
    qInstallMessageHandler(previous);

    EXPECT_FALSE(shared().contains("Talvenor.numeralNormalizationMode"));
    // The old value is named in the line because, after the removal, the store no longer holds it.
    EXPECT_TRUE(lines.contains("[Migration] Removing legacy numeralNormalizationMode value: chinese"));
}

// The reset works on the standard store alone. Labs being on in the shared store does not spare
// the switches there, and the shared store's own switch keeps its value.
TEST_F(Bootstrap, LabSwitchesAreResetPerStoreEveryLaunch)
{
    shared().setValue("Talvenor.labsEnabled", true);
    shared().setValue("Talvenor.labsEnableLocalASR", true);
    standard().setValue("Talvenor.labsEnableLocalASR", true);

    run();

    // All four switches are written as false, including the three that had no value before the
    // launch.
    for (const char *key : {"Talvenor.labsAutoExplainEnabled", "Talvenor.labsEnableLocalASR",
                            "Talvenor.labsReplyAssistantEnabled", "Talvenor.labsEnablePinyinInput"})
        EXPECT_EQ(standard().value(key), QVariant(false)) << key;
    EXPECT_EQ(shared().value("Talvenor.labsEnableLocalASR"), QVariant(true));

    // Switched on again after the first launch. No done mark protects it, so the next launch turns
    // it off once more.
    standard().setValue("Talvenor.labsEnablePinyinInput", true);
    run();
    EXPECT_EQ(standard().value("Talvenor.labsEnablePinyinInput"), QVariant(false));
}

// In a release build both names lead to the same object, so a write through one is seen through
// the other. A debug build keeps a standard store of its own but shares the first file with the
// release build, which is how it can read the values written here.
TEST(AppPreferences, ReleaseBuildSharesOneFileBetweenSharedAndStandardStore)
{
    QTemporaryDir dir;
    AppPreferences release(dir.filePath("config"), kReleaseIdentifier);
    EXPECT_EQ(&release.shared(), &release.standard());
    release.shared().setValue("Talvenor.startHidden", false);
    release.shared().setValue("Talvenor.widgetPositionX", qint64(12));

    AppPreferences debug(dir.filePath("config"), kDebugIdentifier);
    EXPECT_NE(&debug.shared(), &debug.standard());
    // A restart reads the same types back.
    EXPECT_EQ(debug.shared().value("Talvenor.startHidden"), QVariant(false));
    // The type is checked, not just the value: a whole number must come back as a 64-bit integer
    // and not as a floating-point one.
    EXPECT_EQ(debug.shared().value("Talvenor.widgetPositionX").typeId(), QMetaType::LongLong);
    // The order is part of the contract, because earlier sources win during migration. In a debug
    // build the two stores are simply listed twice.
    const QList<PreferenceStore *> domains = debug.migrationDomains();
    ASSERT_EQ(domains.size(), 4);
    EXPECT_EQ(domains[0], &debug.shared());
    EXPECT_EQ(domains[1], &debug.standard());
    EXPECT_EQ(domains[2], &debug.shared());
    EXPECT_EQ(domains[3], &debug.standard());
}

// The comparison is exact, down to upper and lower case: "FoundationOnly" falls back just like an
// empty or unknown text. A damaged setting therefore leads to the mode with a fallback.
TEST(FoundationRuntimeMode, OnlyTheExactRawValueSelectsFoundationOnly)
{
    EXPECT_EQ(foundationRuntimeMode::fromStored("foundationOnly"), FoundationRuntimeMode::foundationOnly);
    for (const char *other : {"foundationWithFallback", "FoundationOnly", "", "anything"})
        EXPECT_EQ(foundationRuntimeMode::fromStored(other), FoundationRuntimeMode::foundationWithFallback) << other;
    // Each mode must survive being written and read. A mode added without a matching rule for
    // reading would come back as the fallback one and fail here.
    for (FoundationRuntimeMode mode : foundationRuntimeMode::kAllCases)
        EXPECT_EQ(foundationRuntimeMode::fromStored(foundationRuntimeMode::rawValue(mode)), mode);

    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("standard.json"));
    // Nothing is stored yet, and an absent value gives the same mode as an unknown one.
    EXPECT_EQ(foundationRuntimeMode::read(store), FoundationRuntimeMode::foundationWithFallback);
    foundationRuntimeMode::write(store, FoundationRuntimeMode::foundationOnly);
    // Checks the stored text itself. Changing the key or the text would make values saved earlier
    // unreadable, even if writing and reading still agreed with each other.
    EXPECT_EQ(store.value("Talvenor.foundationRuntimeMode"), QVariant("foundationOnly"));
    EXPECT_EQ(foundationRuntimeMode::read(store), FoundationRuntimeMode::foundationOnly);
}

} // namespace
