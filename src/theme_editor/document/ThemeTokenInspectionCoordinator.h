#pragma once

#include "theme/ThemeEditorSnapshot.h"
#include "theme/ThemeInspection.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace talvenor {

class ThemeTokenMenuPresenter;

// The state behind click-to-inspect in the theme editor's previews: the regions of the current
// layout and which of them a point hits (best first), the region under the pointer, the
// selected region with the editor object it stands for, the token menu of everything under the
// pointer, and the direct manipulation of image layers (move by dragging, resize from a corner
// within 7 points, nudge by the arrow keys), each written into the draft: a whole drag inside one
// draft transaction, a nudge as an ordinary edit. The draft is held weakly; once it is gone,
// manipulation does nothing and writes nothing. Main thread only.
class ThemeTokenInspectionCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr double kCornerZone = 7;
    static constexpr double kOffsetLimit = 256;
    static constexpr double kMinimumScale = 0.1;
    static constexpr double kMaximumScale = 4;
    // The scale at which an image's longer side reaches this many pixels is the largest a drag sets.
    static constexpr double kLargestImageSide = 2048;

    explicit ThemeTokenInspectionCoordinator(ThemeTokenMenuPresenter &menu, QObject *parent = nullptr);
    ~ThemeTokenInspectionCoordinator() override;

    void setDraft(ThemeEditorDraft *draft);
    ThemeEditorDraft *draft() const { return m_draft; }
    // Off while the editor compares: no clicks, menus, drags or nudges (hover still follows).
    void setEnabled(bool isEnabled) { m_isEnabled = isEnabled; }
    bool isEnabled() const { return m_isEnabled; }

    const std::optional<ThemeInspectorTokenTargets> &hoveredTargets() const { return m_hoveredTargets; }
    const std::optional<QUuid> &activeRegionID() const { return m_activeRegionID; }
    const std::optional<QUuid> &selectedRegionID() const { return m_selectedRegionID; }
    // The document as it was when the running image move or resize began.
    const std::optional<ThemeEditorSnapshot> &layoutSnapshot() const { return m_layoutSnapshot; }
    const std::optional<QString> &selectedInstanceID() const { return m_selectedInstanceID; }
    const std::optional<ThemeEditorObject> &selectedObject() const { return m_selectedObject; }
    const QList<ThemeInspectionRegion> &regions() const { return m_regions; }
    bool isTransforming() const { return m_transform.has_value(); }

    // The regions of a new layout, in the order the previews reported them; the selection stays
    // on its object (a capsule selection moves to the capsule's background region).
    void resolveSelection(QList<ThemeInspectionRegion> regions);
    // The regions under the point: higher hit priority first, then the one reported later.
    QList<ThemeInspectionRegion> regionsAt(QPointF point) const;
    // The region standing for the object, preferably in the instance.
    std::optional<ThemeInspectionRegion> regionForObject(ThemeEditorObject object,
                                                         const std::optional<QString> &instanceID) const;
    std::optional<ThemeInspectionRegion> selectedRegion() const;

    // None when the pointer left the previews.
    void updateHover(std::optional<QPointF> point);
    // Selects the region's object through its canonical region in the region's instance; none
    // clears the selection. Announces the targets by objectSelected.
    void selectObject(const std::optional<ThemeInspectionRegion> &region);
    // The object chosen in the editor's object tree: selected without objectSelected.
    void setSelectedObject(ThemeEditorObject object);
    // A right click: the menu of the objects under the point, or the selection cleared when
    // nothing is there.
    void showTokenMenu(QPointF point);
    // A menu item was chosen; a region gone meanwhile clears the selection.
    void selectMenuTarget(const QString &regionID);

    // A left press: selects under the pointer unless it is on (or at a corner of) the selected
    // image; true when an image move or resize began.
    bool beginTransform(QPointF point);
    void updateTransform(QPointF point);
    // The drag becomes one undo step (none when nothing changed).
    void endTransform();
    // The image goes back to where the press found it; no undo step.
    void cancelTransform();
    // Moves the selected image layer; false when no image object is selected or it has no image.
    bool nudgeSelectedImage(QPointF delta);

Q_SIGNALS:
    void hoveredTargetsChanged();
    void activeRegionIDChanged();
    void selectedRegionIDChanged();
    void layoutSnapshotChanged();
    // A selection was made in the previews (possibly an empty one).
    void objectSelected(const talvenor::ThemeInspectorTokenTargets &targets);
    // An image move or resize began.
    void transformBegan();

private:
    struct ImageTransform {
        ThemeAssetRole role;
        QPointF start;
        QPointF center;
        double scale;
        ThemeOffset offset;
        double maximum;
        bool isResizing;
    };

    void setSelectedRegionID(std::optional<QUuid> id);
    void finishTransform();

    ThemeTokenMenuPresenter &m_menu;
    QPointer<ThemeEditorDraft> m_draft;
    bool m_isEnabled = true;
    std::optional<ThemeInspectorTokenTargets> m_hoveredTargets;
    std::optional<QUuid> m_activeRegionID;
    std::optional<QUuid> m_selectedRegionID;
    std::optional<ThemeEditorSnapshot> m_layoutSnapshot;
    std::optional<QString> m_selectedInstanceID;
    QList<ThemeInspectionRegion> m_regions;
    std::optional<ThemeEditorObject> m_selectedObject;
    std::optional<ImageTransform> m_transform;
};

namespace themeEditorObject {

// The image role of the four image objects; none for every other object.
std::optional<ThemeAssetRole> imageRole(ThemeEditorObject object);

} // namespace themeEditorObject

} // namespace talvenor
