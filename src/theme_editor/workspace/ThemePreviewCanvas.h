#pragma once

#include "theme/ThemeInspectionContext.h"
#include "theme/ThemeRecord.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace talvenor {

class AudioLevelProvider;
class Clock;
class ThemePreviewInspectionOverlay;
class ThemeResultPanelStateMatrix;
class ThemeStateMatrixPreview;
class ThemeTokenInspectionCoordinator;

// The canvas of the editor's preview column: the capsule in its eight states and the result
// panel in its four, each under its section title, with the inspection overlay laid over them.
// The themed views inside offer their regions here; once per turn of the event loop after any of
// them changed (and after layout), the canvas gathers them in its own coordinates, in the order
// of the widget tree with a view's own regions after those of its children, and hands them to
// the coordinator. Without a coordinator (while comparing) it gathers nothing and nothing is
// outlined. The grids take no input. Main thread only.
class ThemePreviewCanvas final : public QWidget, public ThemeInspectionSink {
    Q_OBJECT
public:
    // `clock` turns the result panels' spinners.
    ThemePreviewCanvas(ThemeRecord record, AudioLevelProvider &liveAudio, Clock &clock, QWidget *parent = nullptr);
    ~ThemePreviewCanvas() override;

    void setRecord(ThemeRecord record);
    void setLabelColor(QColor labelColor);
    void setMotion(bool continuousAnimations, bool reduceMotion);
    void setSidePadding(double padding);
    // None: nothing is gathered or outlined.
    void setInspection(ThemeTokenInspectionCoordinator *coordinator);
    ThemeTokenInspectionCoordinator *inspection() const { return m_coordinator; }
    bool reducesMotion() const { return m_reduceMotion; }

    // The regions of the last gathering, in canvas coordinates.
    const QList<ThemeInspectionRegion> &regions() const { return m_regions; }
    // Gathers at once instead of on the next turn of the event loop.
    void gatherRegions();

    ThemeStateMatrixPreview &capsuleMatrix() const { return *m_capsuleMatrix; }
    ThemeResultPanelStateMatrix &resultMatrix() const { return *m_resultMatrix; }
    ThemePreviewInspectionOverlay &overlay() const { return *m_overlay; }
    QLabel &capsuleTitle() const { return *m_capsuleTitle; }
    QLabel &resultTitle() const { return *m_resultTitle; }

    void addSource(QWidget &source, Regions regions) override;
    void removeSource(QWidget &source) override;
    void regionsChanged() override;

Q_SIGNALS:
    void regionsGathered();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Source {
        QPointer<QWidget> widget;
        Regions regions;
    };

    void gatherFrom(QWidget &widget, QList<ThemeInspectionRegion> &regions);
    void showTitles();

    QHash<QWidget *, Source> m_sources;
    QList<ThemeInspectionRegion> m_regions;
    QPointer<ThemeTokenInspectionCoordinator> m_coordinator;
    bool m_isGatherPending = false;
    bool m_reduceMotion = false;
    QColor m_labelColor;
    QLabel *m_capsuleTitle = nullptr;
    QLabel *m_resultTitle = nullptr;
    ThemeStateMatrixPreview *m_capsuleMatrix = nullptr;
    ThemeResultPanelStateMatrix *m_resultMatrix = nullptr;
    ThemePreviewInspectionOverlay *m_overlay = nullptr;
};

} // namespace talvenor
