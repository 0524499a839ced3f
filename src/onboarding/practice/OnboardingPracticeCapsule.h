#pragma once

#include "theme/ThemeDefinition.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace talvenor {

class OnboardingPracticeCapsulePresentation;
class RecordingWaveformContent;

// The miniature capsule a practice page shows while a take records and is processed: the
// theme's capsule body with the presentation's waveform, in its theme's size, fading in and out
// over 0.2 s (at once with reduce motion), never taking the pointer. Its waveform moves only
// while it is visible.
class OnboardingPracticeCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 200;

    struct Dependencies {
        OnboardingPracticeCapsulePresentation &presentation;
        bool reduceMotion = false;
        // The theme's resolved waveform colour.
        std::function<QColor(const ThemeDefinition &theme)> waveformColor;
    };

    explicit OnboardingPracticeCapsule(Dependencies dependencies, QWidget *parent = nullptr);

    double opacity() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The theme's capsule body, centred in the miniature.
    QRectF surfaceRect() const;
    void placeWaveform();
    void applyTheme();
    void applyVisibility(bool visible);

    Dependencies m_dependencies;
    RecordingWaveformContent *m_waveform = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace talvenor
