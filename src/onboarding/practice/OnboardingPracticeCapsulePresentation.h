#pragma once

#include "onboarding/practice/OnboardingPracticePageModels.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "theme/ThemeRecord.h"

#include <QObject>

#include <functional>
#include <memory>
#include <span>

namespace talvenor {

class Clock;
class ClockTimer;
class WaveformSpectrumDriver;

// The miniature recording capsule of the practice pages: its own capsule state, level provider
// and spectrum driver, refreshed 30 times a second while a take records. It follows the practice
// phase; it is shown while a take records and while it is processed, and hidden otherwise.
// Main thread only, except the sample handler.
class OnboardingPracticeCapsulePresentation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{33};

    struct Dependencies {
        Clock &clock;
        // The selected theme now; asked at creation and for every take.
        std::function<ThemeRecord()> selectedTheme;
        // The Default Theme's definition, the capsule state's starting theme.
        ThemeDefinition builtInDefaultTheme;
    };

    explicit OnboardingPracticeCapsulePresentation(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingPracticeCapsulePresentation() override;

    using SampleHandler = std::function<void(std::span<const float>)>;

    // A take's capture is starting: a fresh driver (whisper mode: no gain, no silence gate) and
    // the capsule in its recording look with the current theme, still hidden. The handler takes
    // the capture's 16 kHz mono blocks on the audio thread; once the take is over it does nothing.
    SampleHandler prepareRecording(bool whisperMode);
    // Follows a phase change. Without a prepared take every phase hides the capsule.
    void apply(OnboardingPracticePhase phase);
    // Hidden, still and without a driver.
    void reset();

    AudioLevelProvider &audioLevel() { return m_audioLevel; }
    OverlayStateProvider &overlay() { return m_overlay; }
    bool isVisible() const { return m_isVisible; }
    const ThemeRecord &record() const { return m_record; }
    bool isRefreshing() const;
    // The current take's driver, if one is prepared.
    WaveformSpectrumDriver *spectrumDriver() const { return m_spectrum.get(); }

Q_SIGNALS:
    void visibilityChanged(bool visible);
    void recordChanged();

private:
    void tick();
    void setVisible(bool visible);
    void stopTimer();
    // The zero frame, written through a briefly enabled provider, which is then left disabled.
    void silenceLevel();

    Dependencies m_dependencies;
    AudioLevelProvider m_audioLevel;
    OverlayStateProvider m_overlay;
    bool m_isVisible = false;
    ThemeRecord m_record;
    std::shared_ptr<WaveformSpectrumDriver> m_spectrum;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace talvenor
