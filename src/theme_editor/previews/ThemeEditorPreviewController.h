#pragma once

#include "overlay/AudioLevelProvider.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "platform/Clock.h"
#include "theme/ThemePreviewAudio.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AudioFileReader;

// Animates the capsule previews' waveform as if someone spoke: the sample recording is cut into
// blocks of a thirtieth of a second and fed in real time through a spectrum driver set up like
// the live capsule's, and each block's level and bands go to `level`, pass after pass until
// stopped. The recording is never played aloud. Main thread only.
class ThemeEditorPreviewController : public QObject {
    Q_OBJECT
public:
    static constexpr double kFramesPerSecond = 30;
    static constexpr double kSampleRate = 16000;

    struct Dependencies {
        Clock &clock;
        AudioFileReader &reader;
        // Where the sample recording is; none when it is missing.
        std::function<std::optional<QString>()> audioURLProvider;
    };

    explicit ThemeEditorPreviewController(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemeEditorPreviewController() override;

    bool isPreviewing() const { return m_isPreviewing; }
    AudioLevelProvider &level() { return m_level; }
    WaveformSpectrumDriver &spectrumDriver() { return m_spectrumDriver; }
    // The display frame of the current pass that is shown next; none while no loop runs.
    std::optional<long long> playingFrameIndex() const;

    // Stops what runs, then plays; without `animated` only marks the controller previewing.
    // Throws ThemeError (the clip missing, unreadable or empty) with isPreviewing() false.
    void startPreview(bool animated);
    // Safe at any time: ends the loop and brings the waveform to rest.
    void stopPreview();

Q_SIGNALS:
    void isPreviewingChanged(bool isPreviewing);

private:
    struct Playback;

    void setPreviewing(bool previewing);
    void beginPass();
    void showFrame();

    Dependencies m_dependencies;
    AudioLevelProvider m_level;
    WaveformSpectrumDriver m_spectrumDriver;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<Playback> m_playback;
    bool m_isPreviewing = false;
};

} // namespace talvenor
