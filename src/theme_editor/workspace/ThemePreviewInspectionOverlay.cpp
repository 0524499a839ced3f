/*
 * Draws the outlines of the coordinator's selected and active regions, looking both up by id in
 * the canvas's last gathered list whenever they are needed. Coordinator signals and fade ticks
 * lead to refresh(), which repaints the area inked before together with the area due now. The ink
 * calculation and the painting must agree on paths, pen and handle size, or traces of an old
 * outline stay on screen.
 */
#include "theme_editor/workspace/ThemePreviewInspectionOverlay.h"

#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"

#include <QPainter>
#include <QVariantAnimation>

namespace talvenor {

namespace {

constexpr int kFadeMilliseconds = 120;

// The result points into the caller's list and holds only until that list changes. An id that is
// not in the list gives null, so its outline is left out.
const ThemeInspectionRegion *regionWithID(const QList<ThemeInspectionRegion> &regions, const std::optional<QUuid> &id)
{
    if (!id)
        return nullptr;
    for (const ThemeInspectionRegion &region : regions) {
        if (region.id == *id)
            return &region;
    }
    return nullptr;
}

QPen outlinePen(QColor colour)
{
    QPen pen(colour, 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

bool isImageRegion(const ThemeInspectionRegion &region)
{
    const std::optional<ThemeEditorObject> object = themeEditorObject::forTargets(region.targets);
    return object && themeEditorObject::imageRole(*object).has_value();
}

} // namespace

ThemePreviewInspectionOverlay::ThemePreviewInspectionOverlay(ThemePreviewCanvas &canvas)
    : QWidget(&canvas)
    , m_canvas(canvas)
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("theme-preview-inspection-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_fade->setDuration(kFadeMilliseconds);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_selectionStrength = value.toDouble();
        refresh();
    });
}

void ThemePreviewInspectionOverlay::setCoordinator(ThemeTokenInspectionCoordinator *coordinator)
{
    // Drops both connections at once; without this an earlier coordinator would go on driving the
    // overlay, and setting the same one twice would run each slot twice.
    if (m_coordinator)
        m_coordinator->disconnect(this);
    m_coordinator = coordinator;
    if (coordinator) {
        connect(coordinator, &ThemeTokenInspectionCoordinator::selectedRegionIDChanged, this,
                &ThemePreviewInspectionOverlay::selectionMoved);
        connect(coordinator, &ThemeTokenInspectionCoordinator::activeRegionIDChanged, this,
                &ThemePreviewInspectionOverlay::refresh);
    }
    refresh();
}

void ThemePreviewInspectionOverlay::refresh()
{
    const QRect ink = inkRect();
    const QRect dirty = ink.united(m_paintedInk);
    // Stored even when nothing is dirty, so the next call knows which area has to be cleared.
    m_paintedInk = ink;
    if (!dirty.isEmpty())
        update(dirty);
}

QRect ThemePreviewInspectionOverlay::inkRect() const
{
    if (!m_coordinator)
        return {};
    const QList<ThemeInspectionRegion> &regions = m_canvas.regions();
    QRectF ink;
    for (const ThemeInspectionRegion *region :
         {regionWithID(regions, m_coordinator->selectedRegionID()), regionWithID(regions, m_coordinator->activeRegionID())}) {
        if (!region)
            continue;
        ink |= outlinePath(*region).boundingRect();
        // Handles reach half their side past the frame. An image region spanning x 10 to 110 grows
        // to 6.5 to 113.5, is aligned outwards to 6 to 114, and ends at 4 to 116 with the margin
        // below.
        if (isImageRegion(*region))
            ink |= region->frame.adjusted(-kHandleSide / 2, -kHandleSide / 2, kHandleSide / 2, kHandleSide / 2);
    }
    // The pen's half width and antialiasing reach a little past the paths.
    return ink.isEmpty() ? QRect() : ink.toAlignedRect().adjusted(-2, -2, 2, 2);
}

void ThemePreviewInspectionOverlay::selectionMoved()
{
    // Stopped first, so that a fade still running for the former selection cannot overwrite the
    // strength set below. Only the new outline fades in; the former one vanishes at once.
    m_fade->stop();
    if (m_canvas.reducesMotion() || !m_coordinator || !m_coordinator->selectedRegionID()) {
        m_selectionStrength = 1;
    } else {
        m_selectionStrength = 0;
        m_fade->start();
    }
    refresh();
}

QPainterPath ThemePreviewInspectionOverlay::outlinePath(const ThemeInspectionRegion &region)
{
    QPainterPath path;
    if (const auto *border = std::get_if<ThemeInspectionBorderHit>(&region.hitShape)) {
        // The frame is taken as the band's inner edge, so the middle line lies half a width
        // outside it. With a width of 4 and a corner radius of 10, the rectangle grows by 2 on
        // each side and its radius becomes 12. Negative values count as 0.
        const double half = std::max(0.0, border->borderWidth) / 2;
        const double radius = std::max(0.0, border->cornerRadius) + half;
        path.addRoundedRect(region.frame.adjusted(-half, -half, half, half), radius, radius);
    } else {
        path.addRect(region.frame);
    }
    return path;
}

void ThemePreviewInspectionOverlay::paintEvent(QPaintEvent *)
{
    if (!m_coordinator)
        return;
    const QList<ThemeInspectionRegion> &regions = m_canvas.regions();
    const QColor accent = palette().color(QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    const ThemeInspectionRegion *selected = regionWithID(regions, m_coordinator->selectedRegionID());
    const ThemeInspectionRegion *hovered = regionWithID(regions, m_coordinator->activeRegionID());
    // Both pointers come from the same list, so comparing them is enough to avoid drawing a
    // selected region twice.
    if (hovered && hovered != selected) {
        QColor light = accent;
        light.setAlphaF(0.5f);
        painter.setPen(outlinePen(light));
        painter.drawPath(outlinePath(*hovered));
    }
    if (!selected)
        return;
    // Set only after the hover outline is drawn, so the fade affects the selection's outline and
    // handles but not the hover.
    painter.setOpacity(m_selectionStrength);
    painter.setPen(outlinePen(accent));
    painter.drawPath(outlinePath(*selected));
    if (!isImageRegion(*selected))
        return;
    const QRectF frame = selected->frame;
    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
    for (const QPointF &corner : corners) {
        const QRectF handle(corner.x() - kHandleSide / 2, corner.y() - kHandleSide / 2, kHandleSide, kHandleSide);
        // The painter has no brush, so the white inside is filled separately, before the accent
        // edge is drawn over it.
        painter.fillRect(handle, Qt::white);
        painter.drawRect(handle);
    }
}

} // namespace talvenor
