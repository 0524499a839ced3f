/*
 * Exercises PromptStore against a preferences file in a temporary folder, a clock moved by hand
 * and a provider configuration that a test can swap while the store lives. A test seeds raw values
 * under the preference keys, builds a store through the fixture, changes it, then compares both
 * the store's answers and what reached the preferences. Synchronisation requests come only once
 * the event loop runs, so the fixture processes events before it reads their count. The refusal of
 * special and huge files runs the import on a second thread, so that a read that hangs is reported
 * as a failure.
 */
#include "prompts/GlossaryTransferService.h"
#include "prompts/PromptConfigurationCoding.h"
#include "prompts/PromptPreferenceKeys.h"
#include "prompts/PromptStore.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include "PromptTestConfigs.h"
#include "providers/LocalizationFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

using namespace talvenor;
using namespace talvenor::testing;
using Addition = GlossaryCapacityPolicy::AdditionResult;

namespace {

const QString kStoredKey = QString::fromLatin1(promptPreferenceKeys::kPromptConfiguration);
const QString kLegacyKey = QString::fromLatin1(promptPreferenceKeys::kLegacyPromptConfiguration);
const QString kUnreadableKey = QString::fromLatin1(promptPreferenceKeys::kUnreadablePromptConfiguration);
const QString kSortModeKey = QString::fromLatin1(promptPreferenceKeys::kGlossarySortMode);
const QString kMigrationKey = QString::fromLatin1(promptPreferenceKeys::kGlossaryAlphabeticalDefaultMigration);

// The synchronisations the store asked for.
struct CountingVocabularySync {
    int count = 0;
};

class PromptStoreTest : public ::testing::Test {
protected:
    // May be called several times in one test: stores built one after another share the same
    // preferences, which is how a later start of the program is played.
    std::unique_ptr<PromptStore> makeStore()
    {
        // The configuration is handed over as a function, not a value, so a limit that a test sets
        // after the store exists still counts at the next addition.
        auto store = std::make_unique<PromptStore>(
            PromptStore::Dependencies{m_preferences, m_clock, [this] { return m_providerConfig; }});
        // The receiver is a bare lambda on the fixture, so the connection lasts as long as the
        // store; stores are locals of a test body and go before the fixture does.
        QObject::connect(store.get(), &PromptStore::vocabularySyncRequested, [this] { ++m_sync.count; });
        return store;
    }

    // The synchronisations that ran once the event loop had its turn.
    int syncsAfterEventLoop()
    {
        // The count is never reset. Expected numbers are running totals over the test, so the same
        // number twice means that nothing was asked for in between.
        QCoreApplication::processEvents();
        return m_sync.count;
    }

    // Decodes the saved bytes afresh instead of asking the store, so a change that stayed in
    // memory only would show. An absent key gives nullopt.
    std::optional<PromptConfiguration> storedConfiguration() const
    {
        if (!m_preferences.contains(kStoredKey))
            return std::nullopt;
        return PromptConfigurationCoding::decode(m_preferences.value(kStoredKey).toByteArray());
    }

    ScopedLanguage m_language{AppLanguage::en};
    QTemporaryDir m_folder;
    // Must stay below m_folder: members are initialised in order of declaration and the path comes
    // from the folder. On the way out the folder is removed after the preferences are gone.
    PreferenceStore m_preferences{m_folder.filePath(QStringLiteral("shared.json"))};
    ManualClock m_clock;
    MultimodalConfig m_providerConfig = MultimodalConfig::installationDefault();
    CountingVocabularySync m_sync;
};

TEST_F(PromptStoreTest, FirstRunStartsFromTheModerateDefaultAndAlphabeticalOrder)
{
    const auto store = makeStore();
    EXPECT_EQ(store->config(), PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::moderate));
    // Building a store writes the sort mode and the migration mark, but not the default
    // configuration; that key stays absent until something is saved.
    EXPECT_FALSE(m_preferences.contains(kStoredKey));
    EXPECT_EQ(store->glossarySortMode(), GlossarySortMode::alphabetical);
    EXPECT_EQ(m_preferences.value(kSortModeKey), QVariant(QStringLiteral("alphabetical")));
    EXPECT_EQ(m_preferences.value(kMigrationKey), QVariant(true));
    EXPECT_EQ(syncsAfterEventLoop(), 0);
}

TEST_F(PromptStoreTest, SortModeMigratesOnceToAlphabetical)
{
    // No migration mark is set yet, so the stored order counts as the old default and is replaced.
    m_preferences.setValue(kSortModeKey, QStringLiteral("timeDesc"));
    EXPECT_EQ(makeStore()->glossarySortMode(), GlossarySortMode::alphabetical);
    EXPECT_EQ(m_preferences.value(kSortModeKey), QVariant(QStringLiteral("alphabetical")));

    // The first store left the mark behind, so the same value now stands as the user's choice.
    m_preferences.setValue(kSortModeKey, QStringLiteral("timeDesc"));
    EXPECT_EQ(makeStore()->glossarySortMode(), GlossarySortMode::timeDesc);

    // Names are matched by exact case: "TimeDesc" is no known order and reads as alphabetical,
    // even with the migration done.
    m_preferences.setValue(kSortModeKey, QStringLiteral("TimeDesc"));
    EXPECT_EQ(makeStore()->glossarySortMode(), GlossarySortMode::alphabetical);

    const auto store = makeStore();
    store->setGlossarySortMode(GlossarySortMode::timeDesc);
    EXPECT_EQ(m_preferences.value(kSortModeKey), QVariant(QStringLiteral("timeDesc")));
}

TEST_F(PromptStoreTest, UnreadableStoredConfigurationFallsBackToTheOlderKeyAndCopiesItsBytes)
{
    const QByteArray legacy = R"({"generalPrompt":"Mine","appPrompts":[],"glossaryTerms":["Talvenor"]})";
    // Without a generalPrompt this document cannot be decoded, which sends the store to the older
    // key.
    m_preferences.setValue(kStoredKey, QByteArray(R"({"appPrompts":[]})"));
    m_preferences.setValue(kLegacyKey, legacy);

    const auto store = makeStore();
    // A non-empty generalPrompt of the older form becomes the custom instruction and also selects
    // the custom level, so the user's own text stays in force.
    EXPECT_EQ(store->config().selectedEnhancementLevel, AIEnhancementLevel::custom);
    EXPECT_EQ(store->config().customInstruction, QStringLiteral("Mine"));
    EXPECT_EQ(store->glossaryTermStrings(), QStringList{QStringLiteral("Talvenor")});
    // The older document is copied byte for byte, not encoded anew, and stays under its own key;
    // the bytes it displaced are kept under the third.
    EXPECT_EQ(m_preferences.value(kStoredKey).toByteArray(), legacy);
    EXPECT_EQ(m_preferences.value(kLegacyKey).toByteArray(), legacy);
    EXPECT_EQ(m_preferences.value(kUnreadableKey).toByteArray(), QByteArray(R"({"appPrompts":[]})"));
}

TEST_F(PromptStoreTest, ReadableStoredConfigurationWinsAndNothingReadableGivesTheDefault)
{
    m_preferences.setValue(kStoredKey, QByteArray(R"({"generalPrompt":"","appPrompts":[],"aiEnhancementEnabled":false})"));
    m_preferences.setValue(kLegacyKey, QByteArray(R"({"generalPrompt":"Older","appPrompts":[]})"));
    // Only the stored document carries the false flag, so this answer cannot have come from the
    // default, where enhancement is on.
    EXPECT_FALSE(makeStore()->config().aiEnhancementEnabled);

    EXPECT_FALSE(m_preferences.contains(kUnreadableKey));

    // A document from a newer version: the default is used, and the document is kept aside
    // before the first save replaces it.
    const QByteArray newer = R"({"generalPrompt":"","appPrompts":[],"selectedEnhancementLevel":"creative","glossaryTerms":["mine"]})";
    m_preferences.setValue(kStoredKey, newer);
    // An empty object is unreadable too, so the older key offers no way out and the default is all
    // that remains.
    m_preferences.setValue(kLegacyKey, QByteArray("{}"));
    const auto store = makeStore();
    EXPECT_EQ(store->config(), PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::moderate));
    // Loading alone must not overwrite: a start without any change leaves the newer document where
    // the newer version will look for it.
    EXPECT_EQ(m_preferences.value(kStoredKey).toByteArray(), newer);
    store->save();
    EXPECT_EQ(m_preferences.value(kUnreadableKey).toByteArray(), newer);
}

TEST_F(PromptStoreTest, EveryChangeIsSavedAndAChangedGlossaryIsSynchronisedOnce)
{
    const auto store = makeStore();
    PromptConfiguration changed = store->config();
    changed.aiEnhancementProcessingMode = VoiceCommandProcessingMode::quality;
    store->setConfig(changed);
    EXPECT_EQ(storedConfiguration(), changed);
    EXPECT_EQ(m_sync.count, 0) << "the synchronisation runs later, not inside save()";
    // The first save of a new store asks for a synchronisation even though only the processing
    // mode changed.
    EXPECT_EQ(syncsAfterEventLoop(), 1);

    // The editors save on every keystroke: an unchanged glossary is not synchronised again.
    changed.customInstruction = QStringLiteral("typing");
    store->setConfig(changed);
    // A random id matches no item, so the removal leaves the glossary as it was and the total
    // stays at 1.
    store->removeGlossaryItem(QUuid::createUuid());
    EXPECT_EQ(syncsAfterEventLoop(), 1);

    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("Talvenor"), PromptStore::VocabularySync::start), Addition::accepted);
    EXPECT_EQ(syncsAfterEventLoop(), 2);
}

TEST_F(PromptStoreTest, AddingTrimsTheTermAndRefusalsChangeNothing)
{
    const auto store = makeStore();
    // Moved after the store was built, so the term's creation time has to come from the moment of
    // the addition.
    m_clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("  Blinkr \n"), PromptStore::VocabularySync::start), Addition::accepted);
    ASSERT_EQ(store->config().glossaryTerms.size(), 1);
    EXPECT_EQ(store->config().glossaryTerms[0].term, QStringLiteral("Blinkr"));
    EXPECT_EQ(store->config().glossaryTerms[0].createdAt, ReferenceDate::fromDateTime(m_clock.wallNow()));
    EXPECT_EQ(storedConfiguration()->glossaryTerms, store->config().glossaryTerms);
    EXPECT_EQ(syncsAfterEventLoop(), 1);

    const QByteArray before = m_preferences.value(kStoredKey).toByteArray();
    // Duplicates and blank terms share one result; the blank one is empty only after trimming.
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("Blinkr"), PromptStore::VocabularySync::start), Addition::emptyOrDuplicate);
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral(" "), PromptStore::VocabularySync::start), Addition::emptyOrDuplicate);

    // Under the native flash model's limit of 2000 terms.
    m_providerConfig = dashScopeSpeech(kNativeFlashModel);
    // The copy already holds "Blinkr": with 1999 numbered terms it has exactly 2000, so the limit
    // is reached but not passed, and one more would be the 2001st.
    PromptConfiguration full = store->config();
    for (const QString &term : numberedTerms(1999))
        full.glossaryTerms.append({QUuid::createUuid(), term, {}});
    store->setConfig(full);
    const int syncs = syncsAfterEventLoop();
    const QByteArray fullData = m_preferences.value(kStoredKey).toByteArray();
    EXPECT_NE(fullData, before);
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("one more"), PromptStore::VocabularySync::start), Addition::overLimit);
    EXPECT_EQ(m_preferences.value(kStoredKey).toByteArray(), fullData);
    EXPECT_EQ(syncsAfterEventLoop(), syncs);
}

TEST_F(PromptStoreTest, AnAdditionWithoutSynchronisationLeavesItToTheNextSave)
{
    const auto store = makeStore();
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("Blinkr"), PromptStore::VocabularySync::skip), Addition::accepted);
    EXPECT_EQ(store->glossaryTermStrings(), QStringList{QStringLiteral("Blinkr")});
    EXPECT_EQ(syncsAfterEventLoop(), 0);

    // Nothing changed since the addition, yet this save asks for the synchronisation that the
    // addition left out.
    store->save();
    EXPECT_EQ(syncsAfterEventLoop(), 1);
}

TEST_F(PromptStoreTest, ImportAppendsTermsAMicrosecondApartInOneSave)
{
    const auto store = makeStore();
    // An empty import answers with a zero result and does not save, so the key is still absent.
    EXPECT_EQ(store->importGlossaryTerms({}), GlossaryImportResult{});
    EXPECT_FALSE(m_preferences.contains(kStoredKey));

    store->addGlossaryTerm(QStringLiteral("old"), PromptStore::VocabularySync::start);
    m_clock.advance(std::chrono::seconds(1));
    int saves = 0;
    // Counts writes of the configuration key alone; a save per term would give 2 here.
    QObject::connect(&m_preferences, &PreferenceStore::valueChanged, [&saves](const QString &key) { saves += key == kStoredKey; });
    // Four terms are read and two added, "b" and the trimmed "c". "old" and the second "b" are
    // duplicates, which do not count among the terms left out for lack of room, hence the 0.
    EXPECT_EQ(store->importGlossaryTerms({QStringLiteral("b"), QStringLiteral("old"), QStringLiteral(" c "), QStringLiteral("b")}),
              (GlossaryImportResult{4, 2, 0, false}));
    EXPECT_EQ(saves, 1);

    const QList<GlossaryItem> &items = store->config().glossaryTerms;
    ASSERT_EQ(items.size(), 3);
    // The small step keeps the order of the import: were the stamps equal, sorting by time could
    // not tell "b" from "c". Newest first then gives c, b, old.
    EXPECT_NEAR(items[2].createdAt.secondsSinceReferenceDate - items[1].createdAt.secondsSinceReferenceDate, 0.000001, 1e-7);
    store->setGlossarySortMode(GlossarySortMode::timeDesc);
    EXPECT_EQ(store->exportGlossaryText(), QStringLiteral("c\nb\nold"));
    store->setGlossarySortMode(GlossarySortMode::alphabetical);
    EXPECT_EQ(store->exportGlossaryText(), QStringLiteral("b\nc\nold"));
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened reads as empty, so a caller comparing two reads must first
    // check that the earlier one is not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the glossary screen does with a chosen file: read and parse it, then hand the terms over.
std::variant<GlossaryImportResult, GlossaryTransferError> importFile(PromptStore &store, const QString &path)
{
    auto read = GlossaryTransferService().readImport(path);
    if (auto *error = std::get_if<GlossaryTransferError>(&read))
        return *error;
    return store.importGlossaryTerms(std::get<GlossaryTransferService::ParsedImport>(read).terms);
}

TEST_F(PromptStoreTest, APipeADeviceAndHugeFilesAreRefusedAtOnceAndLeaveThePreferencesAsTheyWere)
{
    const auto store = makeStore();
    store->addGlossaryTerm(QStringLiteral("kept"), PromptStore::VocabularySync::start);
    const QByteArray before = fileBytes(m_preferences.filePath());
    ASSERT_FALSE(before.isEmpty());

    const QString pipe = m_folder.filePath(QStringLiteral("pipe.txt"));
    // A pipe without a writer: a plain blocking open for reading would wait here for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString endless = m_folder.filePath(QStringLiteral("endless.txt"));
    // The link has an ordinary text file's name, but reading it never reaches an end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless));
    const QString manyLines = m_folder.filePath(QStringLiteral("many-lines.txt"));
    const QString manyBytes = m_folder.filePath(QStringLiteral("many-bytes.txt"));
    {
        // The inner block closes both files, and so flushes them, before an import reads them.
        QFile lines(manyLines);
        ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
        // About 1.1 MB in all, roughly a tenth of the other file: this one is large by its number
        // of lines.
        for (int i = 0; i < 100000; ++i)
            lines.write("term " + QByteArray::number(i) + '\n');
        QFile bytes(manyBytes);
        ASSERT_TRUE(bytes.open(QIODevice::WriteOnly));
        // A line is 101 bytes, and 10485760 / 101 rounds down to 103819 lines, which ends 41 bytes
        // short of 10 MiB.
        const QByteArray line = QByteArray(100, 'x') + '\n';
        for (int i = 0; i < 10 * 1024 * 1024 / line.size(); ++i)
            bytes.write(line);
    }

    for (const QString &path : {pipe, endless, manyLines, manyBytes}) {
        SCOPED_TRACE(path.toStdString());
        auto importing = std::async(std::launch::async, [&store, path] { return importFile(*store, path); });
        // The time-out only reports. The future of std::async waits for its thread in get() and in
        // its destructor, so a reader stuck on the pipe has to be released before the test can go
        // on.
        if (importing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the import never answered";
            // A reader waiting on the pipe sees its end once a writer comes and goes.
            ::close(::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_TRUE(std::holds_alternative<GlossaryTransferError>(importing.get()));
    }
    EXPECT_EQ(store->glossaryTermStrings(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(fileBytes(m_preferences.filePath()), before);
}

TEST_F(PromptStoreTest, WithoutALimitOfItsRouteTheGlossaryStillStopsAtTheCeiling)
{
    ASSERT_FALSE(GlossaryCapacityPolicy::limit(m_providerConfig));
    const auto store = makeStore();
    QStringList terms;
    // Leaves room for exactly two more terms.
    for (int i = 0; i < GlossaryCapacityPolicy::kGlossaryTermCeiling - 2; ++i)
        terms.append(QStringLiteral("term %1").arg(i));
    ASSERT_EQ(store->importGlossaryTerms(terms).addedCount, terms.size());

    const QStringList five{QStringLiteral("v"), QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y"),
                           QStringLiteral("z")};
    // The ceiling takes what fits: "v" and "w" fill the two places, and the other three are
    // counted as left out.
    EXPECT_EQ(store->importGlossaryTerms(five), (GlossaryImportResult{5, 2, 3, false}));
    EXPECT_EQ(store->glossaryTermStrings().size(), GlossaryCapacityPolicy::kGlossaryTermCeiling);
    EXPECT_EQ(store->addGlossaryTerm(QStringLiteral("one more"), PromptStore::VocabularySync::start),
              Addition::overLimit);
    EXPECT_EQ(storedConfiguration()->glossaryTerms.size(), GlossaryCapacityPolicy::kGlossaryTermCeiling);
}

TEST_F(PromptStoreTest, ACharacterLimitRefusesAnImportThatWouldPassIt)
{
    m_providerConfig = dashScopeSpeech(kRealtimeModel);
    const auto store = makeStore();
    store->addGlossaryTerm(termOfLength(390), PromptStore::VocabularySync::start);
    const QByteArray before = m_preferences.value(kStoredKey).toByteArray();
    // Unlike the ceiling, a character limit takes no part of an import: both terms are left out,
    // and the last field marks this kind of refusal.
    EXPECT_EQ(store->importGlossaryTerms({QStringLiteral("four"), QStringLiteral("five5")}), (GlossaryImportResult{2, 0, 2, true}));
    EXPECT_EQ(m_preferences.value(kStoredKey).toByteArray(), before);
}

TEST_F(PromptStoreTest, InstructionsFollowTheLevelOverridesAndSwitch)
{
    const auto store = makeStore();
    PromptConfiguration config = store->config();
    config.selectedEnhancementLevel = AIEnhancementLevel::structured;
    config.customInstruction = QStringLiteral("Mine");
    config.templateOverrides = {{BaseInstructionTemplate::faithful, QStringLiteral("Faithful override")}};
    store->setConfig(config);

    // The level selected has no override, so the built-in text applies; the custom text and the
    // override for another level are stored but not used.
    EXPECT_EQ(store->activeBaseInstruction(), baseInstructionTemplate::localizedText(BaseInstructionTemplate::structured));
    EXPECT_EQ(store->instructionText(AIEnhancementLevel::faithful), QStringLiteral("Faithful override"));
    EXPECT_EQ(store->instructionText(AIEnhancementLevel::custom), QStringLiteral("Mine"));
    // Switched while the store lives: built-in texts are looked up at each question, not kept from
    // the time the store was built.
    m_language.set(AppLanguage::zhHans);
    EXPECT_EQ(store->instructionText(AIEnhancementLevel::moderate), baseInstructionTemplate::localizedText(BaseInstructionTemplate::moderate));
    // The check above compares two lookups, which would also agree if both stayed in English; the
    // literal start proves the language.
    EXPECT_TRUE(store->instructionText(AIEnhancementLevel::moderate).startsWith(QStringLiteral("将口述")));

    config.aiEnhancementEnabled = false;
    store->setConfig(config);
    // With enhancement off there is no instruction, although a level is still selected.
    EXPECT_EQ(store->activeBaseInstruction(), std::nullopt);
}

TEST_F(PromptStoreTest, AppPromptComesFromTheFirstMatchingEntry)
{
    const auto store = makeStore();
    PromptConfiguration config = store->config();
    const QString mail = QStringLiteral("org.example.mail");
    config.appPrompts = {{QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("org.example.chat"), {QStringLiteral("a"), QStringLiteral("b ")}},
                         {QUuid::createUuid(), QStringLiteral("Mail"), mail, {}},
                         {QUuid::createUuid(), QStringLiteral("Mail again"), mail, {QStringLiteral("later")}},
                         {QUuid::createUuid(), QStringLiteral("Notes"), std::nullopt, {QStringLiteral("x")}}};
    store->setConfig(config);

    // Entries are joined with a full-width semicolon and not trimmed: "a" and "b " keep the
    // trailing space.
    EXPECT_EQ(store->appPrompt(QStringLiteral("org.example.chat")), QStringLiteral("a；b "));
    // The search stops at the first entry for the application even though it is empty; "later"
    // from the second mail entry is not used.
    EXPECT_EQ(store->appPrompt(mail), std::nullopt);
    // No application is not a match for the "Notes" entry, which has no identifier either.
    EXPECT_EQ(store->appPrompt(std::nullopt), std::nullopt);
    EXPECT_EQ(store->appPrompt(QStringLiteral("org.example.CHAT")), std::nullopt);
}

} // namespace
