// The microphone page over the real practice engine and the headless desktop's virtual
// microphone: speech lights the level meter and opens Continue, silence does neither.
#include "LocalizationFixture.h"
#include "SetupPageDoubles.h"

#include "audio/AudioDeviceManager.h"
#include "history/HistoryAudioFile.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/RecorderPoolPracticeCaptureSource.h"
#include "onboarding/setup/MicrophoneCheck.h"
#include "onboarding/setup/MicrophoneLevelMeter.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "platform/Clock.h"
#include "transports/RealtimeRecognition.h"
#include "support/CaptureWaits.h"
#include "support/PacedMicFeeder.h"
#include "support/PulseCaptureRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Fixture over the real capture stack. The rig base supplies the pool, devices, store and settings
// the case uses, so the body depends on build() having succeeded in SetUp.
class MicrophonePageDesktop : public ::testing::Test, protected PulseCaptureRig {
protected:
    void SetUp() override
    {
        // The skip comes before build(), so no rig is set up outside the headless desktop. A skip
        // or a failed assertion in SetUp also keeps the test body from running.
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        const QString failure = build();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const auto clip =
            HistoryAudioFile::readSamples(QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
        // Checked before the dereference below, because an empty optional has no samples to copy.
        ASSERT_TRUE(clip.has_value());
        speech = *clip;
    }

    // The feeder indexes these samples modulo their count, so the vector must be non-empty and
    // stay unchanged while the feeder runs.
    std::vector<float> speech;
};

TEST_F(MicrophonePageDesktop, SpeechLightsTheMeterAndSilenceDoesNot)
{
    const ScopedLanguage language(AppLanguage::en);
    // Atomic, so the test can flip it while the feeder's callback reads it, whichever thread that
    // runs on. Declared before the feeder, it outlives the callback that refers to it.
    std::atomic<bool> speaking = false;
    // The 16 kHz clip at the virtual microphone's 48 kHz, looped while `speaking`.
    PacedMicFeeder feeder(qEnvironmentVariable("WD_MIC_FIFO"), [&](qint64 frame) {
        // Dividing by 3 holds each clip sample for three output frames: frames 0 to 2 give sample
        // 0, and frame 48000 gives sample 16000, one second in at either rate. The modulo then
        // wraps to the start of the clip.
        return speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
    });

    Clock &clock = SystemClock::instance();
    RecorderPoolPracticeCaptureSource capture(*pool, clock);
    OnboardingPracticeCapsulePresentation capsule({
        .clock = clock,
        .selectedTheme = [] { return ThemeRecord{}; },
        .builtInDefaultTheme = {},
    });
    OnboardingPracticeService practice({
        .capture = capture,
        .capsule = capsule,
        .refreshRequiredPermissions = [] { return true; },
        .isSpeechRouteAvailable = [] { return true; },
        .isLanguageRouteAvailable = [] { return false; },
        .effectiveConfig = [] { return MultimodalConfig::installationDefault(); },
        .isWhisperModeEnabled = [] { return false; },
        .interfaceLanguage = [] { return AppLanguage::en; },
        .loadVoiceCommandSettings = [] { return VoiceCommandSettings{}; },
        .glossaryTerms = [] { return QStringList(); },
        .addGlossaryTerm = [](const QString &) { return GlossaryCapacityPolicy::AdditionResult::emptyOrDuplicate; },
        // The microphone stays put in this case: no route changes to watch.
        .startRouteMonitor = [] {},
        .stopRouteMonitor = [] {},
        .clearKeycapFeedback = [] {},
        .createRealtimeSession = [](const OnboardingPracticeRequest &) { return std::unique_ptr<RealtimeRecognitionSession>(); },
        // The microphone check never produces a take.
        .processTake = [](OnboardingPracticeTake) {},
        .cancelProcessing = [](const QUuid &) {},
        .recordStatistics = [](qint64, double) {},
        .localized = [](const QString &key) { return key; },
        .log = [](const QString &) {},
    });
    PracticeMicrophoneCheck check(practice);
    ScriptedPermissions permissions;
    permissions.microphone = permissions.accessibility = true;
    WhisperModeSettings whisper(store);
    AudioDeviceManager deviceManager(*devices);
    RecordingSettingsLinks settingsLinks;
    auto page = std::make_unique<OnboardingMicrophoneStep>(OnboardingMicrophoneStep::Dependencies{
        .check = {.check = check,
                  .permissions = permissions,
                  .whisperMode = whisper,
                  .clock = clock,
                  .returnToPermissions = [] { FAIL() << "permissions are granted"; }},
        .deviceSettings = *settings,
        .devices = deviceManager,
        .choosePreferredMicrophone = [this](const AudioInputDevice &device) { settings->setPreferredAudioInputDeviceId(device.id); },
        .settingsLinks = settingsLinks,
    });
    // Keeps the peak, not the current count, so a pause between words cannot undo what the meter
    // showed earlier.
    int mostLit = 0;
    QObject::connect(&page->model(), &OnboardingMicrophoneCheckModel::changed, page.get(),
                     [&] { mostLit = std::max(mostLit, page->levelMeter()->litSegmentCount()); });
    page->resize(860, 520);
    page->show();

    ASSERT_TRUE(spinUntil([&] { return practice.phase() == OnboardingPracticePhase::monitoring; }, 15000))
        << "phase " << int(practice.phase()) << " " << practice.errorMessage().value_or(QString()).toStdString();
    // Counted from the moment monitoring began, so the silence is really listened to: 48000 * 3 /
    // 2 is 72000 frames, or 1.5 seconds of zeros.
    const qint64 silentUntil = feeder.framesWritten() + 48000 * 3 / 2;
    ASSERT_TRUE(spinUntil([&] { return feeder.framesWritten() >= silentUntil; }, 10000));
    EXPECT_EQ(mostLit, 0);
    EXPECT_FALSE(page->canContinue());

    // Speech starts only after the silent expectations, since the peak never falls back to zero.
    speaking = true;
    EXPECT_TRUE(spinUntil([&] { return page->canContinue(); }, 8000));
    EXPECT_GE(mostLit, 3);
    // Without a device name the fallback "?" is searched for, which a headline naming a device
    // would not normally contain.
    EXPECT_TRUE(page->headlineLabel()->text().contains(practice.activeDeviceName().value_or(QStringLiteral("?"))));

    page->hide();
    // Read straight after hide() with no event loop turn between, so leaving the page has to stop
    // the engine synchronously.
    EXPECT_EQ(practice.phase(), OnboardingPracticePhase::idle);
    // The change handler writes to mostLit, which is declared after the page and would be
    // destroyed before it. Resetting here ends the connection while the variable still exists.
    page.reset();
}

} // namespace
