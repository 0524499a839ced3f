#pragma once

#include "theme/ThemeInspection.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace talvenor {

class ThemePreviewCanvas;
class ThemeTokenInspectionCoordinator;

// One transparent layer over the whole preview canvas that draws what inspection shows: the
// selected region's outline (its rectangle, or the middle of a border band) in the accent colour
// at 1 point, faded in over 0.12 s unless motion is reduced; the region under the pointer in the
// same colour at half strength; and, on a selected image, its outline with four 7 × 7 handles
// centred on the corners. It takes no input. Since the previews show through it, a change repaints
// only where an outline was or now is, never the whole canvas. Main thread only.
class ThemePreviewInspectionOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHandleSide = 7;

    explicit ThemePreviewInspectionOverlay(ThemePreviewCanvas &canvas);

    void setCoordinator(ThemeTokenInspectionCoordinator *coordinator);
    // How far the selection outline has faded in, 0 to 1.
    double selectionStrength() const { return m_selectionStrength; }
    // The regions or the coordinator's choice moved: repaints the outlines' old and new places.
    void refresh();

    // The outline of a region as drawn: a rectangle, or the middle line of a border band.
    static QPainterPath outlinePath(const ThemeInspectionRegion &region);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void selectionMoved();
    // Where the outlines and handles shown now are drawn, antialiasing included.
    QRect inkRect() const;

    ThemePreviewCanvas &m_canvas;
    QPointer<ThemeTokenInspectionCoordinator> m_coordinator;
    QVariantAnimation *m_fade = nullptr;
    double m_selectionStrength = 1;
    QRect m_paintedInk;
};

} // namespace talvenor
