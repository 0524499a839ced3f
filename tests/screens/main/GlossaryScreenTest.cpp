// The glossary tab offscreen: adding with its messages, the capacity states, the order and its
// stored choice, the tags, and import and export through scripted panels and alerts, hostile
// files included.
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"
#include "PromptTestConfigs.h"

#include "prompts/GlossaryEditor.h"
#include "prompts/GlossaryTransferDialogs.h"
#include "prompts/PromptPreferenceKeys.h"
#include "prompts/PromptStore.h"
#include "screens/main/GlossaryScreen.h"
#include "screens/main/GlossaryTag.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace talvenor;
using namespace talvenor::testing;
using Alert = GlossaryTransferDialogs::Alert;
using AlertStyle = GlossaryTransferDialogs::AlertStyle;

namespace {

// Answers the panels from fields and each alert with the next scripted button (the first when
// nothing is scripted), keeping every alert shown.
class ScriptedDialogs final : public GlossaryTransferDialogs {
public:
    std::optional<QString> chooseImportFile() override { return importPath; }
    std::optional<QString> chooseExportFile(const QString &proposedName) override
    {
        // Kept so that a test can check the suggested name, even when the panel is then cancelled
        // by an empty exportPath.
        proposedExportName = proposedName;
        return exportPath;
    }
    int runAlert(const Alert &alert) override
    {
        alerts.append(alert);
        // Each answer is used up, so a script of one entry steers only the first alert and later
        // ones get button 0.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    std::optional<QString> importPath;
    std::optional<QString> exportPath;
    QString proposedExportName;
    // Indexes into Alert::buttons. In the import confirmation 0 continues and 1 aborts.
    QList<int> answers;
    QList<Alert> alerts;
};

// Puts the real screen over a real prompt store and provider store; only the dialogs and the clock
// are replaced.
class GlossaryScreenTest : public ::testing::Test, public ConfigStoreHarness {
protected:
    GlossaryScreenTest()
    {
        // The starting configuration sets no glossary limit. Tests that need one store a speech
        // route with a limit themselves.
        storeConfig(MultimodalConfig::installationDefault());
        m_prompts = makePromptStore();
    }

    // Builds a prompt store over the shared preferences. A second call yields an independent store
    // that reads the same saved values, which stands in for a restart. The configuration is
    // fetched through a callback, so a later change of route needs no new store.
    std::unique_ptr<PromptStore> makePromptStore()
    {
        return std::make_unique<PromptStore>(PromptStore::Dependencies{
            m_shared, m_clock, [this] { return store().effectiveConfig(); }});
    }

    // Creates and shows the screen on first use, so a test can fill the glossary or set the route
    // first and see the initial state, or call it early and see the screen follow later changes.
    GlossaryScreen &screen()
    {
        if (!m_screen) {
            m_screen = std::make_unique<GlossaryScreen>(
                GlossaryScreen::Dependencies{.promptStore = *m_prompts, .providerStore = store(), .dialogs = &m_dialogs});
            m_screen->resize(660, 700);
            m_screen->show();
            QApplication::processEvents();
        }
        return *m_screen;
    }

    void typeAndAdd(const QString &text)
    {
        // A refused term stays in the field, and without clearing it the new text would be typed
        // onto its end.
        screen().termField()->clear();
        QTest::keyClicks(screen().termField(), text);
        QTest::keyClick(screen().termField(), Qt::Key_Return);
        QApplication::processEvents();
    }

    QString status()
    {
        // A hidden label counts as no message, whatever text it still holds.
        return screen().statusLabel()->isVisibleTo(&screen()) ? screen().statusLabel()->text() : QString();
    }

    // Adds terms directly to the prompt store, past the input field, the file reading and the
    // alerts.
    void fill(const QStringList &terms)
    {
        m_prompts->importGlossaryTerms(terms);
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The file object is destroyed on return, which flushes and closes it, so the caller gets
        // the path of a complete file.
        return path;
    }

    // Fixes the language to English, so the outcome does not depend on the machine's settings.
    ScopedLanguage m_language{AppLanguage::en};
    ManualClock m_clock;
    std::unique_ptr<PromptStore> m_prompts;
    ScriptedDialogs m_dialogs;
    // Declared last and so destroyed first, while the stores and dialogs it refers to still exist.
    std::unique_ptr<GlossaryScreen> m_screen;
};

TEST_F(GlossaryScreenTest, AddingEmptiesTheFieldUnlessRefusedForRoom)
{
    storeConfig(dashScopeSpeech(kRealtimeModel)); // at most 400 joined characters
    EXPECT_FALSE(screen().addButton()->isEnabled());
    QTest::keyClicks(screen().termField(), QStringLiteral("   "));
    EXPECT_FALSE(screen().addButton()->isEnabled()) << "blank input cannot be added";
    QTest::keyClick(screen().termField(), Qt::Key_Return);
    EXPECT_EQ(screen().termField()->text(), QString()) << "Return on a blank field still runs the add";

    // Ten characters, the first part of the sum worked out below.
    typeAndAdd(QStringLiteral("Kubernetes"));
    EXPECT_EQ(m_prompts->glossaryTermStrings(), QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(screen().termField()->text(), QString());
    typeAndAdd(QStringLiteral("Kubernetes"));
    EXPECT_EQ(screen().termField()->text(), QString()) << "a duplicate leaves without a message";
    EXPECT_EQ(status(), QString());

    // 10 + 1 + 389 = 400 fills it; one more character does not fit.
    fill({termOfLength(389)});
    // Would need 400 + 1 + 1 = 402 characters, counting the separator, so it is refused and the
    // text stays for the user to edit.
    typeAndAdd(QStringLiteral("x"));
    EXPECT_EQ(screen().termField()->text(), QStringLiteral("x"));
    EXPECT_EQ(status(), localizedString("glossary.add_character_limit"));
    EXPECT_TRUE(screen().addButton()->isEnabled()) << "a full glossary still lets the user try";

    // Removing a term clears the refusal; the fill level speaks instead.
    const QList<GlossaryTag *> tags = screen().tags();
    // Stops the test here if a tag is absent, since front() and back() below need a list that is
    // not empty.
    ASSERT_EQ(tags.size(), 2);
    // Finds the tag by its term, so the test does not rest on the order in which the two are
    // shown.
    QTest::mouseClick(tags.front()->term() == QStringLiteral("Kubernetes") ? tags.front()->deleteButton()
                                                                           : tags.back()->deleteButton(),
                      Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(m_prompts->glossaryTermStrings(), QStringList{termOfLength(389)});
    // 389 of 400 characters remain, which lies in the range from 380 to 399 where the screen
    // warns.
    EXPECT_EQ(status(), localizedString("glossary.capacity_approaching"));
}

TEST_F(GlossaryScreenTest, TermsLimitSpeaksOnlyOfARefusalWithItsCount)
{
    storeConfig(dashScopeSpeech(kNativeFlashModel)); // at most 2000 terms
    // One below the limit, so that the next term is the last to fit and the one after it the first
    // to be refused.
    fill(numberedTerms(1999));
    typeAndAdd(QStringLiteral("one more"));
    EXPECT_EQ(status(), QString()) << "the 2000th term fits and nothing is said";
    typeAndAdd(QStringLiteral("too many"));
    EXPECT_EQ(screen().termField()->text(), QStringLiteral("too many"));
    EXPECT_EQ(status(), localizedString("glossary.limit_reached_message_fmt").arg(2000));
    // The check above would also pass if the text had no placeholder, since both sides would then
    // lack the number. This one makes sure the count is really shown.
    EXPECT_TRUE(status().contains(QStringLiteral("2000")));

    // A change of the speech route forgets the refusal: without a limit nothing is said.
    storeConfig(MultimodalConfig::installationDefault());
    // Lets the screen receive the change of configuration before its message is read.
    settle();
    EXPECT_EQ(status(), QString());
}

TEST_F(GlossaryScreenTest, CapacityMessagesFollowTheJoinedLength)
{
    struct Case {
        // The length of the only term, which is also the joined length, as one term needs no
        // separator.
        int length;
        const char *key; // none: no message
    };
    // Filled without a limit first, so that the realtime route finds a glossary past its limit.
    const Case cases[] = {{379, nullptr},
                          {380, "glossary.capacity_approaching"},
                          {399, "glossary.capacity_approaching"},
                          {400, "glossary.capacity_reached"},
                          {401, "glossary.capacity_exceeded"}};
    // Built before the loop, so every case tests how an open screen reacts to a change and not how
    // a new one starts.
    screen();
    for (const Case &c : cases) {
        // Lifts the limit left by the previous round; under it the term of 401 characters could
        // not be filled in.
        storeConfig(MultimodalConfig::installationDefault());
        // Edits a copy and writes it back, which empties the glossary and leaves the other prompt
        // settings as they are.
        PromptConfiguration config = m_prompts->config();
        config.glossaryTerms.clear();
        m_prompts->setConfig(config);
        fill({termOfLength(c.length)});
        storeConfig(dashScopeSpeech(kRealtimeModel));
        settle();
        // With a limit of 400 the warning starts at 380, so 379 is silent; exactly 400 counts as
        // reached and 401 as exceeded.
        EXPECT_EQ(status(), c.key ? localizedString(c.key) : QString()) << c.length;
    }
}

TEST_F(GlossaryScreenTest, OrderSwitchShowsLettersOrNewestFirstAndIsStored)
{
    m_prompts->addGlossaryTerm(QStringLiteral("beta"), PromptStore::VocabularySync::skip);
    // Gives each term its own time. With equal times newest first would have no definite order.
    m_clock.advance(std::chrono::seconds(1));
    m_prompts->addGlossaryTerm(QStringLiteral("Alpha"), PromptStore::VocabularySync::skip);
    m_clock.advance(std::chrono::seconds(1));
    m_prompts->addGlossaryTerm(QStringLiteral("42"), PromptStore::VocabularySync::skip);
    // The terms went in as beta, Alpha, 42, so this order comes from sorting: case is ignored, and
    // a term that starts with a digit goes under # at the end.
    EXPECT_EQ(screen().sectionLetters(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("#")}));

    QComboBox *picker = screen().sortPicker();
    picker->setCurrentIndex(picker->findData(int(GlossarySortMode::timeDesc)));
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test sends it itself.
    Q_EMIT picker->activated(picker->currentIndex());
    QApplication::processEvents();
    // Sorted by time, the list has no letter sections.
    EXPECT_EQ(screen().sectionLetters(), QStringList());
    QStringList shown;
    for (const GlossaryTag *tag : screen().tags())
        shown.append(tag->term());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("42"), QStringLiteral("Alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(m_shared.value(QString::fromLatin1(promptPreferenceKeys::kGlossarySortMode)).toString(),
              QStringLiteral("timeDesc"));
    EXPECT_EQ(makePromptStore()->glossarySortMode(), GlossarySortMode::timeDesc) << "survives a restart";
}

TEST_F(GlossaryScreenTest, DeleteRemovesExactlyThatItemAndEmptyDisablesExport)
{
    // An empty glossary has nothing to export, but importing is one way to fill it and stays
    // possible.
    EXPECT_FALSE(screen().exportButton()->isEnabled());
    EXPECT_TRUE(screen().importButton()->isEnabled());
    EXPECT_TRUE(screen().findChild<QLabel *>(QStringLiteral("glossary-empty")));

    // Two terms that differ only in case are separate entries, so deleting must match the exact
    // text; a comparison that ignores case could remove the wrong one or both.
    fill({QStringLiteral("Qt"), QStringLiteral("QT")});
    QApplication::processEvents();
    EXPECT_TRUE(screen().exportButton()->isEnabled());
    for (GlossaryTag *tag : screen().tags()) {
        if (tag->term() == QStringLiteral("QT"))
            QTest::mouseClick(tag->deleteButton(), Qt::LeftButton);
    }
    QApplication::processEvents();
    EXPECT_EQ(m_prompts->glossaryTermStrings(), QStringList{QStringLiteral("Qt")});
    // The store was checked above; this shows that the screen dropped the tag as well.
    ASSERT_EQ(screen().tags().size(), 1);
}

TEST_F(GlossaryScreenTest, ImportConfirmsSkippedLinesAndReportsWhatWasAdded)
{
    storeConfig(dashScopeSpeech(kNativeFlashModel));
    // Leaves room for two terms under the limit of 2000.
    fill(numberedTerms(1998));
    // CR LF lines, one too long: the count goes into the confirmation.
    m_dialogs.importPath = writeFile(QStringLiteral("terms.TXT"),
                                     "n1\r\nn2\r\n  n3\t\r\n" + QByteArray(121, 'x') + "\r\nn4\r\nn5\r\nt0");
    m_dialogs.answers = {1}; // abort
    screen().importGlossary();
    // Aborting ends the import at the confirmation; no result is reported.
    ASSERT_EQ(m_dialogs.alerts.size(), 1);
    EXPECT_EQ(m_dialogs.alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(m_dialogs.alerts[0].text, localizedString("prompts.import_warning_message_fmt").arg(1));
    EXPECT_EQ(m_dialogs.alerts[0].buttons,
              (QStringList{localizedString("prompts.import_continue"), localizedString("prompts.import_abort")}));
    EXPECT_EQ(m_prompts->glossaryTermStrings().size(), 1998) << "abort imports nothing";

    m_dialogs.alerts.clear();
    // The script is used up, so the same file now gets button 0, continue, and the second alert
    // reports the result.
    screen().importButton()->click();
    ASSERT_EQ(m_dialogs.alerts.size(), 2);
    // Two terms fit, n1 and n2, while n3, n4 and n5 find the glossary full, in line with the 2 and
    // 3 in the message.
    EXPECT_EQ(m_dialogs.alerts[1], (Alert{AlertStyle::informational, localizedString("glossary.import_result_title"),
                                          localizedString("glossary.import_result_fmt").arg(2).arg(3),
                                          {localizedString("common.ok")}}));
    // Imported terms are appended in file order, so everything after the first 1998 is new.
    EXPECT_EQ(m_prompts->glossaryTermStrings().mid(1998), (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));
}

TEST_F(GlossaryScreenTest, ImportPastTheCharacterLimitChangesNothing)
{
    storeConfig(dashScopeSpeech(kRealtimeModel));
    fill({termOfLength(100)});
    // With the term already there the joined length would be 5 * 100 + 4 = 504, past 400. The
    // first two lines alone would fit at 302, but the import is all or nothing and takes neither.
    m_dialogs.importPath = writeFile(QStringLiteral("long.txt"), QByteArray(100, 'b') + "\n" + QByteArray(100, 'c') + "\n"
                                                                     + QByteArray(100, 'd') + "\n" + QByteArray(100, 'e'));
    screen().importGlossary();
    // No line is too long by itself, so no confirmation comes before the refusal.
    ASSERT_EQ(m_dialogs.alerts.size(), 1);
    EXPECT_EQ(m_dialogs.alerts[0], (Alert{AlertStyle::informational, localizedString("glossary.import_limit_title"),
                                          localizedString("glossary.import_character_limit"), {QStringLiteral("OK")}}));
    EXPECT_EQ(m_prompts->glossaryTermStrings().size(), 1);
}

TEST_F(GlossaryScreenTest, HostileFilesEndInTheFailureAlertPromptlyAndImportNothing)
{
    fill({QStringLiteral("kept")});
    // Short, valid lines, so that only their number can be the reason for refusal.
    QByteArray manyEntries;
    for (int i = 0; i < 100000; ++i)
        manyEntries += "e" + QByteArray::number(i) + "\n";
    QByteArray binary(64 * 1024, '\0');
    // As 131 is odd, each run of 256 bytes holds every byte value once, including zero and bytes
    // that are not valid UTF-8. The formula gives the same content on every run.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) & 0xff);
    QByteArray controls;
    // Each round adds two lines, one ending in a control character and one beginning with a
    // zero-width space. All are skipped, so the user is asked first, and the import then fails
    // because nothing is left.
    for (int i = 0; i < 1000; ++i)
        controls += "term" + QByteArray::number(i) + "\x07" + "\n" + "\xe2\x80\x8b" + "zw\n";
    struct Case {
        const char *name;
        QByteArray content;
        int alertsBeforeFailure; // the confirmation of skipped lines, accepted
    };
    // The text in notes.md is fine and only its extension is refused. Blank lines do not count as
    // skipped, so blank.txt fails without a confirmation.
    const Case cases[] = {{"huge.txt", QByteArray(10 * 1024 * 1024, 'a'), 0},
                          {"binary.txt", binary, 0},
                          {"many.txt", manyEntries, 0},
                          {"controls.txt", controls, 1},
                          {"notes.md", "fine\n", 0},
                          {"blank.txt", "  \n\t\n\n", 0}};
    screen();
    for (const Case &c : cases) {
        m_dialogs.alerts.clear();
        m_dialogs.importPath = writeFile(QString::fromLatin1(c.name), c.content);
        QElapsedTimer timer;
        // Started after the file is written, so only the import is timed.
        timer.start();
        screen().importGlossary();
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
        // The script is empty, so a confirmation is answered with continue and the failure alert
        // comes last.
        ASSERT_EQ(m_dialogs.alerts.size(), c.alertsBeforeFailure + 1) << c.name;
        EXPECT_EQ(m_dialogs.alerts.last(),
                  (Alert{AlertStyle::informational, localizedString("prompts.import_failed_title"),
                         localizedString("prompts.import_failed_message"), {localizedString("common.ok")}}))
            << c.name;
        EXPECT_EQ(m_prompts->glossaryTermStrings(), QStringList{QStringLiteral("kept")}) << c.name;
    }
    m_dialogs.alerts.clear();
    m_dialogs.importPath = std::nullopt; // cancelled
    screen().importGlossary();
    // Cancelling the panel is no failure and shows nothing.
    EXPECT_TRUE(m_dialogs.alerts.isEmpty());
}

TEST_F(GlossaryScreenTest, ExportWritesTheShownOrderOrReportsAFailedWrite)
{
    // Filled in neither the shown order nor its reverse, so the exported order proves that the
    // screen's sorting was applied.
    fill({QStringLiteral("zeta"), QStringLiteral("7up"), QStringLiteral("Alpha")});
    m_dialogs.exportPath = m_folder.filePath(QStringLiteral("out.txt"));
    screen().exportButton()->click();
    EXPECT_TRUE(m_dialogs.alerts.isEmpty());
    EXPECT_TRUE(m_dialogs.proposedExportName.startsWith(QStringLiteral("talvo-glossary-")));
    QFile written(*m_dialogs.exportPath);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Letters come first without regard to case, then the term with a digit, and no line break
    // follows the last term.
    EXPECT_EQ(written.readAll(), QByteArray("Alpha\nzeta\n7up"));

    // The folder does not exist, so the file cannot be opened for writing.
    m_dialogs.exportPath = m_folder.filePath(QStringLiteral("missing/folder/out.txt"));
    screen().exportGlossary();
    ASSERT_EQ(m_dialogs.alerts.size(), 1);
    EXPECT_EQ(m_dialogs.alerts[0].title, localizedString("prompts.export_failed_title"));
}

TEST_F(GlossaryScreenTest, AChangeOfInterfaceLanguageRedrawsEveryText)
{
    EXPECT_EQ(screen().titleLabel()->text(), QStringLiteral("Glossary"));
    // The texts are read right after this call, with no events processed in between, so the screen
    // has to redraw at once.
    m_language.set(AppLanguage::zhHans);
    EXPECT_EQ(screen().titleLabel()->text(), QString::fromUtf8("词汇表"));
    EXPECT_EQ(screen().addButton()->text(), QString::fromUtf8("添加"));
    EXPECT_EQ(screen().sortPicker()->itemText(0), QString::fromUtf8("按字母"));
    EXPECT_EQ(screen().findChild<QLabel *>(QStringLiteral("glossary-empty"))->text(),
              localizedString("glossary.empty"));
    // The check above looks up its expected text in the same table as the screen. The literal
    // start shows that the text is really the Chinese one.
    EXPECT_EQ(screen().findChild<QLabel *>(QStringLiteral("glossary-empty"))->text().left(5), QString::fromUtf8("还没有词汇"));
}

} // namespace
