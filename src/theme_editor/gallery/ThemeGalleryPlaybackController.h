#pragma once

#include "overlay/AudioLevelProvider.h"
#include "overlay/WaveformSpectrumDriver.h"
#include "platform/Clock.h"
#include "session/TranscriptionProgressModel.h"
#include "theme/ThemePreviewAudio.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AudioFileReader;

// The gallery's selection and its one playing preview, a miniature dictation: the sample
// recording drives the waveform in real time (recording), a simulated transcription moves the
// progress for twenty steps of a tenth of a second (transcribing), the completed capsule shows
// for a second, and the card comes to rest still selected. Nothing is played aloud.
//
// Contract: main thread only, including the run, which advances on the clock's timers. Only one
// run exists; select() and stop() end the old one before they write the state, so a run that has
// been ended never writes anything, and every step of a run first checks that the state still
// names its theme as playing. The spectrum driver analyses on its own thread; it is fed and read
// from here only.
class ThemeGalleryPlaybackController : public QObject {
    Q_OBJECT
public:
    static constexpr double kFramesPerSecond = 30;
    static constexpr double kSampleRate = 16000;
    static constexpr int kTranscriptionSteps = 20;
    static constexpr std::chrono::milliseconds kTranscriptionStep{100};
    static constexpr std::chrono::milliseconds kCompletedHold{1000};

    struct Dependencies {
        Clock &clock;
        AudioFileReader &reader;
        // Where the sample recording is; none when it is missing.
        std::function<std::optional<QString>()> audioURLProvider;
    };

    explicit ThemeGalleryPlaybackController(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemeGalleryPlaybackController() override;

    const ThemeGalleryPlaybackState &state() const { return m_state; }
    double transcriptionProgress() const { return m_transcriptionProgress; }
    double audioDuration() const { return m_audioDuration; }
    // The one provider every card's waveform observes.
    AudioLevelProvider &audioLevel() { return m_audioLevel; }
    WaveformSpectrumDriver &spectrumDriver() { return m_spectrumDriver; }
    // Whether a run exists (it may be waiting for its first turn).
    bool hasRun() const { return m_run != nullptr; }

    // Selects `themeID`; with `playing`, starts its preview unless that very preview runs
    // already, otherwise stops any preview and leaves the card resting.
    void select(const QString &themeID, bool playing);
    // Stops the preview of `themeID` (any preview without an id) and clears the selection; an id
    // that is not playing changes nothing.
    void stop(const std::optional<QString> &themeID = std::nullopt);

Q_SIGNALS:
    void stateChanged();
    void transcriptionProgressChanged(double progress);
    void audioDurationChanged(double seconds);

private:
    struct Run;

    void setState(ThemeGalleryPlaybackState state);
    void setTranscriptionProgress(double progress);
    void setAudioDuration(double seconds);
    void restLevels();
    void cancelRun();
    bool isCurrent() const;
    void advanceRun();
    void load();
    void showFrame();
    void beginTranscribing();
    void transcriptionStep();
    void complete();
    void finishRun();
    void fail(const QString &reason);

    Dependencies m_dependencies;
    ThemeGalleryPlaybackState m_state;
    double m_transcriptionProgress = 0;
    double m_audioDuration = 0;
    AudioLevelProvider m_audioLevel;
    WaveformSpectrumDriver m_spectrumDriver;
    TranscriptionProgressModel m_progressModel;
    std::unique_ptr<ClockTimer> m_timer;
    std::unique_ptr<Run> m_run;
};

} // namespace talvenor
