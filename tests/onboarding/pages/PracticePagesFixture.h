/*
 * Sets up the engine and the stores that page tests share, with the services around them replaced
 * by members the test sets or reads. The engine asks for the route flags and `config` through
 * callbacks, passes recorded takes into `takes` and notes setup requests in `setupRequests`.
 * startTake(), stopTake() and takeWithResult() walk a take through its phases and assert them on
 * the way. Pages built as locals in a test body are gone before these members are destroyed.
 */
#pragma once

#include "PracticeCaptureDouble.h"

#include "core/LanguageManager.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "prompts/PromptStore.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "transports/RealtimeRecognition.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor::testing {

// Queued events run only inside this loop, so an engine step that is queued needs it; a condition
// that already holds returns without running any.
template<typename Condition>
bool eventuallyOnPage(Condition condition)
{
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// The real practice engine with a scripted microphone and processing; the real prompt store,
// string tables and hotkey interaction setting over a temporary folder.
class PracticePagesFixture : public ::testing::Test {
protected:
    QTemporaryDir folder;
    PreferenceStore shared{folder.filePath(QStringLiteral("shared.json"))};
    ManualClock clock;
    LanguageManager language{shared, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                             [] { return QStringList{QStringLiteral("en")}; }};
    RecordingHotkeyInteractionSettings interaction{shared};
    PromptStore prompts{{.sharedPreferences = shared, .clock = clock, .providerConfig = [] { return MultimodalConfig{}; }}};
    PracticeCaptureDouble capture;
    OnboardingPracticeCapsulePresentation capsule{{
        .clock = clock,
        .selectedTheme = [] { return ThemeRecord{}; },
        .builtInDefaultTheme = {},
    }};
    std::vector<OnboardingPracticeTake> takes;
    // Read afresh through the callbacks at each question. Changing a flag sends no notice, so a
    // test follows it with handleServiceConfigurationChange() or the page's refresh() when it
    // expects the page to react.
    bool speechRouteAvailable = true;
    bool languageRouteAvailable = true;
    MultimodalConfig config;
    // The roles whose setup the pages asked to open.
    std::vector<ModelRole> setupRequests;
    // The glossary here is the real one: terms go into `prompts`, whose answer is passed on to the
    // engine, and vocabulary sync is skipped. Messages are the real localized texts, so tests
    // compare them with language.localized().
    OnboardingPracticeService practice{{
        .capture = capture,
        .capsule = capsule,
        .refreshRequiredPermissions = [] { return true; },
        .isSpeechRouteAvailable = [this] { return speechRouteAvailable; },
        .isLanguageRouteAvailable = [this] { return languageRouteAvailable; },
        .effectiveConfig = [this] { return config; },
        .isWhisperModeEnabled = [] { return false; },
        .interfaceLanguage = [this] { return language.language(); },
        .loadVoiceCommandSettings = [] { return VoiceCommandSettings{}; },
        .glossaryTerms = [this] { return prompts.glossaryTermStrings(); },
        .addGlossaryTerm =
            [this](const QString &term) { return prompts.addGlossaryTerm(term, PromptStore::VocabularySync::skip); },
        .startRouteMonitor = [] {},
        .stopRouteMonitor = [] {},
        .clearKeycapFeedback = [] {},
        .createRealtimeSession = [](const OnboardingPracticeRequest &) { return std::unique_ptr<RealtimeRecognitionSession>(); },
        .processTake = [this](OnboardingPracticeTake take) { takes.push_back(std::move(take)); },
        .cancelProcessing = [](const QUuid &) {},
        .recordStatistics = [](qint64, double) {},
        .localized = [this](const QString &key) { return language.localized(key); },
        .log = [](const QString &) {},
        .openServiceSetup = [this](ModelRole role) { setupRequests.push_back(role); },
    }};

    // Sets the language explicitly, as the tests expect English texts and the sample term that
    // goes with them.
    PracticePagesFixture() { language.setLanguage(AppLanguage::en); }

    OnboardingPracticeRecordingInstruction::Dependencies instruction()
    {
        // `keycaps` is declared further down but is read only when the callback runs, by which
        // time the fixture is complete.
        return {.currentKeycaps = [this] { return keycaps; },
                .interaction = interaction,
                .language = language,
                .reduceMotion = true};
    }

    // Control, Alt and K: a hotkey of three keys.
    std::vector<HotkeyKeycap> keycaps{
        {.kind = HotkeyKeycap::Kind::control, .side = std::nullopt, .keyCode = std::nullopt, .label = QStringLiteral("Ctrl")},
        {.kind = HotkeyKeycap::Kind::option, .side = std::nullopt, .keyCode = std::nullopt, .label = QStringLiteral("Alt")},
        {.kind = HotkeyKeycap::Kind::character, .side = std::nullopt, .keyCode = 40, .label = QStringLiteral("K")},
    };

    // Starts a take and lets it record.
    void startTake()
    {
        practice.handleHotkeyAction(RecordingHotkeyAction::start);
        // Catches a start the engine refused. A failed ASSERT leaves only this helper; the calling
        // test carries on.
        ASSERT_EQ(practice.phase(), OnboardingPracticePhase::starting);
        capture.finishStart();
        ASSERT_TRUE(eventuallyOnPage([&] { return practice.phase() == OnboardingPracticePhase::recording; }));
        // Without samples the stop counts as too short, and the take fails instead of going on to
        // processing.
        capture.capture(4000);
    }
    // Ends the recording take; processing then runs until the test answers.
    void stopTake()
    {
        practice.handleHotkeyAction(RecordingHotkeyAction::stopAndTranscribe);
        ASSERT_EQ(practice.phase(), OnboardingPracticePhase::processing);
    }
    // A whole take that produced `result`.
    void takeWithResult(const QString &result)
    {
        startTake();
        stopTake();
        // stopTake() must have handed the take over first, or `takes` is empty. The generation
        // ties the answer to this take.
        practice.completeTake(takes.back().generation, result, result, 0.25);
        ASSERT_EQ(practice.phase(), OnboardingPracticePhase::ready);
    }
};

} // namespace talvenor::testing
