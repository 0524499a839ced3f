// Three capsules in one window, as the program draws them, for a test that reads them over the
// accessibility bus: recording with a queue and the preferred microphone, transcribing while
// waiting on a stage, and failed. The interface language is the first argument ("en" or
// "zh-Hans"). Prints "ready" once shown.
#include "LocalizationFixture.h"

#include "core/LanguageManager.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "theme/ThemeJsonCoding.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

using namespace talvenor;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // value(1) is empty when no argument was given, so anything but "zh-Hans" ends up as English.
    const AppLanguage language =
        arguments.value(1) == QLatin1String("zh-Hans") ? AppLanguage::zhHans : AppLanguage::en;
    // The language has to be in place before the states below, because the failure message is
    // looked up while its state is being filled.
    talvenor::testing::ScopedLanguage tables(language);
    const ThemeDefinition theme = themeJson::decode<ThemeDefinition>(
        talvenor::testing::readFileBytes(talvenor::testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));

    AudioLevelProvider level;
    // Each state has its own heap allocation, so references to it stay good when the vector grows.
    // Level and states are declared before the window and therefore outlive the views that were
    // given them.
    std::vector<std::unique_ptr<OverlayStateProvider>> states;
    // Makes a visible state, lets the caller fill it and stores it. The order of the calls is the
    // order of the capsules in the window.
    const auto addState = [&](const std::function<void(OverlayStateProvider &)> &set) -> OverlayStateProvider & {
        auto state = std::make_unique<OverlayStateProvider>(OverlayStateProvider::ThemeSource{theme, {}});
        state->setVisible(true);
        set(*state);
        states.push_back(std::move(state));
        return *states.back();
    };
    // No mode is set because a fresh state is already recording. The reserved width makes the room
    // in which the microphone indicator stands.
    addState([](OverlayStateProvider &s) {
        s.setQueueCount(3);
        s.setReservesMicrophoneIndicatorWidth(true);
        s.setMicrophoneIndicatorState(
            RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, QStringLiteral("Studio USB")));
    });
    // With a stage and seconds the capsule draws just the number 9, while the accessible name is
    // the full sentence. This capsule lets the reader on the bus tell the two apart.
    addState([](OverlayStateProvider &s) {
        s.setMode(OverlayMode::transcribing());
        s.setQualityWaitStage(QualityWaitStage::polishing);
        s.setQualityWaitSeconds(9);
    });
    addState([](OverlayStateProvider &s) {
        s.setMode(OverlayMode::transcriptionFailed(localizedString("error.request_timed_out")));
    });

    QWidget window;
    window.setWindowTitle(QStringLiteral("capsule-views"));
    auto *column = new QVBoxLayout(&window);
    for (const auto &state : states) {
        // The layout belongs to the window, so the window becomes the parent of each capsule and
        // deletes it. No device settings are passed, hence the override that turns the microphone
        // indicator on.
        column->addWidget(new RecordingOverlayContent(
            {.audioLevel = level, .overlayState = *state, .themeLibrary = {}, .inputDeviceSettings = nullptr},
            {.recordOverride = std::nullopt,
             .microphoneIndicatorEnabledOverride = true,
             .transcribingHoverOverride = std::nullopt,
             .interactionsEnabled = true}));
    }
    window.show();
    // A zero timer fires once exec() runs the loop, so the word is printed when the program
    // already handles events. Output to a pipe is buffered, and without the flush a waiting reader
    // would not get it.
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return application.exec();
}
