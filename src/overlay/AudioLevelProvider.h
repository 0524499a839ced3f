#pragma once

#include "overlay/WaveformSpectrumFrame.h"

#include <QObject>

namespace talvenor {

// The frame a waveform's views draw, shared by the waveform's owner (who writes it, about 30
// times a second, while publishing is enabled) and its views (who redraw on frameChanged()).
// Main thread only.
class AudioLevelProvider : public QObject {
    Q_OBJECT
public:
    explicit AudioLevelProvider(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    const WaveformSpectrumFrame &frame() const { return m_frame; }
    // Announced only when the frame differs, so a still waveform costs no redraws.
    void setFrame(WaveformSpectrumFrame frame)
    {
        if (frame == m_frame)
            return;
        m_frame = std::move(frame);
        Q_EMIT frameChanged();
    }

    // Whether the owner writes frames; the owner's own switch.
    bool isPublishingEnabled = true;

    // Offers a frame: dropped while publishing is off (and not replayed when it comes back on),
    // otherwise as setFrame().
    void publish(float level, std::vector<float> spectrum)
    {
        if (isPublishingEnabled)
            setFrame({level, std::move(spectrum)});
    }

Q_SIGNALS:
    void frameChanged();

private:
    WaveformSpectrumFrame m_frame = WaveformSpectrumFrame::silent();
};

} // namespace talvenor
