#pragma once

#include "overlay/CapsuleLayout.h"
#include "ui/MotionSwitches.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemeInspectionContext.h"
#include "theme/ThemeRecord.h"

#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace talvenor {

class AudioInputDeviceSettings;
class AudioLevelProvider;
class CompletedView;
class LoadingHintView;
class OverlayStateProvider;
class QueueBadgeView;
class RecordingMicrophoneIndicatorView;
class RecordingWaveformContent;
class ThemeSurfaceWidget;
class TranscribingView;
class TranscriptionFailedView;

// The root of every capsule: the themed capsule surface with the view of the state's mode inside
// it, the transcription progress filling the surface, the queue badge left of the recording
// capsule, hover and taps. It draws only what its OverlayStateProvider holds and redraws on each
// change of it; the level provider is handed on to the waveform alone, so the frames it
// publishes about 30 times a second repaint only the waveform.
//
// What it does with the state: reads every published field; writes only isFailedHovered (when
// the pointer enters or leaves the failed capsule, then calls onFailedHoverChanged with the new
// value); on a tap, with interactions enabled, calls onFailedTapped (failed and pending-results
// capsules), onCancelTapped (transcribing capsule while the pointer rests on it) or
// onCompletedTapped (completed capsule), each only while installed. The signals below follow
// those calls for observers that do not own the state; the owner of the state uses its callbacks
// and not both.
//
// Its size is outerSize() of the current geometry (the panel sizes its window by the same
// rules); a hidden state empties the content but keeps that size. While motion is allowed a
// change of the capsule's width (a hint, the microphone's room) eases over 0.2 s about the
// capsule's centre, inside that size. Main thread only.
class RecordingOverlayContent : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        AudioLevelProvider &audioLevel;
        OverlayStateProvider &overlayState;
        // The theme library, searched in order for the state theme's id to find its images and
        // embedded font when no record is given. Unset: no images, no embedded font.
        std::function<QList<ThemeRecord>()> themeLibrary;
        // The user's microphone choices, which decide whether the microphone indicator shows.
        // Null: never shown unless an override says otherwise.
        const AudioInputDeviceSettings *inputDeviceSettings = nullptr;
    };

    // What the theme previews change; the panel keeps every default.
    struct Options {
        // Images and embedded font from this record instead of the library; the definition is
        // always the state's theme.
        std::optional<ThemeRecord> recordOverride;
        // true: the indicator shows whenever the state names a microphone; false: never.
        std::optional<bool> microphoneIndicatorEnabledOverride;
        // The transcribing capsule looks hovered (or not) whatever the pointer does.
        std::optional<bool> transcribingHoverOverride;
        // Taps, and the failed capsule's hover, act only when true.
        bool interactionsEnabled = true;
    };

    RecordingOverlayContent(Dependencies dependencies, Options options, QWidget *parent = nullptr);
    ~RecordingOverlayContent() override;

    // Whether looping and state-change animations may run (previews turn them off) and the
    // desktop's reduce-motion setting.
    void setMotion(MotionSwitches motion);
    MotionSwitches motion() const { return m_motion; }
    // The theme editor's frozen surface and images while it drags an image; none otherwise.
    void setLayoutSnapshot(std::optional<CapsuleLayoutSource> snapshot);
    // Inside the theme editor's previews: every tagged part of the capsule (surface, texts,
    // symbols, waveform, indicators, badge) is offered to the sink. None: nothing is reported
    // and the capsule draws exactly the same.
    void setInspection(std::optional<ThemeInspectionContext> context);
    // The tagged parts shown now, in this widget's coordinates (the surface's are its own).
    QList<ThemeInspectionRegion> inspectionRegions() const;

    // Where the look's outer rectangle (CapsuleGeometry::outerSize) stands in this widget: the
    // capsule's window can be larger than the look it shows. None: centred.
    void setOuterOrigin(std::optional<QPointF> origin);

    // The layout of the state as it is now, hover and snapshot included.
    CapsuleGeometry geometry() const;
    // What the content covers on screen (capsule surface and, while shown, the badge), for a
    // window that cannot be translucent or needs an input shape.
    QPainterPath drawnShape() const;
    // The transcribing capsule shows its cancel look: hovered (or the override says so).
    bool isCancelHoverActive() const;
    bool isTranscribingHovered() const { return m_isTranscribingHovered; }
    bool showsQueueBadge() const;
    bool showsMicrophoneIndicator() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void cancelTapped();
    void completedTapped();
    void failedTapped();
    void failedHoverChanged(bool hovering);
    // The outer size or the drawn shape changed.
    void shapeChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What the surface widget was last given, less the progress fraction, which eases on its own.
    struct ShownSurface {
        QSizeF size;
        ThemeDefinition theme;
        ThemeSurfaceStyle surface;
        ThemeAssetData assets;
        bool hasProgress = false;
        QColor progressColor;
        std::optional<ThemeLayerSource> maskSource;
        std::optional<ThemeAssetBytes> maskData;
        bool reduceMotion = false;
        std::optional<ThemeInspectorTokenTarget> backgroundTarget;
    };

    // What decides the drawn shape, less the progress.
    struct ShapeKey {
        QSize outerSize;
        QRect surfaceGeometry;
        quint64 surfaceGeneration = 0;
        bool isVisible = false;
        bool showsBadge = false;
        bool operator==(const ShapeKey &) const = default;
    };

    struct ThemeResources {
        ThemeAssetData assets;
        std::optional<ThemeFontAsset> fontAsset;
    };

    void evaluate();
    ThemeResources themeResources() const;
    ThemeSurfaceStyle capsuleSurface() const;
    CapsuleGeometry geometryFor(const ThemeResources &resources) const;
    // A change of the capsule's width eases over 0.2 s while motion is allowed.
    void followCapsuleWidth(double width);
    // `target` with the capsule at the width it shows now, about the same centre.
    CapsuleGeometry shownGeometry(CapsuleGeometry target) const;
    bool allowsMotion() const;
    QColor contentColor() const;
    // Where `geometry`'s outer rectangle stands in this widget: where the look is drawn and tapped.
    QPointF outerOrigin(const CapsuleGeometry &geometry) const;
    void layoutChildren(const CapsuleGeometry &geometry);
    void announceShapeIfChanged();
    void applySurface(const CapsuleGeometry &geometry, const ThemeResources &resources);
    void applyModeContent(const ThemeResources &resources);
    void applyBadge();
    void setTranscribingHovered(bool hovered);
    void writeFailedHover(bool hovered);
    // The capsule's rounded shape: taps count only inside it.
    QPainterPath capsuleHitArea() const;
    void handleCapsuleTap();
    void announceRegions();

    Dependencies m_dependencies;
    Options m_options;
    MotionSwitches m_motion;
    std::optional<CapsuleLayoutSource> m_layoutSnapshot;
    bool m_isTranscribingHovered = false;
    QSize m_outerSize;
    std::optional<QPointF> m_outerOrigin;

    ThemeSurfaceWidget *m_surface = nullptr;
    QWidget *m_recordingRow = nullptr;
    RecordingMicrophoneIndicatorView *m_microphone = nullptr;
    RecordingWaveformContent *m_waveform = nullptr;
    TranscribingView *m_transcribing = nullptr;
    LoadingHintView *m_hint = nullptr;
    CompletedView *m_completed = nullptr;
    TranscriptionFailedView *m_failed = nullptr;
    QueueBadgeView *m_badge = nullptr;
    QVariantAnimation *m_badgeFade = nullptr;
    QVariantAnimation *m_widthEase = nullptr;
    std::optional<double> m_targetCapsuleWidth;
    std::optional<ShownSurface> m_shownSurface;
    quint64 m_surfaceGeneration = 0;
    std::optional<ShapeKey> m_shownShape;
    bool m_isEvaluating = false;

    struct InspectionTags {
        ThemeInspectionTag hint;
        ThemeInspectionTag microphone;
        ThemeInspectionTag waveform;
        ThemeInspectionTag transcribing;
        ThemeInspectionTag completedSymbol;
        ThemeInspectionTag completedText;
        ThemeInspectionTag failedSymbol;
        ThemeInspectionTag failedText;
        ThemeInspectionTag badge;
    };
    std::optional<ThemeInspectionContext> m_inspection;
    InspectionTags m_inspectionTags;
};

} // namespace talvenor
