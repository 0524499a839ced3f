/*
 * Builds the home page once and from then on only refills it. New statistics, changed recordings,
 * a language change and a newly picked range or period all lead to refresh(), which evaluates the
 * dashboard from the store, clock, calendar and locale in m_dependencies and hands the results to
 * the child views. The picked range and period are held here, and the child controls report
 * choices back. A reset goes through a confirmation box; its reset button clears the store, and
 * the raised statistics version brings the page back to refresh().
 */
#include "screens/dashboard/HomeScreen.h"

#include "core/LanguageManager.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryStore.h"
#include "platform/Clock.h"
#include "screens/dashboard/DashboardHeatmapView.h"
#include "screens/dashboard/DashboardMetricCard.h"
#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardSummaryGrid.h"
#include "screens/dashboard/DashboardSymbol.h"
#include "screens/dashboard/EfficiencyGaugeView.h"
#include "screens/dashboard/OutputTrendView.h"
#include "screens/dashboard/SegmentedPicker.h"
#include "ui/AppPalette.h"
#include "ui/ProgramMessageBox.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The 28-point square around the reset symbol; the whole square takes clicks.
class ResetStatsButton : public QAbstractButton {
public:
    ResetStatsButton()
    {
        setObjectName(QStringLiteral("reset-stats-button"));
        // The symbol's rectangle in paintEvent() relies on this size: 7 + 14 + 7 = 28 centres it,
        // so the two must change together.
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // QAbstractButton draws nothing itself, so the pressed state has to be shown here; the
        // fainter accent does that.
        QPainter painter(this);
        paintDashboardSymbol(painter, QStringLiteral("arrow.counterclockwise"), QRectF(7, 7, 14, 14),
                             dashboardStyle::accent(isDown() ? 0.6 : 1.0));
    }
};

// The dashboard's card: the text background colour inside a separator-coloured line.
class DashboardCard : public QWidget {
public:
    DashboardCard() { setObjectName(QStringLiteral("dashboard-card")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        dashboardStyle::paintCard(painter, *this, rect(), 16, appPalette::textBackground(*this));
    }
};

} // namespace

HomeScreen::HomeScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("home.title"), localizedString("home.subtitle"), Scrolling::vertical,
                           nullptr, parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("home-screen"));
    // The card has to be built before the connections and the first refresh(), which uses the
    // child views without checking them for null.
    addContent(buildCard());
    connect(&m_dependencies.history, &HistoryStore::dashboardStatsVersionChanged, this, &HomeScreen::refresh);
    connect(&m_dependencies.history, &HistoryStore::recordingsChanged, this, &HomeScreen::refresh);
    // There may be no shared LanguageManager; the page then works without language changes and
    // refresh() falls back to English.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &HomeScreen::refresh);
    // buildCard() leaves titles, picker options and tiles empty, so this first call is what fills
    // the page.
    refresh();
}

QWidget *HomeScreen::buildCard()
{
    auto *card = new DashboardCard;
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);

    auto *summary = new QVBoxLayout;
    summary->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    const QFont headline = dashboardStyle::font(DashboardTextStyle::headline, QFont::DemiBold);
    header->addWidget(new DashboardSymbolView(QStringLiteral("chart.bar.fill"), QFontMetrics(headline).height() - 2,
                                              dashboardStyle::accent()));
    m_summaryTitle = new QLabel;
    m_summaryTitle->setFont(headline);
    header->addWidget(m_summaryTitle);
    m_resetButton = new ResetStatsButton;
    connect(m_resetButton, &QAbstractButton::clicked, this, &HomeScreen::requestReset);
    header->addWidget(m_resetButton);
    header->addStretch(1);
    m_rangePicker = new SegmentedPicker(220);
    m_rangePicker->setObjectName(QStringLiteral("range-picker"));
    // The picker reports a position, which is read as an index into kAllCases. This holds because
    // refresh() fills the options from the same array in the same order.
    connect(m_rangePicker, &SegmentedPicker::chosen, this,
            [this](int index) { selectRange(dashboardTimeRange::kAllCases[size_t(index)]); });
    header->addWidget(m_rangePicker);
    summary->addLayout(header);

    auto *grid = new DashboardSummaryGrid(kGridSpacing);
    // The tiles start without a metric. refresh() fills them by position, so the order in m_cards
    // is the order of the metrics.
    for (int i = 0; i < 6; ++i) {
        auto *tile = new DashboardMetricCard({});
        m_cards.append(tile);
        grid->addWidget(tile);
    }
    m_heatmap = new DashboardHeatmapView(m_dependencies.calendar());
    grid->addWidget(m_heatmap);
    // Installed only after m_heatmap is set, since setSummaryGridWidth() uses the heat map at
    // once.
    grid->setWidthObserver([this](int width) { setSummaryGridWidth(width); });
    summary->addLayout(grid);

    m_efficiency = new EfficiencySection;
    summary->addWidget(m_efficiency);
    stack->addLayout(summary);

    m_trend = new OutputTrendView;
    connect(m_trend, &OutputTrendView::periodChosen, this, &HomeScreen::selectPeriod);
    stack->addWidget(m_trend);
    return card;
}

void HomeScreen::selectRange(DashboardTimeRange range)
{
    // Picking the range already shown costs no new evaluation.
    if (range == m_selectedRange)
        return;
    m_selectedRange = range;
    refresh();
}

void HomeScreen::selectPeriod(DashboardActivityPeriod period)
{
    if (period == m_activityPeriod)
        return;
    m_activityPeriod = period;
    refresh();
}

// With a spacing of 12, for example, a grid 684 wide leaves 660 for three columns, so 220 each and
// 192 for the heat map after the 28 of padding. The lower bound of 0 covers a grid too narrow to
// hold the gaps and the padding, where the result would be negative.
void HomeScreen::setSummaryGridWidth(int width)
{
    m_summaryGridWidth = width;
    // The heat map gets the third column less its card's padding on both sides.
    m_heatmap->model().setAvailableWidth(std::max(0.0, (width - 2.0 * kGridSpacing) / 3 - 28));
}

void HomeScreen::refresh()
{
    // Calendar and language are each read once per refresh, so the parts of one evaluation agree
    // on them.
    const DashboardCalendar calendar = m_dependencies.calendar();
    const AppLanguage language =
        LanguageManager::shared() ? LanguageManager::shared()->language() : AppLanguage::en;
    m_dashboard = buildHomeDashboard(m_dependencies.history.dashboardStatsStore(),
                                     HomeDashboardInputs{.range = m_selectedRange,
                                                         .period = m_activityPeriod,
                                                         .now = m_dependencies.clock.wallNow(),
                                                         .calendar = calendar,
                                                         .language = language,
                                                         .systemLocale = m_dependencies.systemLocale()});

    // The fixed texts are set again on each refresh because a language change arrives through this
    // same function.
    setTitle(localizedString("home.title"));
    setSubtitle(localizedString("home.subtitle"));
    m_summaryTitle->setText(localizedString("dashboard.title"));
    m_resetButton->setToolTip(localizedString("dashboard.reset_stats"));
    m_resetButton->setAccessibleName(localizedString("dashboard.reset_stats"));
    QStringList ranges;
    for (DashboardTimeRange range : dashboardTimeRange::kAllCases)
        ranges.append(dashboardTimeRange::title(range));
    // The options go in before the index that points into them.
    m_rangePicker->setOptions(ranges);
    // The cast takes the enum's value as a position, so the values of DashboardTimeRange must
    // follow the order of kAllCases, starting at 0.
    m_rangePicker->setCurrentIndex(int(m_selectedRange));
    m_rangePicker->setAccessibleName(localizedString("dashboard.range"));

    // The shorter list sets the limit: metrics beyond the tiles are not shown, and a tile without
    // a metric keeps what it had.
    for (int i = 0; i < m_cards.size() && i < m_dashboard.metrics.size(); ++i)
        m_cards[i]->setMetric(m_dashboard.metrics[i]);
    m_heatmap->setBuckets(m_dashboard.dayBuckets, m_dependencies.history.dashboardStatsVersion());
    m_efficiency->setReading(m_dashboard.efficiency);
    m_trend->setTrend(m_dashboard.trend);
}

void HomeScreen::requestReset()
{
    // While a confirmation is recorded here, another click on the reset button opens no second
    // box.
    if (m_resetConfirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, localizedString("dashboard.reset_confirm_title"),
                                localizedString("dashboard.reset_confirm_message"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("reset-stats-confirmation"));
    showProgramIcon(*box);
    // The box lives on the heap because open() returns at once while the user is still deciding;
    // this attribute frees it when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *cancel = box->addButton(localizedString("settings.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("reset-cancel"));
    QPushButton *reset = box->addButton(localizedString("dashboard.reset_confirm_action"), QMessageBox::DestructiveRole);
    reset->setObjectName(QStringLiteral("reset-confirm"));
    // Enter and Escape both land on cancel, so the statistics are cleared only by choosing the
    // reset button itself.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Tied to this button's click and not to the closing of the box, so that dismissing it in
    // another way changes nothing.
    connect(reset, &QPushButton::clicked, this, &HomeScreen::resetStatistics);
    m_resetConfirmation = box;
    box->open();
}

void HomeScreen::resetStatistics()
{
    // The store must be emptied before the version is raised: refresh() reads the store in answer
    // to that signal and would otherwise show the old totals again.
    m_dependencies.history.dashboardStatsStore().resetStats();
    // The store's version announces new statistics; the page is evaluated again on it.
    m_dependencies.history.bumpDashboardStatsVersion();
}

} // namespace talvenor
