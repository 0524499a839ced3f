/*
 * Drives a practice engine through takes step by step: pressHotkey() starts one, finishStart()
 * lets the capture double finish starting, releaseHotkey() feeds samples and stops, and
 * finishTake() delivers the result. Between the last two the take lies in `takes`, and nothing
 * answers it until the test does. The helpers depend on that order, which runTakeTo() runs in one
 * go. Permissions and both service routes are reported as available, so those checks do not block
 * a start.
 */
#pragma once

#include "PracticeCaptureDouble.h"

#include "core/LanguageManager.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "transports/RealtimeRecognition.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

namespace talvenor::testing {

// The real practice engine with a microphone the test drives, a real shared store in a
// temporary folder and a language manager over the real string tables. Takes are handed to the
// bench; the test answers them through the engine's own completeTake and failTake.
class PracticeEngineBench {
public:
    // Declared first so that it is destroyed last: the store's file needs its folder for as long
    // as the store lives.
    QTemporaryDir folder;
    PreferenceStore shared{folder.filePath(QStringLiteral("shared.json"))};
    LanguageManager language{shared, Bundle({QDir(sourceDir()).filePath(QStringLiteral("resources"))}),
                             [] { return QStringList{QStringLiteral("en")}; }};
    ManualClock clock;
    PracticeCaptureDouble capture;
    ThemeRecord theme;
    OnboardingPracticeCapsulePresentation capsule{{
        .clock = clock,
        .selectedTheme = [this] { return theme; },
        .builtInDefaultTheme = {},
    }};
    std::vector<OnboardingPracticeTake> takes;
    QStringList glossary;

    // Declared after everything its callbacks reach through `this`, so that it is destroyed before
    // them. `localized` hands back the key, so a message can be compared with its key, and the
    // null realtime session leaves live text to liveTranscript().
    OnboardingPracticeService practice{{
        .capture = capture,
        .capsule = capsule,
        .refreshRequiredPermissions = [] { return true; },
        .isSpeechRouteAvailable = [] { return true; },
        .isLanguageRouteAvailable = [] { return true; },
        .effectiveConfig = [] { return MultimodalConfig{}; },
        .isWhisperModeEnabled = [] { return false; },
        .interfaceLanguage = [this] { return language.currentLanguage(); },
        .loadVoiceCommandSettings = [] { return VoiceCommandSettings{}; },
        .glossaryTerms = [this] { return glossary; },
        .addGlossaryTerm =
            [this](const QString &term) {
                // No check for duplicates or room: adding a term twice leaves it in the list
                // twice, and both calls answer accepted.
                glossary.append(term);
                return GlossaryCapacityPolicy::AdditionResult::accepted;
            },
        .startRouteMonitor = [] {},
        .stopRouteMonitor = [] {},
        .clearKeycapFeedback = [] {},
        .createRealtimeSession = [](const OnboardingPracticeRequest &) { return std::unique_ptr<RealtimeRecognitionSession>(); },
        .processTake = [this](OnboardingPracticeTake take) { takes.push_back(std::move(take)); },
        .cancelProcessing = [](const QUuid &) {},
        .recordStatistics = [](qint64, double) {},
        .localized = [](const QString &key) { return key; },
        .log = [](const QString &) {},
    }};

    explicit PracticeEngineBench(OnboardingPracticeKind kind)
    {
        language.setLanguage(AppLanguage::en);
        practice.selectKind(kind);
    }

    // The hotkey goes down: the take is starting until finishStart().
    void pressHotkey() { practice.handleHotkeyAction(RecordingHotkeyAction::start); }
    bool finishStart()
    {
        // A start that was refused leaves another phase, so this gives false at once instead of
        // waiting out the five seconds.
        if (practice.phase() != OnboardingPracticePhase::starting)
            return false;
        capture.finishStart();
        return eventually([this] { return practice.phase() == OnboardingPracticePhase::recording; });
    }
    // Half a second of speech, then the hotkey comes up: the take is processing.
    void releaseHotkey()
    {
        capture.capture(8000);
        practice.handleHotkeyAction(RecordingHotkeyAction::stopAndTranscribe);
    }
    void liveTranscript(const QString &text) { practice.setRawTranscript(practice.generation(), text); }
    // The same text serves as both text arguments, so this helper cannot show raw and final text
    // that differ.
    void finishTake(const QString &result) { practice.completeTake(practice.generation(), result, result, 0.5); }
    bool runTakeTo(const QString &result)
    {
        pressHotkey();
        if (!finishStart())
            return false;
        releaseHotkey();
        finishTake(result);
        return practice.phase() == OnboardingPracticePhase::ready;
    }

    template<typename Condition>
    static bool eventually(Condition condition)
    {
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Asked once more, so that a condition met by the last round of events still counts after
        // the deadline.
        return condition();
    }
};

} // namespace talvenor::testing
