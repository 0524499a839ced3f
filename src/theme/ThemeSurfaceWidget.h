#pragma once

#include "theme/ThemeInspectionContext.h"
#include "theme/ThemeSurfaceView.h"

#include <QImage>
#include <QSet>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace talvenor {

// Hosts a themed surface on screen. The widget is the surface's size plus room on each side for
// overhanging images and the border band. Progress changes ease out over 0.14 s (at once with
// reduced motion), and image layers switch to copies resampled for the screen 0.12 s after
// their bytes, scale or pixel density last changed; the resampling runs off the main thread.
// What the surface draws, a content callback's drawing included, is kept as an image until
// setSurface(), the progress or a resampled image changes it: the views laid over it (a waveform
// redrawn thirty times a second) only uncover parts of that image.
class ThemeSurfaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSurfaceWidget(QWidget *parent = nullptr);

    // Sets what to draw and the surface's own size (without the room around it).
    void setSurface(ThemeSurfaceView view, QSizeF surfaceSize);
    void setProgressFraction(double fraction);
    // The progress fraction drawn now, part way through an animation.
    double shownProgressFraction() const;
    // Where the surface lies inside the widget.
    QRectF surfaceRect() const;
    // The painted outline in widget coordinates, for a shape mask without a compositing manager.
    QPainterPath drawnShape() const;
    // Inside the theme editor's previews: the background, progress, image layers and border band
    // are offered to the sink. Drawing is the same with or without.
    void setInspection(std::optional<ThemeInspectionContext> context);
    // The regions of what is drawn now, in widget coordinates; empty without an inspection.
    QList<ThemeInspectionRegion> inspectionRegions() const;

Q_SIGNALS:
    void drawnShapeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefinement();
    void refineImages();
    // Drops the kept image and repaints the whole surface.
    void redrawSurface();
    void renderSurface();
    // Whether an image can be drawn now: its bytes at hand and, when large, its pixels decoded.
    bool isReadyToDraw(const ThemeAssetBytes &image) const;
    void dropImagesNotReady(ThemeSurfaceView &view) const;
    // Reads (and decodes) an image that is not ready on a worker, then draws the surface again.
    void prepareForDrawing(const ThemeAssetBytes &image);
    void announceRegions();

    ThemeSurfaceView m_view;
    QSizeF m_surfaceSize;
    double m_shownFraction = 0;
    QVariantAnimation *m_progressAnimation = nullptr;
    QTimer *m_refinementDelay = nullptr;
    // Bumped on every change so a late resampling result for older inputs only repaints.
    quint64 m_generation = 0;
    qreal m_paintedPixelRatio = 0;
    QImage m_rendered;
    // The images being prepared on a worker for this widget, those prepared so, and those whose
    // package no longer holds them (drawn as their layer's fill).
    QSet<QByteArray> m_preparing;
    QSet<QByteArray> m_preparedOnce;
    QSet<QByteArray> m_refused;
    std::optional<ThemeInspectionContext> m_inspection;
    ThemeSurfaceInspectionTags m_inspectionTags;
};

} // namespace talvenor
