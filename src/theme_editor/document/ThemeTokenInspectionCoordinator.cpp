/*
 * Turns pointer positions over the previews into a hovered region, a selected object and edits to
 * the draft's image layers. Hover, presses and the right-click menu find their regions through
 * regionsAt; a selection then goes through regionForObject, so that one region stands for an
 * object however it was picked. The selected object and instance outlive a layout, and
 * resolveSelection finds their region again among the new ones. A drag runs beginTransform,
 * updateTransform, then endTransform or cancelTransform. It keeps a draft transaction open in
 * between, so a drag that began must reach one of the last two.
 */
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"

#include "core/LanguageManager.h"
#include "theme/ThemeImageChecks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace talvenor {

namespace {

std::optional<ThemeEditorObject> objectOf(const ThemeInspectionRegion &region)
{
    return themeEditorObject::forTargets(region.targets);
}

// Minimum edges inside, maximum edges outside, as the regions' own hit test.
bool containsHalfOpen(const QRectF &rect, const QPointF &point)
{
    // QRectF::contains would also take the right and bottom edges. Here a frame from 0 to 10 holds
    // x = 0 but not x = 10, so adjoining frames never both claim a point on their shared edge.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

bool isNearCorner(const QRectF &frame, const QPointF &point, double zone)
{
    // The zone reaches to both sides of a corner, so it also covers points outside the frame. With
    // a zone of 7 and a corner at (100, 50), (106, 44) is near that corner and (108, 50) is not.
    const QPointF corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
    return std::any_of(std::begin(corners), std::end(corners), [&](const QPointF &corner) {
        return std::abs(point.x() - corner.x()) <= zone && std::abs(point.y() - corner.y()) <= zone;
    });
}

double clampOffset(double value)
{
    return std::clamp(value, -ThemeTokenInspectionCoordinator::kOffsetLimit, ThemeTokenInspectionCoordinator::kOffsetLimit);
}

// The layer of the role in the definition: its scale and offset.
std::pair<double, ThemeOffset> imageLayerPlacement(const ThemeDefinition &definition, ThemeAssetRole role)
{
    const ThemeSurfaceStyle &surface = definition.*themeAssetRole::surfaceKeyPath(role);
    if (themeAssetRole::isBackgroundRole(role))
        return {surface.background.scale, surface.background.offset};
    return {surface.foregroundDecoration.scale, surface.foregroundDecoration.offset};
}

// The largest scale a drag may set: where the longer side reaches 2048 pixels, within 0.1…4.
double maximumScale(QSize pixels)
{
    const double longestSide = std::max(pixels.width(), pixels.height());
    if (longestSide <= 0)
        return ThemeTokenInspectionCoordinator::kMinimumScale;
    // The lower bound is applied last and so wins: a longer side of 4096 pixels gives 0.5, 256
    // pixels gives 8 cut to 4, and 40960 pixels gives 0.05 raised to 0.1.
    return std::max(std::min(ThemeTokenInspectionCoordinator::kLargestImageSide / longestSide,
                             ThemeTokenInspectionCoordinator::kMaximumScale),
                    ThemeTokenInspectionCoordinator::kMinimumScale);
}

} // namespace

std::optional<ThemeAssetRole> themeEditorObject::imageRole(ThemeEditorObject object)
{
    switch (object) {
    case ThemeEditorObject::capsuleBackgroundImage:
        return ThemeAssetRole::capsuleBackground;
    case ThemeEditorObject::capsuleForegroundImage:
        return ThemeAssetRole::capsuleForeground;
    case ThemeEditorObject::resultBackgroundImage:
        return ThemeAssetRole::panelBackground;
    case ThemeEditorObject::resultForegroundImage:
        return ThemeAssetRole::panelForeground;
    default:
        return std::nullopt;
    }
}

ThemeTokenInspectionCoordinator::ThemeTokenInspectionCoordinator(ThemeTokenMenuPresenter &menu, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
{
}

ThemeTokenInspectionCoordinator::~ThemeTokenInspectionCoordinator() = default;

void ThemeTokenInspectionCoordinator::setDraft(ThemeEditorDraft *draft)
{
    m_draft = draft;
}

std::optional<ThemeInspectionRegion> ThemeTokenInspectionCoordinator::selectedRegion() const
{
    if (!m_selectedRegionID)
        return std::nullopt;
    for (const ThemeInspectionRegion &region : m_regions) {
        if (region.id == *m_selectedRegionID)
            return region;
    }
    return std::nullopt;
}

QList<ThemeInspectionRegion> ThemeTokenInspectionCoordinator::regionsAt(QPointF point) const
{
    struct Hit {
        int priority;
        qsizetype index;
    };
    QList<Hit> hits;
    for (qsizetype index = 0; index < m_regions.size(); ++index) {
        const ThemeInspectionRegion &region = m_regions[index];
        if (region.contains(point))
            hits.append({themeInspectionPriority(region.targets), index});
    }
    // Indexes are unique, so no two hits compare equal and the order is fixed without a stable
    // sort. Hits of priority 5 at index 1, 2 at index 2 and 5 at index 3 come out as 3, 1, 2.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.priority != b.priority ? a.priority > b.priority : a.index > b.index;
    });
    QList<ThemeInspectionRegion> ordered;
    ordered.reserve(hits.size());
    for (const Hit &hit : hits)
        ordered.append(m_regions[hit.index]);
    return ordered;
}

std::optional<ThemeInspectionRegion>
ThemeTokenInspectionCoordinator::regionForObject(ThemeEditorObject object, const std::optional<QString> &instanceID) const
{
    QList<const ThemeInspectionRegion *> candidates;
    QList<const ThemeInspectionRegion *> inInstance;
    for (const ThemeInspectionRegion &region : m_regions) {
        if (objectOf(region) != object)
            continue;
        candidates.append(&region);
        if (region.instanceID == instanceID)
            inInstance.append(&region);
    }
    // When the instance has no region for the object, all matches are used, in reported order. An
    // absent instanceID matches the regions that have none either.
    const QList<const ThemeInspectionRegion *> &used = inInstance.isEmpty() ? candidates : inInstance;
    // The capsule's region is the one whose targets are exactly its background, wherever it is in
    // the list. Without one, the first match is used as for other objects.
    if (object == ThemeEditorObject::capsule) {
        const ThemeInspectorTokenTargets background{ThemeInspectorTokenTarget::capsuleBackground};
        for (const ThemeInspectionRegion *region : used) {
            if (region->targets == background)
                return *region;
        }
    }
    if (used.isEmpty())
        return std::nullopt;
    return *used.front();
}

void ThemeTokenInspectionCoordinator::setSelectedRegionID(std::optional<QUuid> id)
{
    if (m_selectedRegionID == id)
        return;
    m_selectedRegionID = id;
    Q_EMIT selectedRegionIDChanged();
}

void ThemeTokenInspectionCoordinator::resolveSelection(QList<ThemeInspectionRegion> regions)
{
    m_regions = std::move(regions);
    if (!m_selectedObject)
        return;
    // A region that kept its id stays selected. Otherwise the object is looked up again; when it
    // has no region now, only the region id is cleared, and the object and instance stay for a
    // later layout to match.
    if (selectedRegion() && m_selectedObject != ThemeEditorObject::capsule)
        return;
    const auto region = regionForObject(*m_selectedObject, m_selectedInstanceID);
    setSelectedRegionID(region ? std::optional(region->id) : std::nullopt);
}

void ThemeTokenInspectionCoordinator::updateHover(std::optional<QPointF> point)
{
    std::optional<ThemeInspectionRegion> region;
    if (point) {
        const QList<ThemeInspectionRegion> hits = regionsAt(*point);
        if (!hits.isEmpty())
            region = hits.front();
    }
    const std::optional<QUuid> id = region ? std::optional(region->id) : std::nullopt;
    if (id == m_activeRegionID)
        return;
    m_activeRegionID = id;
    Q_EMIT activeRegionIDChanged();
    m_hoveredTargets = region ? std::optional(region->targets) : std::nullopt;
    Q_EMIT hoveredTargetsChanged();
}

void ThemeTokenInspectionCoordinator::selectObject(const std::optional<ThemeInspectionRegion> &region)
{
    std::optional<ThemeInspectionRegion> chosen = region;
    std::optional<ThemeEditorObject> object;
    if (region) {
        object = objectOf(*region);
        if (object) {
            if (auto canonical = regionForObject(*object, region->instanceID))
                chosen = std::move(canonical);
        }
    }
    // selectedRegionIDChanged goes out before the instance and object are updated. objectSelected
    // comes last, when all three agree, and also when the same region is selected again.
    setSelectedRegionID(chosen ? std::optional(chosen->id) : std::nullopt);
    m_selectedInstanceID = chosen ? chosen->instanceID : std::nullopt;
    m_selectedObject = object;
    Q_EMIT objectSelected(chosen ? chosen->targets : ThemeInspectorTokenTargets{});
}

void ThemeTokenInspectionCoordinator::setSelectedObject(ThemeEditorObject object)
{
    m_selectedObject = object;
    // The instance of the last preview selection is kept, so a choice in the tree stays in that
    // instance where it can. An object without a region stays selected, which is enough for
    // nudgeSelectedImage.
    const auto region = regionForObject(object, m_selectedInstanceID);
    setSelectedRegionID(region ? std::optional(region->id) : std::nullopt);
}

void ThemeTokenInspectionCoordinator::showTokenMenu(QPointF point)
{
    if (!m_isEnabled)
        return;
    const QList<ThemeInspectionRegion> hits = regionsAt(point);
    if (hits.isEmpty()) {
        selectObject(std::nullopt);
        return;
    }
    QList<ThemeTokenMenuItem> items;
    std::set<ThemeEditorObject> listed;
    for (const ThemeInspectionRegion &region : hits) {
        const auto object = objectOf(region);
        if (!object || listed.contains(*object))
            continue;
        listed.insert(*object);
        items.append({.title = localizedString(themeEditorObject::labelKey(*object)),
                      .regionID = region.id.toString(QUuid::WithoutBraces).toUpper()});
    }
    // A menu without items would only flash an empty frame; the selection stays as it is.
    if (items.isEmpty())
        return;
    // The pick can come after this call has returned, and even after this object is gone, hence
    // the weak pointer. The item carries only a region id, which selectMenuTarget looks up in the
    // layout current at the pick.
    m_menu.popUp(items, [self = QPointer(this)](const QString &regionID) {
        if (self)
            self->selectMenuTarget(regionID);
    });
}

void ThemeTokenInspectionCoordinator::selectMenuTarget(const QString &regionID)
{
    // Text that is no UUID parses to a null id, which must not match a region.
    const QUuid id = QUuid::fromString(regionID);
    for (const ThemeInspectionRegion &region : std::as_const(m_regions)) {
        if (!id.isNull() && region.id == id) {
            selectObject(region);
            return;
        }
    }
    selectObject(std::nullopt);
}

bool ThemeTokenInspectionCoordinator::beginTransform(QPointF point)
{
    if (!m_isEnabled || !m_draft)
        return false;

    // A press on the selected image, or in the corner zone just outside it, keeps the selection
    // even when another region ranks higher there. Where both flags hold, the drag resizes.
    bool isResizing = false;
    bool isInside = false;
    if (const auto selected = selectedRegion()) {
        const auto object = objectOf(*selected);
        if (object && themeEditorObject::imageRole(*object)) {
            isResizing = isNearCorner(selected->frame, point, kCornerZone);
            isInside = containsHalfOpen(selected->frame, point);
        }
    }
    // Any other press selects first and can go on to move the image it just selected. It never
    // resizes, because isResizing stays false: a corner works only on an image selected before the
    // press.
    if (!isResizing && !isInside) {
        const QList<ThemeInspectionRegion> hits = regionsAt(point);
        selectObject(hits.isEmpty() ? std::nullopt : std::optional(hits.front()));
    }

    const auto selected = selectedRegion();
    if (!selected)
        return false;
    const auto object = objectOf(*selected);
    const auto role = object ? themeEditorObject::imageRole(*object) : std::nullopt;
    if (!role)
        return false;
    const auto image = m_draft->assets().find(*role);
    if (image == m_draft->assets().end())
        return false;
    const auto pixels = themeImageChecks::pixelSize(image->second.bytes());
    if (!pixels)
        return false;
    // selectObject may have chosen the canonical region instead of the one under the pointer; a
    // press outside that frame only selects.
    if (!isResizing && !containsHalfOpen(selected->frame, point))
        return false;

    const auto [scale, offset] = imageLayerPlacement(m_draft->definition(), *role);
    // The signal comes before beginTransaction, so changes a receiver makes to the draft here are
    // not collected into the drag's step.
    Q_EMIT transformBegan();
    // A receiver of transformBegan may have let the draft go.
    if (!m_draft)
        return false;
    m_draft->beginTransaction();
    m_transform = ImageTransform{
        .role = *role,
        .start = point,
        .center = selected->frame.center(),
        .scale = scale,
        .offset = offset,
        .maximum = maximumScale(*pixels),
        .isResizing = isResizing,
    };
    m_layoutSnapshot = m_draft->snapshot();
    Q_EMIT layoutSnapshotChanged();
    return true;
}

void ThemeTokenInspectionCoordinator::updateTransform(QPointF point)
{
    if (!m_transform || !m_draft)
        return;
    // Each update starts from the values at the press, not from the last update, so clamping loses
    // nothing: from offset 250, a drag of 20 stops at 256, and dragging back to the start gives
    // 250 again.
    const ImageTransform &transform = *m_transform;
    double scale = transform.scale;
    ThemeOffset offset = transform.offset;
    if (transform.isResizing) {
        // The pointer projected onto the line from the centre through the pressed corner,
        // relative to that corner's distance at the press.
        const QPointF pressed = transform.start - transform.center;
        const double length = QPointF::dotProduct(pressed, pressed);
        if (length > 0) {
            // With the centre at (100, 100) and the press at (150, 150), `pressed` is (50, 50) and
            // `length`, which is a squared length, is 5000. A pointer at (175, 175) gives 7500 /
            // 5000 = 1.5, so a scale of 1 becomes 1.5. Past the centre the projection is negative
            // and the scale stops at 0.1.
            const double projection = QPointF::dotProduct(point - transform.center, pressed) / length;
            scale = std::min(std::max(transform.scale * projection, kMinimumScale), transform.maximum);
        }
    } else {
        offset = ThemeOffset{
            .x = clampOffset(transform.offset.x + (point.x() - transform.start.x())),
            .y = clampOffset(transform.offset.y + (point.y() - transform.start.y())),
        };
    }
    m_draft->setImageTransform(transform.role, scale, offset);
}

void ThemeTokenInspectionCoordinator::endTransform()
{
    if (!m_transform)
        return;
    if (m_draft)
        m_draft->commitTransaction(localizedString("theme.editor.edit_action"));
    finishTransform();
}

void ThemeTokenInspectionCoordinator::cancelTransform()
{
    if (!m_transform)
        return;
    if (m_draft)
        m_draft->revertTransaction();
    finishTransform();
}

void ThemeTokenInspectionCoordinator::finishTransform()
{
    // Cleared before the signal, so isTransforming() already answers false to its receivers.
    m_transform.reset();
    m_layoutSnapshot.reset();
    Q_EMIT layoutSnapshotChanged();
}

bool ThemeTokenInspectionCoordinator::nudgeSelectedImage(QPointF delta)
{
    if (!m_isEnabled || !m_draft || !m_selectedObject)
        return false;
    const auto role = themeEditorObject::imageRole(*m_selectedObject);
    if (!role || !m_draft->assets().contains(*role))
        return false;
    const auto [scale, offset] = imageLayerPlacement(m_draft->definition(), *role);
    // No transaction is opened here, so the edit is recorded on its own and quick repeats merge by
    // the draft's usual window. At the offset limit nothing moves, yet the result is still true.
    m_draft->setImageTransform(*role, scale,
                               ThemeOffset{.x = clampOffset(offset.x + delta.x()), .y = clampOffset(offset.y + delta.y())});
    return true;
}

} // namespace talvenor
