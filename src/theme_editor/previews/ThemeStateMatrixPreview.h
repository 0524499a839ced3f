#pragma once

#include "overlay/CapsuleLayout.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemeRecord.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <memory>

class QLabel;

namespace talvenor {

class AudioLevelProvider;
class OverlayStateProvider;
class RecordingOverlayContent;
class ThemeInspectionSink;

// The capsule of one theme in each of the eight preview states, four to a row under their
// captions, for the theme editor. Every cell draws the capsule's own content from a state of its
// own with fixed values, so the editor sees each look side by side; the waveforms follow
// `liveAudio`. The four columns are at least 180 wide each and never reflow. Main thread only.
class ThemeStateMatrixPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    static constexpr int kMinimumColumnWidth = 180;
    static constexpr int kColumnSpacing = 16;
    static constexpr int kRowSpacing = 12;
    static constexpr int kMinimumCellHeight = 55;

    struct Cell {
        ThemeCapsulePreviewState state;
        // "capsule." followed by the caption: the preview instance of the cell's regions.
        QString instanceID;
        QWidget *frame = nullptr;
        QLabel *caption = nullptr;
        // Holds the capsule's place in the cell; the capsule itself is the grid's child, so it may
        // reach past its column (its badge room and images do) without being cut.
        QWidget *slot = nullptr;
        std::shared_ptr<OverlayStateProvider> overlayState;
        RecordingOverlayContent *content = nullptr;
    };

    ThemeStateMatrixPreview(ThemeRecord record, AudioLevelProvider &liveAudio, QColor labelColor,
                            QWidget *parent = nullptr);
    ~ThemeStateMatrixPreview() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    void setRecord(ThemeRecord record);
    void setLabelColor(QColor labelColor);
    void setReduceMotion(bool reduceMotion);
    // Whether looping animations may run (the editor allows them only while its sample plays).
    void setContinuousAnimations(bool enabled);
    // Inside the editor: each cell reports its regions as its own instance.
    void setInspectionSink(ThemeInspectionSink *sink);
    // The frozen capsule layout while the editor drags an image; none otherwise.
    void setLayoutSnapshot(std::optional<CapsuleLayoutSource> snapshot);

    // In the states' declaration order.
    const QList<Cell> &cells() const { return m_cells; }

private:
    void rebuild();
    void applyLabelColor();
    void applyCellInputs(Cell &cell);
    void placeContent(Cell &cell);

    ThemeRecord m_record;
    AudioLevelProvider &m_liveAudio;
    QColor m_labelColor;
    bool m_reduceMotion = false;
    bool m_continuousAnimations = true;
    ThemeInspectionSink *m_sink = nullptr;
    std::optional<CapsuleLayoutSource> m_layoutSnapshot;
    QList<Cell> m_cells;
};

} // namespace talvenor
