#pragma once

#include "screens/dashboard/HomeDashboard.h"
#include "ui/SettingsPageScaffold.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;

namespace talvenor {

class Clock;
class DashboardHeatmapView;
class DashboardMetricCard;
class EfficiencySection;
class HistoryStore;
class OutputTrendView;
class SegmentedPicker;

// The home tab: the usage dashboard. One card holds the summary (range picker, reset button,
// six figure tiles beside the activity heat map, the efficiency gauge) and the output trend.
// Everything is read again from the statistics store whenever the history store announces new
// statistics or the interface language changes; the range and the trend period live as long as
// the screen.
class HomeScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    static constexpr int kGridSpacing = 12;

    struct Dependencies {
        HistoryStore &history;
        const Clock &clock;
        // The user's calendar, read at every evaluation.
        std::function<DashboardCalendar()> calendar = DashboardCalendar::current;
        // The locale that groups whole numbers.
        std::function<QLocale()> systemLocale = [] { return QLocale::system(); };
    };

    explicit HomeScreen(Dependencies dependencies, QWidget *parent = nullptr);

    DashboardTimeRange selectedRange() const { return m_selectedRange; }
    DashboardActivityPeriod activityPeriod() const { return m_activityPeriod; }
    int summaryGridWidth() const { return m_summaryGridWidth; }
    const HomeDashboard &dashboard() const { return m_dashboard; }

    SegmentedPicker *rangePicker() const { return m_rangePicker; }
    QAbstractButton *resetButton() const { return m_resetButton; }
    QList<DashboardMetricCard *> metricCards() const { return m_cards; }
    DashboardHeatmapView *heatmap() const { return m_heatmap; }
    EfficiencySection *efficiency() const { return m_efficiency; }
    OutputTrendView *trend() const { return m_trend; }
    // The reset confirmation while it is open.
    QMessageBox *resetConfirmation() const { return m_resetConfirmation; }

    void selectRange(DashboardTimeRange range);
    void selectPeriod(DashboardActivityPeriod period);
    // Opens the reset confirmation.
    void requestReset();

private:
    QWidget *buildCard();
    void refresh();
    void resetStatistics();
    void setSummaryGridWidth(int width);

    Dependencies m_dependencies;
    DashboardTimeRange m_selectedRange = DashboardTimeRange::week;
    DashboardActivityPeriod m_activityPeriod = DashboardActivityPeriod::day;
    int m_summaryGridWidth = 0;
    HomeDashboard m_dashboard;

    QLabel *m_summaryTitle = nullptr;
    QAbstractButton *m_resetButton = nullptr;
    SegmentedPicker *m_rangePicker = nullptr;
    QList<DashboardMetricCard *> m_cards;
    DashboardHeatmapView *m_heatmap = nullptr;
    EfficiencySection *m_efficiency = nullptr;
    OutputTrendView *m_trend = nullptr;
    QPointer<QMessageBox> m_resetConfirmation;
};

} // namespace talvenor
