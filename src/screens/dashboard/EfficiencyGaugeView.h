#pragma once

#include "screens/dashboard/DashboardSummary.h"

#include <QWidget>

class QLabel;

namespace talvenor {

// The efficiency gauge: a 0x to 3x track with the user's multiplier as a fill and a marker,
// the 1x mark of typing speed, and the speed label riding above the marker. A multiplier beyond
// 3x fills the track, turns the marker to point past its end and marks the end ">3x"; the label
// keeps the true figure.
class EfficiencyGaugeView : public QWidget {
    Q_OBJECT
public:
    explicit EfficiencyGaugeView(QWidget *parent = nullptr);

    void setReading(const EfficiencyReading &reading);
    const EfficiencyReading &reading() const { return m_reading; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EfficiencyReading m_reading;
};

// The gauge with, without data, the explanation under it; one element for assistive
// technology, named by the reading.
class EfficiencySection : public QWidget {
    Q_OBJECT
public:
    explicit EfficiencySection(QWidget *parent = nullptr);

    void setReading(const EfficiencyReading &reading);
    EfficiencyGaugeView *gauge() const { return m_gauge; }
    QLabel *noDataText() const { return m_noData; }

private:
    EfficiencyGaugeView *m_gauge = nullptr;
    QLabel *m_noData = nullptr;
};

} // namespace talvenor
