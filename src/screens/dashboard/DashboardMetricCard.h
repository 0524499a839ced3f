#pragma once

#include "screens/dashboard/DashboardSummary.h"

#include <QWidget>

class QLabel;

namespace talvenor {

class DashboardSymbolView;
class FittedText;

// A figure tile: the symbol, the figure with its unit on one baseline, and the caption under
// them, on an outlined rounded card. Read as one element by assistive technology.
class DashboardMetricCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 13;
    static constexpr int kPadding = 14;

    explicit DashboardMetricCard(const DashboardMetric &metric, QWidget *parent = nullptr);

    void setMetric(const DashboardMetric &metric);
    const DashboardMetric &metric() const { return m_metric; }
    FittedText *valueText() const { return m_value; }
    FittedText *unitText() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    DashboardMetric m_metric;
    DashboardSymbolView *m_symbol = nullptr;
    FittedText *m_value = nullptr;
    FittedText *m_unit = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace talvenor
