#pragma once

#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/WaveformSpectrumAnalysis.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace talvenor {

// Plays a shipped 16 kHz spoken clip silently into a level provider: about thirty times a
// second the level and six-band spectrum of the clip at the elapsed position, looping. The
// clip is read when a preview starts, so a missing or empty file fails that start.
class ClipHotkeyDemoAudio final : public QObject, public HotkeyDemoAudio {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{33};
    static constexpr int kClipSampleRate = 16000;

    ClipHotkeyDemoAudio(QString clipPath, Clock &clock, QObject *parent = nullptr);
    ~ClipHotkeyDemoAudio() override;

    AudioLevelProvider &levels() { return m_levels; }
    bool startPreview() override;
    void stopPreview() override;

private:
    void publishFrame();

    QString m_clipPath;
    Clock &m_clock;
    AudioLevelProvider m_levels;
    WaveformSpectrumAnalyzer m_analyzer;
    std::unique_ptr<ClockTimer> m_timer;
    std::vector<float> m_samples;
    MonotonicTime m_startedAt;
};

} // namespace talvenor
