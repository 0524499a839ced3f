#pragma once

#include "theme/ThemeInspection.h"
#include "theme/ThemeSurfaceView.h"

#include <QList>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace talvenor {

// Where the themed views inside the theme editor's previews offer what they show. A source
// offers its regions in its own coordinates through a function the sink calls when it gathers
// (after layout), and tells the sink when they may have changed. Main thread only.
class ThemeInspectionSink {
public:
    using Regions = std::function<QList<ThemeInspectionRegion>()>;

    virtual ~ThemeInspectionSink() = default;
    // Replaces what `source` offered before; the offer ends with removeSource or the source's end.
    virtual void addSource(QWidget &source, Regions regions) = 0;
    virtual void removeSource(QWidget &source) = 0;
    // Something a source shows moved or changed: the regions are gathered again soon.
    virtual void regionsChanged() = 0;
};

// What the theme editor hands each themed view of its previews. Outside the editor there is
// none: the views then report nothing and draw exactly as they always do.
struct ThemeInspectionContext {
    ThemeInspectionSink *sink = nullptr;
    // The preview instance the regions belong to, such as "capsule.Recording".
    QString instanceID;
    bool operator==(const ThemeInspectionContext &) const = default;
};

// One tagged element: an id that stays the same for the life of the view, and its tokens.
struct ThemeInspectionTag {
    QUuid id = QUuid::createUuid();

    // A rectangle region; none for an empty target list or an empty frame.
    std::optional<ThemeInspectionRegion> region(ThemeInspectorTokenTargets targets, const QRectF &frame,
                                                const ThemeInspectionContext &context) const;
    // A border band region; reported even without targets.
    ThemeInspectionRegion borderRegion(ThemeInspectorTokenTargets targets, const QRectF &frame, double cornerRadius,
                                       double borderWidth, const ThemeInspectionContext &context) const;
};

// The tags of one themed surface: its background (and the caller's extra background token),
// the progress fill, the border band and the two image layers.
struct ThemeSurfaceInspectionTags {
    ThemeInspectionTag background;
    ThemeInspectionTag extraBackground;
    ThemeInspectionTag progress;
    ThemeInspectionTag border;
    ThemeInspectionTag backgroundImage;
    ThemeInspectionTag foregroundImage;

    // The regions of `view` drawn at `bounds`, in the order they stack; `progressFraction` is the
    // fill shown now.
    QList<ThemeInspectionRegion> regions(const ThemeSurfaceView &view, const QRectF &bounds, double progressFraction,
                                         const ThemeInspectionContext &context) const;
};

namespace themeInspection {

// The image region of a layer: the displayed image, its hit rectangle cut to `bounds` when the
// layer clips; none when the layer names no asset or its bytes give no pixel size.
std::optional<ThemeInspectionRegion> imageLayerRegion(const ThemeInspectionTag &tag, const ThemeLayerSource &source,
                                                      const std::optional<QByteArray> &imageData, const QRectF &bounds,
                                                      const ThemeInspectionContext &context);
// The token an image of the role is selected by.
ThemeInspectorTokenTarget imageTarget(ThemeAssetRole role);

} // namespace themeInspection

} // namespace talvenor
