// Text results reaching the result panel: when they are shown, in which order, and what the
// panel's close and copy actions do, over the fake insertion platform and a real history store.
#include "core/LanguageManager.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "history/support/HistoryStoreFixture.h"
#include "insertion/DeliveryFixture.h"
#include "session/FakeResultPanel.h"
#include "session/ScriptedInserter.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "session/SessionFakes.h"
#include "support/TestEnvironment.h"

#include <QtTest/QTest>

namespace talvenor {
namespace {

using testing::FakeResultPanel;

// Joins a Dictation and its presenters to a fake capture, processor, capsule and panel; the
// history store and the insertion side come from the two base fixtures. A test hands results to
// the presenter, presses the panel's buttons through m_panel.actions and reads back m_shown,
// m_panel and m_capsule. There are two manual clocks: m_dictationClock serves the recording side,
// and DeliveryFixture::m_clock is the one to advance for the insertion side.
class TextResultPresentationTest : public testing::HistoryStoreFixture, public testing::DeliveryFixture {
protected:
    void SetUp() override
    {
        // Comes first because the write-back dependencies below dereference m_history.
        open();
        // The localized callback looks at m_language on each call, so a test can install string
        // tables after SetUp. While m_language is null the panel's messages are the bare keys,
        // which most tests compare against.
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(talvenor::testing::TestPresenters::Views{
            .capsule = m_capsule,
            .clock = m_dictationClock,
            .capture = m_capture,
            .resultPanel = TextResultWriteBack::Dependencies{
                .delivery = m_delivery, .history = *m_history, .generateSnapshot = [] {}},
            .localized = [this](const QString &key) { return m_language ? m_language->localizedString(key) : key; }});
        m_preview.follow(m_presenters->results);
        m_panel.follow(m_presenters->results);
        Dictation::Dependencies dependencies{m_capture, m_dictationClock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        // Permissions read as granted and the target is built from an empty Capture, so starting a
        // take depends on neither.
        dependencies.refreshRequiredPermissions = [] { return true; };
        dependencies.captureTarget = [] { return std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}); };
        dependencies.preparation = &m_preparation;
        dependencies.liveInserter = &m_inserter;
        m_capture.clock = &m_dictationClock;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        m_presenter = &m_presenters->results;
        QObject::connect(m_presenter, &ResultPresenter::textResultShown,
                         [this](const QString &text) { m_shown.append(text); });
    }

    RecordingTextResult result(const QString &text, std::optional<QUuid> row = std::nullopt, bool uncertain = false)
    {
        // The fields go by position: id, text, target, history row, whether the text replaces one
        // already written, and whether its insertion is uncertain. Every call draws a new id, so
        // two results with equal text are still different results; a test that wants a duplicate
        // must pass the same object twice.
        return RecordingTextResult{QUuid::createUuid(), text, nullptr, row, false, uncertain};
    }

    // A take queued and held by the processing, so the queue is busy.
    void holdATake()
    {
        // The order matters: finishStart completes the start that startRecording asked for,
        // samples are captured only once the controller has its recorder, and the stop comes after
        // they were delivered. The last wait asks for exactly one processor session, not for one
        // more than before.
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000));
        m_capture.capture(1.0, 0.2f);
        QCoreApplication::processEvents();
        m_dictation->controller().stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000));
    }

    // `shown` arrives to be reviewed, as a take's review result does.
    void review(const RecordingTextResult &shown)
    {
        m_presenter->presentOutcome(DictationRunOutcome::of(DictationRunOutcome::Kind::reviewResult, shown));
    }

    // `results` arrive to be reviewed while a take is processed, so they wait together; the
    // panel shows the first once the take is done.
    void reviewWhileATakeRuns(const std::vector<RecordingTextResult> &results)
    {
        // A fatal assertion in a helper only returns from that helper. The wrapper stops the
        // caller too, which is why tests wrap their calls to these helpers.
        ASSERT_NO_FATAL_FAILURE(holdATake());
        for (const RecordingTextResult &waiting : results)
            review(waiting);
        // Nothing may have opened yet; otherwise the order seen later would be the order of
        // arrival and not that of the waiting queue.
        ASSERT_TRUE(m_shown.isEmpty());
        m_processor.finish();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_shown.isEmpty(); }, 5000));
    }

    // The panel shows what the presenter gave it, after the insertion side had its turns.
    void waitForThePanel()
    {
        // Gives up after 2000 steps of 5 ms, which is 10 s of manual time, without failing by
        // itself; the caller's expectations then report the missing panel. It returns at once if
        // calls already holds something, so clear m_panel.calls before the result is presented.
        for (int step = 0; step < 2000 && m_panel.calls.isEmpty(); ++step) {
            QCoreApplication::processEvents();
            DeliveryFixture::m_clock.advance(std::chrono::milliseconds(5));
        }
    }

    const AppState &appState() const { return m_dictation->controller().state(); }

    testing::ManualClock m_dictationClock;
    testing::FakeCaptureSource m_capture;
    testing::FakeCapturePreparation m_preparation;
    testing::ScriptedInserter m_inserter{m_dictationClock};
    testing::FakeRecoveryPreview m_preview;
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    FakeResultPanel m_panel;
    // Holds references to the fakes above and is used by the Dictation below. Members are
    // destroyed in reverse order, so the dictation goes first, then the presenters, then the
    // fakes.
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    // Not owned: points into m_presenters and is set in SetUp.
    ResultPresenter *m_presenter = nullptr;
    // One entry for each textResultShown signal, so a result that is opened again appears again.
    QStringList m_shown;
    // The program's string tables, when a test reads the panel's texts in a language.
    std::unique_ptr<LanguageManager> m_language;
};

TEST_F(TextResultPresentationTest, ResultsOpenOneAfterAnotherOldestFirstAndNoneIsLost)
{
    const RecordingTextResult first = result(QStringLiteral("first take"));
    const RecordingTextResult second = result(QStringLiteral("second take"));
    ASSERT_NO_FATAL_FAILURE(reviewWhileATakeRuns({first, second, first})); // once per id

    EXPECT_EQ(m_shown, QStringList{"first take"});
    EXPECT_EQ(m_panel.text, QStringLiteral("first take"));
    EXPECT_EQ(m_panel.calls, QStringList{"show(activating)"});
    EXPECT_FALSE(m_panel.message) << "nothing tried to write a text without a target";
    EXPECT_EQ(m_panel.action, TextResultAction::copyOnly) << "no target to write back into";
    EXPECT_FALSE(m_panel.targetAppName);
    EXPECT_EQ(m_capsule.look, testing::FakeCapsule::Look::none);
    // Asking for the next result while one is active announces the active one again instead of
    // moving on.
    m_presenter->presentNextTextResult();
    EXPECT_EQ(m_shown, (QStringList{"first take", "first take"})) << "the shown result stays until it is closed";

    m_panel.actions.close();
    EXPECT_EQ(m_shown.last(), QStringLiteral("second take")) << "closing opens the next at once";
    EXPECT_EQ(m_presenter->textResults().active->text, QStringLiteral("second take"));
    m_panel.actions.close();
    EXPECT_FALSE(m_presenter->textResults().active);
    // Three announcements: the first result, the same one again through the explicit request, and
    // the second. Had the repeated id been queued as well, closing the second would have opened a
    // fourth.
    EXPECT_EQ(m_shown.size(), 3);
}

TEST_F(TextResultPresentationTest, NothingIsShownWhileATakeIsBusyOrTheUserIsToOpenThem)
{
    ASSERT_NO_FATAL_FAILURE(holdATake());
    review(result(QStringLiteral("waiting")));
    // The take is never finished here, so even a direct request must leave the result waiting.
    m_presenter->presentNextTextResult();
    EXPECT_TRUE(m_shown.isEmpty());
    EXPECT_TRUE(m_capsule.pendingResults.empty()) << "not even the count";
}

TEST_F(TextResultPresentationTest, AResultTheUserIsToOpenIsCountedUntilTheCapsuleIsTapped)
{
    review(result(QStringLiteral("one")));
    ASSERT_EQ(m_shown.size(), 1);
    // The panel gave way to a new recording: the shown result waits with the next one.
    m_presenter->giveWayToRecording();
    review(result(QStringLiteral("two")));
    // One notice that counts two: the active result that was put aside and the one that arrived
    // after it. The second was not shown, so m_shown still has its single entry.
    ASSERT_EQ(m_capsule.pendingResults.size(), 1u);
    EXPECT_EQ(m_capsule.pendingResults[0].count, 2);
    EXPECT_EQ(m_shown.size(), 1);

    // The notice carries the callback that a tap on the capsule runs.
    m_capsule.pendingResults[0].open();
    EXPECT_EQ(m_shown, (QStringList{"one", "one"})) << "the active result opens again first";
    EXPECT_FALSE(m_presenter->textResults().requiresUserOpen);
}

TEST_F(TextResultPresentationTest, CopyKeepsAnEditedTextInHistoryOnlyWhenItChangedSomething)
{
    // A stored value of nullopt means that the row's userEditedText must stay unset. An emptied
    // text is treated like an unchanged one: copying it does not wipe what history holds.
    struct Case {
        const char *name;
        QString copied;
        std::optional<QString> stored;
    };
    for (const Case &c : {Case{"edited", QStringLiteral("dictated, then edited"), QStringLiteral("dictated, then edited")},
                          Case{"unchanged", QStringLiteral("dictated"), std::nullopt},
                          Case{"emptied", QString(), std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // A new row for each case, so an edit kept by one cannot satisfy the next.
        const std::optional<QUuid> row = save(draft(QStringLiteral("dictated")));
        ASSERT_TRUE(row);
        const RecordingTextResult shown = result(QStringLiteral("dictated"), row);
        review(shown);
        // Waits behind the first result, so that the close which follows a copy has something to
        // open.
        review(result(QStringLiteral("next")));
        m_panel.actions.copy(c.copied);
        EXPECT_EQ(this->row(*row)->userEditedText, c.stored);
        EXPECT_EQ(m_panel.text, QStringLiteral("next")) << "copying closes and opens the next";
        // Closes the waiting result, so the next case starts with an empty panel.
        m_panel.actions.close();
    }
}

TEST_F(TextResultPresentationTest, AnUncertainResultSaysSo)
{
    review(result(QStringLiteral("maybe written"), std::nullopt, true));
    EXPECT_EQ(m_panel.message, QStringLiteral("insertion.uncertain"));
}

// Each reason the panel gives for a text it shows instead of the field holding it is true of that
// result, and a whole sentence, in English and in Chinese: a terminal takes typing but shows no
// field, a closed application holds nothing to check, and a field that took the keys as other
// characters is said to.
TEST_F(TextResultPresentationTest, EachReasonThePanelGivesIsTrueOfItsResultInBothLanguages)
{
    using Outcome = TextInsertionTarget::CaptureOutcome;
    // arrange is a function and not a ready result because each target must be captured in its own
    // turn, after the loop has reset the field and the running application.
    struct Case {
        const char *name;
        std::function<RecordingTextResult(TextResultPresentationTest &)> arrange;
        QString key;
    };
    // A target whose capture ended as `outcome`, without a field.
    const auto withoutField = [](TextResultPresentationTest &t, Outcome outcome) {
        // Starts from an ordinary capture, so the target still knows its application, then removes
        // the element and overwrites the outcome. The result carries the same outcome as the
        // target.
        const TextInsertionService::TargetPtr target = t.capture();
        target->element.reset();
        target->captureOutcome = outcome;
        if (outcome == Outcome::noAccessibilityTree)
            target->cancel();
        RecordingTextResult shown{QUuid::createUuid(), QStringLiteral("dictated"), target, std::nullopt};
        shown.hadNoFieldToWrite = true;
        shown.captureOutcome = outcome;
        return shown;
    };
    // A target whose live keys "abc" came out otherwise, the field then changed by the user or not.
    const auto typedDifferently = [](TextResultPresentationTest &t, bool userTypedSince) {
        // The fake field takes "abc" faithfully, so the mismatch is set by hand. "hello world" has
        // 11 characters, which puts the three typed ones at TextRange{11, 3}. With userTypedSince
        // the field ends in "abcd", the earlier text can no longer be selected, and the panel must
        // give the other reason.
        const TextInsertionService::TargetPtr target = t.captureLive();
        EXPECT_EQ(t.insert(QStringLiteral("abc"), target, false, true), InsertionResult::verified);
        target->fieldMismatch = TextInsertionTarget::FieldMismatch{TextRange{11, 3}};
        if (userTypedSince)
            t.m_field->m_value = QStringLiteral("hello worldabcd");
        RecordingTextResult shown{QUuid::createUuid(), QStringLiteral("a.c"), target, std::nullopt, true};
        shown.fieldDiffers = true;
        return shown;
    };
    const std::vector<Case> cases{
        {"a terminal", [&](auto &t) { return withoutField(t, Outcome::noAccessibilityTree); },
         "insertion.no_accessible_field"},
        {"a window its program never named", [&](auto &t) { return withoutField(t, Outcome::windowNotShown); },
         "insertion.window_not_shown"},
        {"the focus gone elsewhere", [&](auto &t) { return withoutField(t, Outcome::focusMoved); },
         "insertion.focus_moved"},
        {"no field that takes text", [&](auto &t) { return withoutField(t, Outcome::noTextField); },
         "insertion.no_field"},
        {"no other application in front",
         [](auto &) {
             // No target and no capture outcome: the missing target alone has to lead to the
             // message.
             RecordingTextResult shown{QUuid::createUuid(), QStringLiteral("dictated"), nullptr, std::nullopt};
             shown.hadNoFieldToWrite = true;
             return shown;
         },
         "insertion.no_target"},
        {"a closed application",
         [](TextResultPresentationTest &t) {
             const TextInsertionService::TargetPtr target = t.capture();
             // The application disappears after the capture. The result is uncertain as well, yet
             // the closed application is the reason expected, not the general insertion.uncertain.
             t.m_backend.m_running.erase(kPid);
             return RecordingTextResult{QUuid::createUuid(), QStringLiteral("dictated"), target, std::nullopt, false, true};
         },
         "insertion.application_closed"},
        {"other characters, selected", [&](auto &t) { return typedDifferently(t, false); },
         "insertion.field_differs_selected"},
        {"other characters, the field changed since", [&](auto &t) { return typedDifferently(t, true); },
         "insertion.field_differs"},
    };
    for (const auto &[language, fullStop] :
         {std::pair{AppLanguage::en, QStringLiteral(".")}, std::pair{AppLanguage::zhHans, QStringLiteral("。")}}) {
        SCOPED_TRACE(appLanguage::rawValue(language).toStdString());
        PreferenceStore preferences(m_dir.filePath(QStringLiteral("language.json")));
        // Reads the string tables in the source tree's resources, so a sentence missing from
        // either language fails here.
        m_language = std::make_unique<LanguageManager>(
            preferences, Bundle({QDir(testing::sourceDir()).filePath(QStringLiteral("resources"))}),
            [] { return QStringList{QStringLiteral("en")}; });
        m_language->setLanguage(language);
        QSet<QString> said;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Undoes what the previous case did to the field and to the running applications, with
            // the caret back at the end, position 11. Clearing the calls makes waitForThePanel
            // wait for this case's panel.
            m_field->m_value = QStringLiteral("hello world");
            m_field->m_selection = TextRange{11, 0};
            m_backend.m_running[kPid] = m_application;
            m_panel.calls.clear();
            review(c.arrange(*this));
            waitForThePanel();
            const QString expected = m_language->localizedString(c.key);
            // An unknown key comes back as itself. Without this check a missing entry would pass
            // the next one, since the panel would show the same bare key.
            EXPECT_NE(expected, c.key) << "missing from the string table";
            EXPECT_EQ(m_panel.message, expected);
            EXPECT_TRUE(expected.endsWith(fullStop)) << expected.toStdString();
            said.insert(expected);
            m_panel.actions.close();
        }
        // The set drops equal sentences, so its size falls below the number of cases as soon as
        // two reasons share one.
        EXPECT_EQ(said.size(), qsizetype(cases.size())) << "every reason reads differently";
        // Released while the preference store it was built on still exists; until the next
        // language is installed, the texts are bare keys again.
        m_language.reset();
    }
    m_backend.m_running[kPid] = m_application;
}

TEST_F(TextResultPresentationTest, TheAppStateShowsAResultWhileThePanelHoldsOneAndIdleOnceNoneIsLeft)
{
    review(result(QStringLiteral("first")));
    review(result(QStringLiteral("second")));
    EXPECT_EQ(appState(), AppState::showingResult(QStringLiteral("first")));
    m_panel.actions.close();
    EXPECT_EQ(appState(), AppState::showingResult(QStringLiteral("second")));
    // Copying the last result closes it just as the close action does, and with nothing left the
    // state returns to idle.
    m_panel.actions.copy(QStringLiteral("second"));
    EXPECT_EQ(appState(), AppState::idle());

    // Results only counted on the capsule leave the state idle.
    m_dictation->controller().presentNextTextResult();
    review(result(QStringLiteral("third")));
    ASSERT_EQ(appState(), AppState::showingResult(QStringLiteral("third")));
    // The third result stays active but its panel is gone. The request that follows only puts a
    // count on the capsule, so the state must not claim that a result is showing.
    m_presenter->giveWayToRecording();
    m_presenter->presentNextTextResult();
    ASSERT_EQ(m_capsule.pendingResults.size(), 1u);
    EXPECT_EQ(appState(), AppState::idle());
}

// A recording started while a result is open: the panel goes, the result keeps the user's edits
// and waits on the capsule until the take is done and the user taps it.
TEST_F(TextResultPresentationTest, ANewRecordingPutsTheOpenResultAsideWithItsEdits)
{
    review(result(QStringLiteral("dictated")));
    // Typed into the open panel without copying or closing, so the text exists nowhere but in the
    // panel when the recording begins.
    m_panel.edit(QStringLiteral("dictated, then edited"));

    ASSERT_NO_FATAL_FAILURE(holdATake());
    EXPECT_EQ(m_panel.calls.count(QStringLiteral("dismiss")), 1);
    EXPECT_FALSE(m_presenter->look().isShown());
    EXPECT_TRUE(m_presenter->textResults().requiresUserOpen);
    // Put aside, not closed: the result is still the active one and has taken over the edited text
    // before the panel went.
    ASSERT_TRUE(m_presenter->textResults().active);
    EXPECT_EQ(m_presenter->textResults().active->text, QStringLiteral("dictated, then edited"));
    EXPECT_EQ(appState().kind, AppState::Kind::transcribing);

    m_processor.finish();
    // The count appears only after the take is done. The panel must not open in its place, so
    // m_shown keeps the one entry from the first opening.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_capsule.pendingResults.empty(); }, 5000));
    EXPECT_EQ(m_capsule.pendingResults.back().count, 1);
    EXPECT_EQ(m_shown.size(), 1) << "the panel stays closed until the user opens the result";
    EXPECT_EQ(appState(), AppState::idle());

    m_capsule.pendingResults.back().open();
    EXPECT_EQ(m_shown.last(), QStringLiteral("dictated, then edited"));
    EXPECT_EQ(appState(), AppState::showingResult(QStringLiteral("dictated, then edited")));
}

TEST_F(TextResultPresentationTest, AStoredRecordingOpensWithTheTextTheUserLastSaw)
{
    struct Case {
        const char *name;
        std::optional<QString> edited, enhanced, original;
        QString shown;
    };
    const QString mine = QStringLiteral("mine"), polished = QStringLiteral("polished"), raw = QStringLiteral("raw");
    // Each case removes the text that won the one before: the user's edit comes before the
    // enhanced text, that before the raw transcript, and a row with none of them opens empty.
    for (const Case &c : {Case{"edited", mine, polished, raw, mine}, Case{"enhanced", std::nullopt, polished, raw, polished},
                          Case{"transcribed", std::nullopt, std::nullopt, raw, raw},
                          Case{"no text", std::nullopt, std::nullopt, std::nullopt, QString()}}) {
        SCOPED_TRACE(c.name);
        // Never saved to the store: the presenter works from the row it is handed. A stored
        // recording has no target, hence copyOnly below.
        Recording row;
        row.id = QUuid::createUuid();
        row.userEditedText = c.edited;
        row.enhancedText = c.enhanced;
        row.originalText = c.original;
        m_presenter->presentHistoryRecording(row);
        // m_shown and the panel's calls pile up over the cases, so only the last entry belongs to
        // this one.
        EXPECT_EQ(m_shown.last(), c.shown);
        EXPECT_EQ(m_presenter->textResults().active->historyRecordingID, row.id);
        EXPECT_EQ(m_panel.calls.last(), "show(activating)");
        EXPECT_EQ(m_panel.action, TextResultAction::copyOnly);
        m_panel.actions.close();
    }
}

TEST_F(TextResultPresentationTest, AnEditedStoredRecordingReachesItsHistoryRow)
{
    const std::optional<QUuid> id = save(draft(QStringLiteral("as dictated")));
    ASSERT_TRUE(id);
    // The row is read from the store anew for each presentation, so the one presented further down
    // already holds the correction.
    m_presenter->presentHistoryRecording(*row(*id));
    ASSERT_EQ(m_shown, QStringList{"as dictated"});
    m_panel.actions.copy(QStringLiteral("as corrected"));
    EXPECT_EQ(row(*id)->userEditedText, QStringLiteral("as corrected"));
    EXPECT_EQ(row(*id)->preferredText(), QStringLiteral("as corrected"));
    EXPECT_EQ(appState(), AppState::idle());

    // While the user is to open results (one was put aside for a new recording), the row waits
    // its turn on the capsule like any other.
    review(result(QStringLiteral("put aside")));
    m_presenter->giveWayToRecording();
    m_presenter->presentHistoryRecording(*row(*id));
    // The two entries are "as dictated" and "put aside"; the stored row adds none while it waits,
    // but it does count as the second result on the capsule.
    EXPECT_EQ(m_shown.size(), 2);
    ASSERT_EQ(m_capsule.pendingResults.size(), 1u);
    EXPECT_EQ(m_capsule.pendingResults[0].count, 2);
    m_capsule.pendingResults[0].open();
    EXPECT_EQ(m_shown.last(), QStringLiteral("put aside"));
    // Closing the active result opens the stored row behind it, with the corrected text and not
    // the dictated one.
    m_panel.actions.close();
    EXPECT_EQ(m_shown.last(), QStringLiteral("as corrected"));
}

TEST_F(TextResultPresentationTest, NothingIsShownWhileTheTargetOrThePanelIsBusy)
{
    // hold brings about one reason for waiting. release must end it and close every result left
    // over, because the cases share one presenter.
    struct Case {
        const char *name;
        std::function<void()> hold;
        // Lets go, and opens and closes what waited.
        std::function<void()> release;
    };
    for (const Case &c :
         {Case{"a reply holds the target",
               [this] { m_presenter->presentReply(std::nullopt, std::nullopt, TextResultAction::copyOnly); },
               [this] {
                   // A reply has its own set of actions. Once it is closed, the explicit request
                   // opens the waiting result, and one close empties the panel.
                   m_panel.replyActions.close();
                   m_presenter->presentNextTextResult();
                   m_panel.actions.close();
               }},
          Case{"the user is to open results",
               [this] {
                   review(result(QStringLiteral("put aside")));
                   m_presenter->giveWayToRecording();
               },
               [this] {
                   // Two closes for two results: opening shows "put aside", the first close brings
                   // up "waiting" and the second leaves nothing.
                   m_presenter->openPendingResults();
                   m_panel.actions.close();
                   m_panel.actions.close();
               }}}) {
        SCOPED_TRACE(c.name);
        c.hold();
        // Taken after hold, which may itself have shown or counted a result; only what comes later
        // is under test.
        const qsizetype shown = m_shown.size();
        const std::size_t counted = m_capsule.pendingResults.size();
        // The capsule's completed feedback has its time first; its end asks again.
        testing::ScriptedRun delivered;
        m_capsule.presenter().presentRun(delivered.run);
        delivered.run.conclude(DictationRunOutcome::of(DictationRunOutcome::Kind::delivered, {}));
        review(result(QStringLiteral("waiting")));
        m_presenter->presentNextTextResult();
        EXPECT_EQ(m_shown.size(), shown);
        EXPECT_EQ(m_capsule.pendingResults.size(), counted);
        m_capsule.endTransientLook();
        c.release();
        // Checks that release emptied both the panel and the queue; a leftover would distort the
        // counts of the next case.
        ASSERT_FALSE(m_presenter->textResults().active);
        ASSERT_TRUE(m_presenter->textResults().pending.pending.empty());
    }

    // A write-back in flight: a result arriving meanwhile is neither shown nor counted.
    review({QUuid::createUuid(), QStringLiteral("written"), capture(), std::nullopt, false, false});
    ASSERT_EQ(m_panel.action, TextResultAction::writeback);
    const qsizetype shown = m_shown.size();
    const std::size_t counted = m_capsule.pendingResults.size();
    std::optional<std::pair<qsizetype, std::size_t>> duringTheWrite;
    // Passes each chunk on to the focused field, as typing would. On the first chunk it also lets
    // a new result arrive and notes the counts at that moment; they must be taken here, because
    // the waiting result may open once the write is over.
    m_backend.afterChunk = [&](QStringView chunk) {
        typeIntoFocus(chunk.toString());
        if (duringTheWrite)
            return;
        review(result(QStringLiteral("waiting")));
        duringTheWrite = {m_shown.size(), m_capsule.pendingResults.size()};
    };
    m_panel.actions.apply(QStringLiteral("written"));
    // Applying goes on over several turns of the event loop and the manual clock, so both are
    // moved until isApplying falls, for at most 2000 steps or 10 s of manual time.
    for (int step = 0; step < 2000 && m_presenter->textResults().isApplying; ++step) {
        QCoreApplication::processEvents();
        DeliveryFixture::m_clock.advance(std::chrono::milliseconds(5));
    }
    // Fails if the write never reached a chunk, in which case there would be nothing to compare.
    ASSERT_TRUE(duringTheWrite);
    EXPECT_EQ(duringTheWrite->first, shown);
    EXPECT_EQ(duringTheWrite->second, counted);
}

// A result written into its target once already: its earlier text is selected again, so that
// applying writes over it, and the panel leaves the focus in the target; when that selection
// cannot be made the text can only be copied.
TEST_F(TextResultPresentationTest, AReplacingResultOpensOverTheEarlierTextSelectedInItsTarget)
{
    // shown is the panel call expected: "show" leaves the focus in the target, where the earlier
    // text is selected, and "show(activating)" takes the keyboard because there is no selection to
    // keep.
    struct Case {
        const char *name;
        bool userTypedSince;
        bool uncertain;
        QString shown;
        std::optional<QString> message;
        TextResultAction action;
    };
    const QImage icon(16, 16, QImage::Format_ARGB32);
    // Set before the captures below, so that each target carries the icon the panel is to show.
    m_backend.m_observation->appIcon = icon;
    for (const Case &c : {Case{"selected", false, false, "show", QStringLiteral("insertion.selection_ready"), TextResultAction::writeback},
                          Case{"not selectable", true, false, "show(activating)", std::nullopt, TextResultAction::copyOnly},
                          Case{"not selectable, uncertain", true, true, "show(activating)",
                               QStringLiteral("insertion.uncertain"), TextResultAction::copyOnly}}) {
        SCOPED_TRACE(c.name);
        m_field->m_value = QStringLiteral("hello world");
        m_field->m_selection = TextRange{11, 0};
        // A real insertion comes first, so the target knows which text is its own. The field then
        // reads "hello worldabc" with the caret at 14.
        const TextInsertionService::TargetPtr target = captureLive();
        ASSERT_EQ(insert(QStringLiteral("abc"), target, false, true), InsertionResult::verified);
        // A character added directly behind the earlier text is enough to keep it from being
        // selected again.
        if (c.userTypedSince)
            m_field->m_value = QStringLiteral("hello worldabcd");
        m_panel.calls.clear();

        review({QUuid::createUuid(), QStringLiteral("abd"), target, std::nullopt, true, c.uncertain});
        waitForThePanel();
        EXPECT_EQ(m_panel.calls, QStringList{c.shown});
        // The three messages differ: a ready selection is announced, a failed one is silent, and a
        // failed one on an uncertain result mentions the uncertainty.
        EXPECT_EQ(m_panel.message, c.message);
        EXPECT_EQ(m_panel.action, c.action);
        EXPECT_EQ(m_panel.selectionReady, c.action == TextResultAction::writeback);
        EXPECT_EQ(m_panel.targetAppName, QStringLiteral("qt_text_app"));
        ASSERT_TRUE(m_panel.targetAppIcon);
        EXPECT_EQ(m_panel.targetAppIcon->size(), icon.size());
        if (c.action == TextResultAction::writeback) {
            // Exactly the "abc" written earlier: it starts after the 11 characters of "hello
            // world" and is 3 long.
            EXPECT_EQ(m_field->m_selection, (TextRange{11, 3}));
        }
        m_panel.actions.close();
    }
}

// "Click to edit" on the completed capsule: the delivered text opens editable with the keyboard,
// nothing of the field is selected meanwhile, and applying the edited text returns to the field and
// writes it over the program's own text there.
TEST_F(TextResultPresentationTest, ADeliveredTextOpenedToEditIsWrittenOverItsOwnTextWhenApplied)
{
    m_field->m_value = QStringLiteral("hello world");
    m_field->m_selection = TextRange{11, 0};
    const TextInsertionService::TargetPtr target = captureLive();
    ASSERT_EQ(insert(QStringLiteral("abc"), target, false, true), InsertionResult::verified);
    // Drops any calls made so far, so the list checked below holds only the opening for editing.
    m_panel.calls.clear();

    m_presenter->presentOutcome(DictationRunOutcome::of(
        DictationRunOutcome::Kind::delivered, {QUuid::createUuid(), QStringLiteral("abc"), target, std::nullopt, true, false}));
    // The delivered outcome does not open the panel by itself; this call stands for the click on
    // the capsule.
    m_presenter->openCompleted();
    waitForThePanel();
    EXPECT_EQ(m_panel.calls, QStringList{"show(activating)"});
    EXPECT_FALSE(m_panel.selectionReady);
    EXPECT_EQ(m_panel.message, std::nullopt);
    EXPECT_EQ(m_panel.action, TextResultAction::writeback);
    // The caret is where the insertion left it, 11 + 3 = 14. Unlike a replacing result under
    // review, this one offers to write back without selecting its earlier text first.
    EXPECT_EQ(m_field->m_selection, (TextRange{14, 0})) << "nothing of the user's field is selected";

    // The new text must take the place of "abc". Had it been written at the caret instead, the
    // field would read "hello worldabcabd, edited" and the loop below would run out its 2000
    // steps.
    m_panel.actions.apply(QStringLiteral("abd, edited"));
    for (int step = 0; step < 2000 && m_field->m_value != QStringLiteral("hello worldabd, edited"); ++step) {
        QCoreApplication::processEvents();
        DeliveryFixture::m_clock.advance(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(m_field->m_value, QStringLiteral("hello worldabd, edited"));
    // The panel took the keyboard when it opened, so it has to hide for the focus to return to the
    // field.
    EXPECT_TRUE(m_panel.calls.contains(QStringLiteral("hide"))) << m_panel.calls.join(' ').toStdString();
}

} // namespace
} // namespace talvenor
