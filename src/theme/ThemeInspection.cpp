#include "theme/ThemeInspection.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <array>

namespace talvenor {

namespace {

using Target = ThemeInspectorTokenTarget;
using Object = ThemeEditorObject;

// What a list led by the target selects, and how strongly the target claims the mouse alone.
struct TargetInspection {
    Target target;
    std::optional<Object> leadingObject;
    int priorityAlone;
};

constexpr std::array<TargetInspection, 35> kTargetInspections{{
    {Target::primaryBackground, Object::primaryButton, 100},
    {Target::primaryContent, Object::primaryButton, 100},
    {Target::primaryBorder, Object::primaryButton, 100},
    {Target::secondaryBackground, Object::secondaryButton, 100},
    {Target::secondaryContent, Object::secondaryButton, 100},
    {Target::secondaryBorder, Object::secondaryButton, 100},
    {Target::actionBorderEnabled, Object::primaryButton, 200},
    {Target::actionBorderWidth, Object::primaryButton, 200},
    {Target::success, Object::success, 250},
    {Target::warning, Object::warning, 250},
    {Target::dangerBackground, Object::cancelBackground, 90},
    {Target::dangerContent, Object::cancelText, 250},
    {Target::progressColor, Object::progress, 250},
    {Target::waveformColor, Object::waveform, 90},
    {Target::capsuleBackground, Object::capsule, 100},
    {Target::capsuleForeground, Object::capsuleForegroundImage, 600},
    {Target::capsuleBackgroundImage, Object::capsuleBackgroundImage, 150},
    // Alone it is the capsule indicator (forTargets' fixed lists); leading a list, the text.
    {Target::capsuleContent, Object::capsuleText, 250},
    {Target::capsuleBorder, Object::capsule, 200},
    {Target::capsuleBorderEnabled, Object::capsule, 200},
    {Target::capsuleBorderWidth, Object::capsule, 200},
    {Target::resultBackground, Object::result, 80},
    {Target::resultForeground, Object::resultForegroundImage, 600},
    {Target::resultBackgroundImage, Object::resultBackgroundImage, 150},
    {Target::resultContent, Object::resultText, 250},
    {Target::resultBorder, Object::result, 200},
    {Target::resultBorderEnabled, Object::result, 200},
    {Target::resultBorderWidth, Object::result, 200},
    {Target::fontFamily, std::nullopt, 400},
    {Target::capsuleFontSize, Object::capsuleText, 400},
    {Target::capsuleFontBold, Object::capsuleText, 400},
    {Target::resultBodyFontSize, Object::resultText, 400},
    {Target::resultBodyFontBold, Object::resultText, 400},
    {Target::resultActionFontSize, Object::primaryButton, 400},
    {Target::resultActionFontBold, Object::primaryButton, 400},
}};

const TargetInspection &inspectionOf(Target target)
{
    return *std::find_if(kTargetInspections.begin(), kTargetInspections.end(),
                         [target](const TargetInspection &entry) { return entry.target == target; });
}

bool isTypographyTarget(Target target)
{
    switch (target) {
    case Target::fontFamily:
    case Target::capsuleFontSize:
    case Target::capsuleFontBold:
    case Target::resultBodyFontSize:
    case Target::resultBodyFontBold:
    case Target::resultActionFontSize:
    case Target::resultActionFontBold:
        return true;
    default:
        return false;
    }
}

const ThemeInspectorTokenTargets kQueueBadgeTargets{Target::capsuleBackground, Target::capsuleContent};
const ThemeInspectorTokenTargets kCapsuleBorderTargets{Target::capsuleBorder, Target::capsuleBorderEnabled,
                                                       Target::capsuleBorderWidth};
const ThemeInspectorTokenTargets kResultBorderTargets{Target::resultBorder, Target::resultBorderEnabled,
                                                      Target::resultBorderWidth};

} // namespace

QString themeEditorObject::labelKey(ThemeEditorObject object)
{
    return QStringLiteral("theme.editor.object.") + kThemeEditorObjectTable.text(object);
}

std::optional<ThemeEditorObject> themeEditorObject::forTargets(const ThemeInspectorTokenTargets &targets)
{
    if (targets.isEmpty())
        return std::nullopt;
    if (targets == kQueueBadgeTargets)
        return Object::queueIndicator;
    if (targets == ThemeInspectorTokenTargets{Target::capsuleContent})
        return Object::capsuleIndicator;
    if (targets == ThemeInspectorTokenTargets{Target::resultContent})
        return Object::resultIndicator;
    return inspectionOf(targets.front()).leadingObject;
}

int themeInspectionPriority(const ThemeInspectorTokenTargets &targets)
{
    if (std::any_of(targets.begin(), targets.end(), isTypographyTarget))
        return 400;
    if (targets == kCapsuleBorderTargets || targets == kResultBorderTargets)
        return 350;
    if (targets.size() > 1)
        return 300;
    if (targets.size() == 1)
        return inspectionOf(targets.front()).priorityAlone;
    return 100;
}

QPainterPath ThemeBorderInspectionShape::path(const QRectF &frame) const
{
    // The outline runs along the middle of the drawn border; continuous corners are drawn as
    // circular arcs, which a band this wide does not notice.
    const double halfWidth = borderWidth / 2;
    const double radius = std::max(0.0, cornerRadius + halfWidth);
    QPainterPath outline;
    outline.addRoundedRect(frame.adjusted(-halfWidth, -halfWidth, halfWidth, halfWidth), radius, radius);

    QPainterPathStroker stroker;
    stroker.setWidth(borderWidth + 6);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    QPainterPath band = stroker.createStroke(outline);
    band.setFillRule(Qt::WindingFill);
    return band;
}

namespace {

// Minimum edges inside, maximum edges outside, so two regions that share an edge never both
// claim a point on it (QRectF::contains takes both edges).
bool containsHalfOpen(const QRectF &rect, const QPointF &point)
{
    const QRectF normal = rect.normalized();
    return point.x() >= normal.left() && point.x() < normal.right() && point.y() >= normal.top()
        && point.y() < normal.bottom();
}

} // namespace

bool ThemeInspectionRegion::contains(const QPointF &point) const
{
    if (hitFrame && !containsHalfOpen(*hitFrame, point))
        return false;
    if (frame.isEmpty())
        return false;
    if (const auto *border = std::get_if<ThemeInspectionBorderHit>(&hitShape)) {
        // A negative radius or width (a theme not yet validated) counts as none.
        const ThemeBorderInspectionShape shape{std::max(0.0, border->cornerRadius), std::max(0.0, border->borderWidth)};
        // The band lies within borderWidth + 3 outside the frame and leaves a hole more than 3
        // inside it (more than 3 + radius near the corners): most points are decided without
        // building the stroked path. The half point keeps the path's own antialiasing-free edges
        // out of the shortcut.
        const double outside = shape.borderWidth + 3 + 0.5;
        if (!frame.adjusted(-outside, -outside, outside, outside).contains(point))
            return false;
        const double inside = 3 + 0.5;
        const double corner = inside + shape.cornerRadius;
        const auto inHole = [&](const QRectF &hole) { return hole.width() > 0 && hole.height() > 0 && hole.contains(point); };
        if (inHole(frame.adjusted(corner, inside, -corner, -inside)) || inHole(frame.adjusted(inside, corner, -inside, -corner)))
            return false;
        return shape.path(frame).contains(point);
    }
    return containsHalfOpen(frame, point);
}

} // namespace talvenor
