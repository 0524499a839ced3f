#pragma once

#include "screens/dashboard/ActivityHeatmap.h"

#include <QAbstractButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace talvenor {

// One day of the heat map: an 11-point square shaded by its recordings, outlined while selected;
// pressing it toggles the selection.
class HeatmapDayCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 11;

    HeatmapDayCell(DashboardActivityBucket bucket, double opacity, bool selected, QWidget *parent = nullptr);

    const DashboardActivityBucket &bucket() const { return m_bucket; }
    double opacity() const { return m_opacity; }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DashboardActivityBucket m_bucket;
    double m_opacity;
    bool m_selected;
};

// The activity tile: a header with the span shown, as many of the newest week columns as fit,
// the selected day's figures (or a hint), and a note, on a rounded card.
class DashboardHeatmapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 14;

    explicit DashboardHeatmapView(DashboardCalendar calendar, QWidget *parent = nullptr);

    ActivityHeatmap &model() { return *m_model; }
    // The cells on screen, column by column and top to bottom.
    QList<HeatmapDayCell *> cells() const;
    QLabel *caption() const { return m_caption; }
    QWidget *detail() const { return m_detail; }
    // New data (the year of day buckets and the statistics version they come from); every
    // text is read again with it.
    void setBuckets(QList<DashboardActivityBucket> buckets, int statsVersion);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void rebuildGrid();
    void rebuildDetail();

    ActivityHeatmap *m_model = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_grid = nullptr;
    QVBoxLayout *m_detailArea = nullptr;
    QWidget *m_detail = nullptr;
    QLabel *m_note = nullptr;
    QList<HeatmapDayCell *> m_cells;
};

} // namespace talvenor
