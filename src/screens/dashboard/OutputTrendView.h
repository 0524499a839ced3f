#pragma once

#include "screens/dashboard/OutputTrend.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace talvenor {

class SegmentedPicker;

// One bar of the trend: the count on top, the bar, and the period under it; the tooltip (also
// its accessible name) tells characters, voice time and speed.
class TrendBarColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 39;
    static constexpr int kHeight = 165;

    explicit TrendBarColumn(OutputTrendBar bar, QWidget *parent = nullptr);

    const OutputTrendBar &bar() const { return m_bar; }
    // Where the bar itself is drawn.
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OutputTrendBar m_bar;
};

// The output trend: its header with the day/week picker, the week comparison in weekly mode,
// and the twelve bars, scrolling sideways when the card is narrower than they are.
class OutputTrendView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarSpacing = 12;
    static constexpr int kRowMinimumWidth = 600;

    explicit OutputTrendView(QWidget *parent = nullptr);

    void setTrend(const OutputTrend &trend);
    SegmentedPicker *periodPicker() const { return m_picker; }
    QList<TrendBarColumn *> columns() const { return m_columns; }
    QWidget *weekChangeRow() const { return m_weekChangeRow; }
    QLabel *weekChangeText() const { return m_weekChangeText; }
    QLabel *caption() const { return m_caption; }

Q_SIGNALS:
    void periodChosen(talvenor::DashboardActivityPeriod period);

private:
    SegmentedPicker *m_picker = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_weekChangeRow = nullptr;
    QLabel *m_weekChangeLabel = nullptr;
    QLabel *m_weekChangeText = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QList<TrendBarColumn *> m_columns;
};

} // namespace talvenor
