#pragma once

#include "overlay/CapsuleLayout.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemeRecord.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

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
// `liveAudio`. The columns are at least 180 wide and as wide as the widest capsule the states
// draw (its badge and overhanging images included), so no capsule reaches into a neighbour: when
// four such columns do not fit the width offered, the grid takes two, then one. Main thread only.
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
        std::shared_ptr<OverlayStateProvider> overlayState;
        // The cell's child, placed so that what it draws starts at the cell's leading edge.
        RecordingOverlayContent *content = nullptr;
        // The capsule's frame and the content's size when the grid was last laid out.
        QRect placedFrame;
        QSize placedSize;
    };

    ThemeStateMatrixPreview(ThemeRecord record, AudioLevelProvider &liveAudio, QColor labelColor,
                            QWidget *parent = nullptr);
    ~ThemeStateMatrixPreview() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;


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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Arrangement {
        int columns = 0;
        int columnWidth = 0;
        QList<int> rowHeights;
        int height() const;
    };

    void rebuild();
    void showCaptions();
    void applyLabelColor();
    void applyCellInputs(Cell &cell);
    QRect capsuleFrame(const Cell &cell) const;
    int captionHeight(const Cell &cell) const;
    Arrangement arrangementFor(int width) const;
    void arrange();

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
