#pragma once

#include "theme/ThemeDefinition.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemeTokenResolution.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace talvenor {

enum class ThemeSurfaceInspectionRole { capsule, resultPanel };

// The fill that shows how far work has come, revealed from the leading edge.
struct ThemeSurfaceProgress {
    double fraction = 0;
    // Resolved by the caller.
    QColor color;
    // The layer whose alpha masks the fill; the fill is plain without both of these.
    std::optional<ThemeLayerSource> maskSource;
    std::optional<ThemeAssetBytes> maskData;
    ThemeColorPalette palette;
    bool reduceMotion = false;
    bool isInspectable = false;
    bool operator==(const ThemeSurfaceProgress &) const = default;
};

// Draws the progress fill over the whole area it is given.
struct ThemeSurfaceProgressLayer {
    ThemeSurfaceProgress progress;

    // 0 for no, negative or undefined progress, the full width past 1, and otherwise at least 20
    // points so that any start is seen.
    static double visibleWidth(double fraction, double width);
    void paint(QPainter &painter, const QRectF &area) const;
};

// Every themed surface is drawn through this: its background colour or image, the progress
// fill and the caller's content (cut to the rounded outline), then the foreground decoration and
// the border band outside the outline. Images and the border may reach beyond the bounds given.
struct ThemeSurfaceView {
    using Content = std::function<void(QPainter &, const QRectF &)>;

    ThemeDefinition theme;
    ThemeSurfaceStyle surface;
    ThemeAssetData assets;
    std::optional<ThemeSurfaceProgress> progress;
    // Which tokens the theme editor's inspection names; derived from the surface when unset.
    std::optional<ThemeSurfaceInspectionRole> inspectionRole;
    std::optional<ThemeInspectorTokenTarget> inspectionBackgroundTarget;
    // Painted into the surface less its content insets.
    Content content;

    QPainterPath shape(const QRectF &bounds) const;
    // The border band's width: 0 when the border is off.
    double borderWidth() const;
    ThemeSurfaceInspectionRole effectiveInspectionRole() const;
    void paint(QPainter &painter, const QRectF &bounds) const;
    // Whether `other` draws exactly what this draws, for those who keep a drawing: the theme
    // counts only through its palette, and a content callback never compares equal.
    bool drawsTheSameAs(const ThemeSurfaceView &other) const;

    // How far drawing may reach outside the bounds: image overhang and the border band.
    ThemeInsets reach(QSizeF size) const;
    // The surface of `size` painted into a transparent image that also holds its reach; the
    // surface's own origin lies at `origin` (in points) inside that image.
    QImage render(QSizeF size, qreal devicePixelRatio, QPointF *origin = nullptr) const;
    // What the surface covers, for windows that cannot be translucent: its opaque pixels, in
    // points relative to the surface's origin.
    QPainterPath drawnShape(QSizeF size) const;
};

} // namespace talvenor
