/*
 * Runs the history page over a store on disk and checks both what the page shows and what its
 * buttons do to the rows. Tests usually save rows first, then let screen() build the page on first
 * use and card() find the widget of a row. A retry goes from the page to the fake recognizer,
 * which notes the level asked for and hands out a scripted operation; it stays running until the
 * test answers or the page cancels it. Some tests change the store directly, to check that the
 * page follows.
 */
#include "screens/history/HistoryCardList.h"
#include "screens/history/HistoryIconButton.h"
#include "screens/history/HistoryRecordingCard.h"
#include "screens/history/HistoryRetryRecognizer.h"
#include "screens/history/HistoryScreen.h"
#include "screens/history/HistoryTextPreview.h"

#include "history/RecordingRepository.h"
#include "history/support/HistoryStoreFixture.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "providers/LocalizationFixture.h"
#include "screens/history/ScriptedRecognition.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::candidateWith;
using testing::ScopedLanguage;
using testing::ScriptedRecognition;

class FakeRetryRecognizer : public HistoryRetryRecognizer {
public:
    bool isSpeechServiceAvailable() const override { return isAvailable; }
    // Ignores the recording and never refuses. The operations share one script, so an answer
    // resumes every run still waiting, cancelled ones included.
    std::optional<HistoryRetrySession::Operation> retryOperation(const Recording &, ContextLevel level) override
    {
        levels.append(level);
        return script.operation();
    }

    bool isAvailable = true;
    QList<ContextLevel> levels;
    ScriptedRecognition script;
};

class HistoryScreenTest : public testing::HistoryStoreFixture {
protected:
    void SetUp() override
    {
        open();
        // An application the test writes itself, so that the name on a card does not depend on
        // what is installed on the machine.
        QFile entry(m_apps.filePath(QStringLiteral("gedit.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=" +
                    QFile::encodeName(m_apps.filePath(QStringLiteral("editor.png"))) + "\n");
        entry.close();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::darkGreen);
        ASSERT_TRUE(icon.save(m_apps.filePath(QStringLiteral("editor.png"))));
    }

    HistoryScreen &screen()
    {
        // Built on first use, so a test can prepare rows and settings before the page reads them;
        // later calls return the same page.
        if (!m_screen) {
            m_screen = std::make_unique<HistoryScreen>(HistoryScreen::Dependencies{
                .store = *m_history,
                .recognizer = m_recognizer,
                .hotkeySettings = &m_hotkey,
                .applications = {.applicationFolders = [this] { return QStringList{m_apps.path()}; },
                                 .runningWindowClasses = [] { return QStringList(); },
                                 .localeName = QStringLiteral("en_US")},
                .confirm =
                    [this](HistoryConfirmation question) {
                        // Noted before it is answered, so refused questions count too. The answer
                        // is read at the time of asking, which lets a test change its mind between
                        // two requests.
                        m_questions.append(question);
                        return m_confirms;
                    }});
            // The height bounds how many cards fit, which the test with 2000 rows relies on.
            m_screen->resize(700, 900);
            m_screen->show();
            QCoreApplication::processEvents();
            // Application names come from a scan that may still be running. The wait lasts five
            // seconds at most and is skipped when the scan is over, as no later signal would then
            // end it early.
            QSignalSpy scanned(&m_screen->installedApps(), &InstalledAppScanner::appsChanged);
            if (m_screen->installedApps().isScanning())
                scanned.wait(5000);
        }
        return *m_screen;
    }

    // The duration decides the level a retry asks for, and the default application matches the
    // desktop entry written in SetUp.
    std::optional<QUuid> saveAt(const QString &text, double seconds, const QString &sourceApp = QStringLiteral("gedit"))
    {
        RecordingDraft draft = HistoryStoreFixture::draft(text);
        draft.durationSeconds = seconds;
        draft.sourceApp = sourceApp;
        return save(draft);
    }

    // Lets pending events run, then searches only the cards the list holds at that moment; a row
    // without a card gives null.
    HistoryRecordingCard *card(const QUuid &id)
    {
        screen();
        QCoreApplication::processEvents();
        for (HistoryRecordingCard *shown : screen().list()->cards()) {
            if (shown->recording().id == id)
                return shown;
        }
        return nullptr;
    }

    ScopedLanguage m_language{AppLanguage::en};
    QTemporaryDir m_apps;
    // Must come before m_hotkey, which is constructed from it.
    PreferenceStore m_hotkeyPreferences{m_dir.filePath(QStringLiteral("hotkey.json"))};
    RecordingHotkeyInteractionSettings m_hotkey{m_hotkeyPreferences};
    FakeRetryRecognizer m_recognizer;
    bool m_confirms = true;
    QList<HistoryConfirmation> m_questions;
    // Declared last and so destroyed first: the page was given the recognizer, the hotkey settings
    // and callbacks that use the other members.
    std::unique_ptr<HistoryScreen> m_screen;
};

TEST_F(HistoryScreenTest, AnEmptyHistoryRemindsOfTheHotkeyAndCannotBeCleared)
{
    m_hotkey.setMode(RecordingHotkeyInteractionMode::hold);
    EXPECT_TRUE(screen().showsEmptyState());
    EXPECT_FALSE(screen().clearAllButton()->isEnabled());
    EXPECT_EQ(screen().emptyHint()->text(), localizedString("history.hotkey_hint_hold"));
    // The page exists by now, so this checks that the hint follows a change and not only the mode
    // found when it was built.
    m_hotkey.setMode(RecordingHotkeyInteractionMode::toggle);
    EXPECT_EQ(screen().emptyHint()->text(), localizedString("history.hotkey_hint_toggle"));

    saveAt(QStringLiteral("first"), 2);
    EXPECT_FALSE(screen().showsEmptyState());
    EXPECT_TRUE(screen().clearAllButton()->isEnabled());
    // There is a row to clear, yet a re-recognition under way in the store blocks clearing.
    m_history->beginReRecognition();
    EXPECT_FALSE(screen().clearAllButton()->isEnabled());
    m_history->endReRecognition();
}

// A practice take of the first run is counted on Home but never kept here: with it alone, the
// empty page does not say that nothing was recorded, it says what Home counts that this page
// does not keep. Both languages; once a dictation is kept, the list shows it.
TEST_F(HistoryScreenTest, WithTakesCountedButNoneKeptTheEmptyPageSaysWhy)
{
    EXPECT_EQ(screen().emptyTitle()->text(), localizedString("history.no_recordings"));
    EXPECT_FALSE(screen().emptyNote()->isVisible());

    // As the practice counts a take: in the statistics, announced, without a row.
    m_history->dashboardStatsStore().recordEvent(m_clock.wallNow(), 57, 3.0);
    m_history->bumpDashboardStatsVersion();
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        m_language.set(language);
        // Announced again after the switch, so the page has had a change of statistics under the
        // new language before its texts are read.
        m_history->bumpDashboardStatsVersion();
        ASSERT_TRUE(screen().showsEmptyState());
        // A key without a text comes back as the key itself. Both sides of the comparisons below
        // would then be the same raw key and still agree.
        for (const char *key : {"history.no_recordings_kept", "history.counted_elsewhere"})
            EXPECT_NE(localizedString(QLatin1String(key)), QLatin1String(key)) << key << " shows raw";
        EXPECT_EQ(screen().emptyTitle()->text(), localizedString("history.no_recordings_kept"));
        // Should both keys hold the same words, the comparison above could not tell the two titles
        // apart.
        EXPECT_NE(screen().emptyTitle()->text(), localizedString("history.no_recordings"));
        EXPECT_TRUE(screen().emptyNote()->isVisible());
        EXPECT_EQ(screen().emptyNote()->text(), localizedString("history.counted_elsewhere"));
    }
    saveAt(QStringLiteral("first"), 2);
    EXPECT_FALSE(screen().showsEmptyState());
}

TEST_F(HistoryScreenTest, CardsShowWhatTheRowHoldsAndWhatCanBeDoneWithIt)
{
    const auto named = saveAt(QStringLiteral("plain words"), 3);
    // Three spaces instead of an empty name: whitespace alone must count as no application.
    const auto blankApp = saveAt(QStringLiteral("spaces app"), 3, QStringLiteral("   "));
    const auto emptyEdit = saveAt(QStringLiteral("edited away"), 3);
    m_history->updateEnhancedText(*emptyEdit, QStringLiteral("Rewritten."));
    // An edit down to nothing differs from no edit: it wins over both the rewritten and the
    // original text, so the card has no words to show or copy.
    m_history->updateUserEditedText(*emptyEdit, QString());
    const auto noAudio = saveAt(QStringLiteral("audio gone"), 3);
    // The file is removed without going through the store, so the row remains while its sound is
    // gone.
    QFile::remove(*row(*noAudio)->audioFilePath);
    m_history->fetchRecordings();

    HistoryRecordingCard *namedCard = card(*named);
    ASSERT_TRUE(namedCard);
    EXPECT_EQ(namedCard->applicationName(), QStringLiteral("Text Editor"));
    EXPECT_EQ(namedCard->preview()->text(), QStringLiteral("plain words"));
    EXPECT_TRUE(namedCard->statusLabel()->isHidden());
    EXPECT_TRUE(namedCard->retryButton()->isEnabled());

    EXPECT_EQ(card(*blankApp)->applicationName(), localizedString("history.unknown_app"));

    HistoryRecordingCard *editedCard = card(*emptyEdit);
    EXPECT_EQ(editedCard->preview()->label()->text(), localizedString("history.no_text"));
    EXPECT_FALSE(editedCard->copyButton()->isEnabled());

    HistoryRecordingCard *silentCard = card(*noAudio);
    EXPECT_EQ(silentCard->statusLabel()->text(), localizedString("history.audio_unavailable"));
    EXPECT_FALSE(silentCard->retryButton()->isEnabled());

    // Without a speech service the missing audio still says so; a card with audio says the
    // service is missing.
    m_recognizer.isAvailable = false;
    // Setting the flag notifies nobody; the signal is what makes the page look at the service
    // again.
    Q_EMIT m_recognizer.availabilityChanged();
    EXPECT_EQ(card(*noAudio)->statusLabel()->text(), localizedString("history.audio_unavailable"));
    EXPECT_EQ(card(*named)->statusLabel()->text(), localizedString("history.service_unavailable"));
    EXPECT_FALSE(card(*named)->retryButton()->isEnabled());

    // Copying needs no speech service, so it works on a card whose retry is disabled.
    card(*named)->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain words"));
    EXPECT_TRUE(card(*named)->isCopied());
    EXPECT_EQ(card(*named)->copyButton()->glyph(), HistoryPopoverGlyph::copied);
}

TEST_F(HistoryScreenTest, ALongTextShowsTwoLinesAndExpands)
{
    const auto shortRow = saveAt(QStringLiteral("fits"), 3);
    // Each of the 40 spaces becomes the five characters of "word ", so the text has 200
    // characters, more than two lines hold at this width.
    const auto longRow = saveAt(QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")), 3);
    HistoryTextPreview *shortPreview = card(*shortRow)->preview();
    HistoryTextPreview *longPreview = card(*longRow)->preview();
    EXPECT_FALSE(shortPreview->showsToggle());
    ASSERT_TRUE(longPreview->showsToggle());
    EXPECT_EQ(longPreview->toggle()->text(), localizedString("history.expand"));
    const int collapsed = card(*longRow)->height();
    longPreview->toggle()->click();
    // The new height is only in place once the layout has been processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(longPreview->toggle()->text(), localizedString("history.collapse"));
    EXPECT_GT(card(*longRow)->height(), collapsed);
}

TEST_F(HistoryScreenTest, ARetryRunsForOneCardAtATimeAndItsCandidateCanBeAdopted)
{
    // 15.0 and 45.0 are the lowest durations of shortTerm and longTerm, so the levels asked for
    // below also show whose duration was used.
    const auto shortTake = saveAt(QStringLiteral("short take"), 15.0);
    const auto longTake = saveAt(QStringLiteral("long take"), 45.0);
    card(*shortTake)->retryButton()->click();
    card(*longTake)->retryButton()->click(); // refused: one retry at a time
    // A single entry shows that the refused click never asked for an operation; otherwise longTerm
    // would stand here as well.
    EXPECT_EQ(m_recognizer.levels, QList<ContextLevel>{ContextLevel::shortTerm});
    EXPECT_TRUE(card(*shortTake)->isRetryRunningShown());
    EXPECT_FALSE(card(*shortTake)->deleteButton()->isEnabled());
    EXPECT_FALSE(card(*longTake)->retryButton()->isEnabled());
    EXPECT_TRUE(card(*longTake)->deleteButton()->isEnabled());

    m_recognizer.script.answerWith(candidateWith(QStringLiteral("better take")));
    // isVisibleTo asks about the button relative to its card, whether or not the card itself is on
    // screen.
    ASSERT_TRUE(card(*shortTake)->adoptButton()->isVisibleTo(card(*shortTake)));
    EXPECT_EQ(card(*shortTake)->candidateText()->text(), QStringLiteral("better take"));
    EXPECT_FALSE(card(*longTake)->retryButton()->isEnabled()); // a candidate waits
    card(*shortTake)->adoptButton()->click();
    // Row and card are checked separately: the adoption has to reach the store, and the card has
    // to show the new text.
    EXPECT_EQ(row(*shortTake)->originalText, QStringLiteral("better take"));
    EXPECT_EQ(card(*shortTake)->preview()->text(), QStringLiteral("better take"));
    // The adoption has freed the session, which is what lets the other card start its retry next.
    EXPECT_FALSE(screen().retry().recordingID());

    // A failed run says so under its card.
    card(*longTake)->retryButton()->click();
    EXPECT_EQ(m_recognizer.levels.last(), ContextLevel::longTerm);
    m_recognizer.script.answerWith(std::nullopt);
    EXPECT_EQ(card(*longTake)->retryErrorLabel()->text(), localizedString("history.retry_failed"));
}

TEST_F(HistoryScreenTest, DeletingClearingLosingTheRowAndLeavingCancelTheRetry)
{
    const auto target = saveAt(QStringLiteral("target"), 3);
    const auto other = saveAt(QStringLiteral("other"), 3);
    // Returns the flag of the run just started. The script overwrites lastCancellation at every
    // start, so the test keeps its own pointer.
    const auto startRetry = [&](const QUuid &id) {
        screen().retryRecording(*row(id));
        EXPECT_TRUE(screen().retry().isRunning());
        return m_recognizer.script.lastCancellation;
    };

    // Refusing the question deletes nothing; deleting another row leaves the retry running.
    auto running = startRetry(*target);
    m_confirms = false;
    // Asked of the page directly, since the delete button of a card under retry is disabled.
    screen().requestDelete(*row(*target));
    EXPECT_TRUE(row(*target));
    m_confirms = true;
    screen().requestDelete(*row(*other));
    EXPECT_FALSE(row(*other));
    EXPECT_FALSE(running->isCancelled());
    screen().requestDelete(*row(*target));
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(screen().retry().recordingID());
    // One question for each request: the refused one, the other row and the target.
    EXPECT_EQ(m_questions.size(), 3);

    // The row leaving the list some other way (retention, another window) stops it too.
    const auto pruned = saveAt(QStringLiteral("pruned"), 3);
    running = startRetry(*pruned);
    // Goes straight to the store without a question, so the page has only the store's change to go
    // by.
    m_history->deleteRecording(*pruned);
    EXPECT_TRUE(running->isCancelled());

    const auto kept = saveAt(QStringLiteral("kept"), 3);
    running = startRetry(*kept);
    screen().requestClearAll();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(m_history->recordings().isEmpty());
    EXPECT_TRUE(screen().showsEmptyState());

    const auto last = saveAt(QStringLiteral("last"), 3);
    running = startRetry(*last);
    // Hiding the page counts as leaving it. The cancelled runs of this test are never answered by
    // it; the script releases them when the recognizer is destroyed, after the page.
    screen().hide();
    EXPECT_TRUE(running->isCancelled());
}

TEST_F(HistoryScreenTest, OnlyTheRowsInViewHaveCards)
{
    // Inserts below the store, which learns of the rows from the single fetch after the loop.
    RecordingRepository repository(m_persistence->container());
    const QDateTime start = m_clock.wallNow();
    for (int i = 0; i < 2000; ++i) {
        Recording recording;
        recording.id = QUuid::createUuid();
        // One second apart, so with the newest first, row 1999 is at the top and row 0 at the
        // bottom.
        recording.createdAt = start.addSecs(i);
        recording.originalText = QStringLiteral("row %1").arg(i);
        recording.sourceApp = QStringLiteral("gedit");
        ASSERT_FALSE(repository.insert(recording));
    }
    m_history->fetchRecordings();
    HistoryCardList *list = screen().list();
    EXPECT_LT(list->cards().size(), 12);
    EXPECT_EQ(list->cards().first()->recording().originalText, QStringLiteral("row 1999"));
    // The height must count all rows, not just those with cards: the spacing of 2000 rows alone
    // gives this lower bound.
    EXPECT_GT(list->contentHeight(), 2000 * HistoryCardList::kSpacing);

    // Jumps to the end in one step, so the last rows get their cards without the rows between
    // having been shown.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_LT(list->cards().size(), 12);
    EXPECT_EQ(list->cards().last()->recording().originalText, QStringLiteral("row 0"));
    // The last card ends at the bottom of the view.
    EXPECT_EQ(list->cards().last()->geometry().bottom() + 1, list->viewport()->height());
}

} // namespace
} // namespace talvenor
