#pragma once

#include "audio/AudioInputRouteRecords.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QTimer;
class QVariantAnimation;

namespace talvenor {

// Which microphone the recording uses: a microphone symbol with two dots, the top one for the
// preferred microphone and the bottom one for the fallback. The dot of the microphone in use
// pulses from 0.35 to full opacity and back every 0.9 s (full and still without motion); the
// other rests at 0.25, as both do while the microphone is not known yet. A change of role fades
// over 0.16 s (at once with reduced motion). Main thread only.
class RecordingMicrophoneIndicatorView : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<double()>;

    static constexpr double kRestingOpacity = 0.25;
    static constexpr double kSymbolPointSize = 13;
    static constexpr double kDotSize = 3;
    static constexpr double kDotSpacing = 3;
    static constexpr double kSpacing = 2;

    struct DotOpacities {
        double top = kRestingOpacity;
        double bottom = kRestingOpacity;
        bool operator==(const DotOpacities &) const = default;
    };

    explicit RecordingMicrophoneIndicatorView(QWidget *parent = nullptr, Clock clock = {});

    void setFields(const RecordingMicrophoneIndicatorState &state, const QColor &color,
                   bool continuousAnimationsEnabled, bool reduceMotion);

    // The live dot's opacity at `seconds` of an absolute clock.
    static double pulseOpacity(double seconds);
    static DotOpacities dotOpacities(const RecordingMicrophoneIndicatorState &state, double live);
    static QString label(const RecordingMicrophoneIndicatorState &state);
    // The dots as drawn now, mid-fade included.
    DotOpacities shownDotOpacities() const;
    bool pulses() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double liveValue() const;
    void updateTimer();

    Clock m_clock;
    RecordingMicrophoneIndicatorState m_state;
    QColor m_color;
    bool m_continuousAnimationsEnabled = true;
    bool m_reduceMotion = false;
    // The dots the last role showed, faded out as the new role's fade in.
    DotOpacities m_fadingFrom;
    double m_roleBlend = 1.0;
    QVariantAnimation *m_roleFade = nullptr;
    QTimer *m_frameTimer = nullptr;
};

} // namespace talvenor
