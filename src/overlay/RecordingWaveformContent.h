#pragma once

#include "overlay/ThemeWaveformView.h"

#include <QPointer>

namespace talvenor {

class AudioLevelProvider;

// The capsule's recording content: the live frame of a level provider as a themed waveform,
// or, while animations are off, the still idle waveform.
class RecordingWaveformContent : public ThemeWaveformView {
    Q_OBJECT
public:
    RecordingWaveformContent(AudioLevelProvider &audioLevel, bool animationsEnabled, ThemeWaveformTokens tokens,
                             QColor color, QWidget *parent = nullptr);

    void setAnimationsEnabled(bool enabled);
    bool animationsEnabled() const { return m_animationsEnabled; }

private:
    void showCurrentFrame();

    QPointer<AudioLevelProvider> m_audioLevel;
    bool m_animationsEnabled;
};

} // namespace talvenor
