/*
 * Builds the home dashboard on a made-up history, a manual clock and a Berlin calendar, then
 * clicks through it and reads back what its views show. open creates the history first and the
 * screen on top of its store; a test then sends mouse clicks, lets settle deliver the resulting
 * events and compares texts, models and geometry. Changes go through the same store the screen was
 * given, so a saved recording or a reset has to reach the tiles, the heat map and the trend
 * without the screen being reopened.
 */
#include "DashboardActivityFixture.h"
#include "DashboardTestCalendars.h"

#include "screens/dashboard/DashboardHeatmapView.h"
#include "screens/dashboard/DashboardMetricCard.h"
#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardTexts.h"
#include "screens/dashboard/EfficiencyGaugeView.h"
#include "screens/dashboard/FittedText.h"
#include "screens/dashboard/HomeScreen.h"
#include "screens/dashboard/OutputTrendView.h"
#include "screens/dashboard/SegmentedPicker.h"
#include "providers/LocalizationFixture.h"
#include "support/ManualClock.h"
#include "support/PixelCounts.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// A Wednesday: its week, starting on Monday, runs from 16 to 22 March.
const QDate kScreenToday(2026, 3, 18);

// Holds the fixed date, zone and store that the screen is built on. Tests call open first, since
// m_history and m_screen are null until then, and settle after a change whose effect arrives
// through the event queue.
class HomeScreenTest : public ::testing::Test {
protected:
    void open(const DashboardStatsPayload &payload)
    {
        m_history = std::make_unique<DashboardHistory>(m_clock, payload, m_calendar.timeZone);
        // Copied so that the callback holds its own calendar instead of a pointer to the fixture.
        // The fixed en_US locale below keeps digit grouping the same on every machine.
        const DashboardCalendar calendar = m_calendar;
        m_screen = std::make_unique<HomeScreen>(
            HomeScreen::Dependencies{.history = m_history->store(),
                                     .clock = m_clock,
                                     .calendar = [calendar] { return calendar; },
                                     .systemLocale = [] { return QLocale(QStringLiteral("en_US")); }});
        // The width matters to the tests: at 700 the heat map has no room for all 53 weeks.
        m_screen->resize(700, 1400);
        m_screen->show();
        settle();
    }

    static void settle()
    {
        // More than one round, because handling an event can post further ones, such as a layout
        // request after a text change.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    // In tile order: speed, characters per day, time saved, recordings per day, characters, voice
    // duration.
    QStringList tileValues() const
    {
        QStringList values;
        for (DashboardMetricCard *card : m_screen->metricCards())
            values.append(card->valueText()->text());
        return values;
    }

    void clickSegment(SegmentedPicker *picker, int index)
    {
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
        settle();
    }

    DashboardCalendar m_calendar = berlinMonday();
    // Starts at 15:00 in the same zone as m_calendar, so clock and calendar agree on the day.
    ManualClock m_clock{QDateTime(kScreenToday, QTime(15, 0), QTimeZone("Europe/Berlin"))};
    std::unique_ptr<DashboardHistory> m_history;
    // Declared after the clock and the history it is given, so it is destroyed before them.
    std::unique_ptr<HomeScreen> m_screen;
};

TEST_F(HomeScreenTest, AnEmptyHistoryShowsZeroesMissingFiguresAndNoSpeed)
{
    open({});
    const QString zero = QStringLiteral("0 dashboard.seconds_unit");
    // The screen opens on the week, whose divisor is fixed, so the per-day tiles show 0.
    EXPECT_EQ(tileValues(), (QStringList{"—", "0", zero, "0", "0", zero}));
    // The time saved carries its units inside the value, so the separate unit text stays hidden.
    EXPECT_FALSE(m_screen->metricCards()[2]->unitText()->isVisible());
    EXPECT_TRUE(m_screen->efficiency()->noDataText()->isVisible());
    EXPECT_EQ(m_screen->efficiency()->accessibleName(), QStringLiteral("dashboard.no_speed_data"));
    EXPECT_EQ(m_screen->trend()->columns().size(), 12);
    EXPECT_NE(m_screen->heatmap()->findChild<QLabel *>(QStringLiteral("heatmap-hint")), nullptr);

    // Segment 2 is all time; with no first recording there is nothing to divide by, and the
    // per-day tiles turn into dashes.
    clickSegment(m_screen->rangePicker(), 2);
    EXPECT_EQ(m_screen->selectedRange(), DashboardTimeRange::all);
    EXPECT_EQ(tileValues(), (QStringList{"—", "—", zero, "—", "0", zero}));
}

TEST_F(HomeScreenTest, TheRangeChangesTheFiguresButNeitherHeatmapNorTrend)
{
    open(dashboardYearOfActivity(kScreenToday));
    EXPECT_EQ(m_screen->selectedRange(), DashboardTimeRange::week);
    const QStringList week = tileValues();
    const QList<DashboardActivityBucket> days = m_screen->heatmap()->model().buckets();
    const OutputTrend trend = m_screen->dashboard().trend;

    clickSegment(m_screen->rangePicker(), 2);
    EXPECT_NE(tileValues(), week);
    EXPECT_EQ(m_screen->dashboard().stats, m_history->stats().usageStats(DashboardTimeRange::all));
    EXPECT_EQ(m_screen->heatmap()->model().buckets(), days);
    ASSERT_EQ(m_screen->dashboard().trend.bars.size(), trend.bars.size());
    for (int i = 0; i < trend.bars.size(); ++i)
        EXPECT_EQ(m_screen->dashboard().trend.bars[i].bucket, trend.bars[i].bucket);
    EXPECT_FALSE(m_screen->efficiency()->noDataText()->isVisible());
}

TEST_F(HomeScreenTest, TheHeatmapGetsTheThirdColumnLessItsPaddingAndTakesPresses)
{
    open(dashboardYearOfActivity(kScreenToday));
    const int gridWidth = m_screen->summaryGridWidth();
    ASSERT_GT(gridWidth, 300);
    ActivityHeatmap &heatmap = m_screen->heatmap()->model();
    // Two gaps of 12 leave three equal columns, and 28 of the third goes to padding: a grid of 624
    // would give 600 / 3 - 28 = 172.
    EXPECT_DOUBLE_EQ(heatmap.availableWidth(), (gridWidth - 24) / 3.0 - 28);
    EXPECT_EQ(heatmap.visibleWeekCount(), visibleWeekCount(53, heatmap.availableWidth()));
    EXPECT_EQ(m_screen->heatmap()->cells().size(), heatmap.visibleDates().size());

    HeatmapDayCell *today = m_screen->heatmap()->cells().last();
    QTest::mouseClick(today, Qt::LeftButton);
    settle();
    EXPECT_EQ(heatmap.selection().date, m_calendar.startOfDay(kScreenToday));
    // The cell is looked up again instead of through the earlier pointer, so the check does not
    // depend on the cells surviving a redraw.
    EXPECT_TRUE(m_screen->heatmap()->cells().last()->isSelected());
    EXPECT_EQ(m_screen->heatmap()->detail()->objectName(), QStringLiteral("heatmap-selection-detail"));
    EXPECT_TRUE(m_screen->heatmap()->detail()->accessibleName().startsWith(QStringLiteral("2026/3/18, ")));

    // Pressing the selected day again clears the selection and brings the hint back.
    QTest::mouseClick(m_screen->heatmap()->cells().last(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(heatmap.selection().date);
    EXPECT_EQ(m_screen->heatmap()->detail()->objectName(), QStringLiteral("heatmap-hint"));
}

TEST_F(HomeScreenTest, ACountedDictationRedrawsTheFiguresAndClearsTheSelectedDay)
{
    open({});
    // A day is selected first, so that the loss of the selection after the save can be observed.
    QTest::mouseClick(m_screen->heatmap()->cells().last(), Qt::LeftButton);
    ASSERT_TRUE(m_screen->heatmap()->model().selection().date);

    RecordingDraft draft;
    draft.originalText = QStringLiteral("x").repeated(1200);
    draft.durationSeconds = 60;
    // Blocks until the save coroutine has finished; updates to the screen may still be queued,
    // hence settle.
    QCoro::waitFor(m_history->store().saveRecording(std::move(draft)));
    settle();
    // The new figure rolls in.
    FittedText *characters = m_screen->metricCards()[4]->valueText();
    // Has to be read soon after the save, while the animation runs; the 400 ms wait that follows
    // must outlast it.
    EXPECT_TRUE(characters->isRolling());
    QTest::qWait(400);
    EXPECT_FALSE(characters->isRolling());
    EXPECT_EQ(characters->text(), QStringLiteral("1,200"));
    // 1200 characters in 60 s, so the speed is the same number as the character count, but written
    // without grouping.
    EXPECT_EQ(m_screen->metricCards()[0]->valueText()->text(), QStringLiteral("1200"));
    EXPECT_FALSE(m_screen->heatmap()->model().selection().date);
    EXPECT_EQ(m_screen->heatmap()->model().buckets().last().recordingCount, 1);
    EXPECT_EQ(m_screen->trend()->columns().last()->bar().countText, QStringLiteral("1,200"));
    EXPECT_EQ(m_screen->trend()->columns().last()->toolTip(),
              QStringLiteral("18 Mar: 1,200 dashboard.chars_unit, 1 dashboard.minutes_unit, 1200 "
                             "dashboard.chars_per_minute_unit"));
}

TEST_F(HomeScreenTest, ResetAsksFirstAndOnlyTheDestructiveButtonZeroesTheStatistics)
{
    open(dashboardYearOfActivity(kScreenToday));
    const QStringList before = tileValues();
    // The version tells a real reset from a cancelled one: unchanged after cancel, exactly one
    // higher after confirming.
    const int version = m_history->store().dashboardStatsVersion();

    QTest::mouseClick(m_screen->resetButton(), Qt::LeftButton);
    ASSERT_NE(m_screen->resetConfirmation(), nullptr);
    EXPECT_EQ(m_screen->resetConfirmation()->text(), QStringLiteral("dashboard.reset_confirm_message"));
    m_screen->resetConfirmation()->findChild<QPushButton *>(QStringLiteral("reset-cancel"))->click();
    settle();
    EXPECT_EQ(tileValues(), before);
    EXPECT_EQ(m_history->store().dashboardStatsVersion(), version);

    // No day is selected at this point, so the click selects today and the reset has something to
    // clear.
    QTest::mouseClick(m_screen->heatmap()->cells().last(), Qt::LeftButton);
    m_screen->requestReset();
    ASSERT_NE(m_screen->resetConfirmation(), nullptr);
    m_screen->resetConfirmation()->findChild<QPushButton *>(QStringLiteral("reset-confirm"))->click();
    settle();
    EXPECT_EQ(m_history->store().dashboardStatsVersion(), version + 1);
    EXPECT_EQ(m_history->stats().payload().events.size(), 0);
    const QString zero = QStringLiteral("0 dashboard.seconds_unit");
    EXPECT_EQ(tileValues(), (QStringList{"—", "0", zero, "0", "0", zero}));
    EXPECT_FALSE(m_screen->heatmap()->model().selection().date);
    // Bars without output keep a height of 4 instead of vanishing.
    for (TrendBarColumn *column : m_screen->trend()->columns())
        EXPECT_EQ(column->bar().height, 4);
}

TEST_F(HomeScreenTest, TheWeeklyTrendShowsTheWeekComparison)
{
    open(dashboardYearOfActivity(kScreenToday));
    EXPECT_FALSE(m_screen->trend()->weekChangeRow()->isVisible());
    EXPECT_EQ(m_screen->trend()->caption()->text(), QStringLiteral("dashboard.last_12_days"));

    clickSegment(m_screen->trend()->periodPicker(), 1);
    EXPECT_EQ(m_screen->activityPeriod(), DashboardActivityPeriod::week);
    EXPECT_TRUE(m_screen->trend()->weekChangeRow()->isVisible());
    EXPECT_EQ(m_screen->trend()->caption()->text(), QStringLiteral("dashboard.last_12_weeks"));
    // The expected text is worked out from the same samples, clock and calendar the screen was
    // given.
    const DashboardWeekChange change =
        weekChange(m_history->stats().activitySamples(), m_clock.wallNow(), m_calendar);
    EXPECT_EQ(m_screen->trend()->weekChangeText()->text(), weekChangeText(change));
    EXPECT_EQ(m_screen->trend()->columns().last()->bar().label, QStringLiteral("16–22 Mar"));
    // The tallest bar is the busiest week's.
    double tallest = 0;
    for (TrendBarColumn *column : m_screen->trend()->columns())
        tallest = std::max(tallest, column->barRect().height());
    EXPECT_EQ(tallest, 122);
}

// The trend's axis, the heat map's range line and its selected day write a date alike, as the
// interface language writes dates.
TEST_F(HomeScreenTest, EveryDateOnThePageIsWrittenAsTheInterfaceLanguageWritesIt)
{
    struct Case {
        AppLanguage language;
        const char *day;
        const char *week;
        const char *weekAcrossMonths;
        const char *fullDate;
    };
    // The current week starts on Monday 16 March. The week three before it, fourth from the end of
    // the trend, runs from 23 February to 1 March and so crosses a month end.
    for (const Case &c : {Case{AppLanguage::en, "18 Mar", "16–22 Mar", "23 Feb–1 Mar", "18 Mar 2026"},
                          Case{AppLanguage::zhHans, "3/18", "3/16–3/22", "2/23–3/1", "2026/3/18"}}) {
        SCOPED_TRACE(int(c.language));
        // Installed before open so that the screen is built in this language, and kept until the
        // round ends.
        const ScopedLanguage language(c.language);
        open(dashboardYearOfActivity(kScreenToday));
        // Too narrow for the whole year, the heat map names the days it shows.
        ASSERT_LT(m_screen->heatmap()->model().visibleWeekCount(), 53);
        EXPECT_TRUE(m_screen->heatmap()->caption()->text().endsWith(QString(u'–') + QString::fromUtf8(c.fullDate)))
            << m_screen->heatmap()->caption()->text().toStdString();
        EXPECT_EQ(m_screen->trend()->columns().last()->bar().label, QString::fromUtf8(c.day));
        EXPECT_TRUE(m_screen->trend()->columns().last()->bar().tooltip.startsWith(QString::fromUtf8(c.day) + u':'));

        QTest::mouseClick(m_screen->heatmap()->cells().last(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(m_screen->heatmap()->detail()->accessibleName().startsWith(QString::fromUtf8(c.fullDate) + u','))
            << m_screen->heatmap()->detail()->accessibleName().toStdString();

        clickSegment(m_screen->trend()->periodPicker(), 1);
        const QList<TrendBarColumn *> weeks = m_screen->trend()->columns();
        EXPECT_EQ(weeks.last()->bar().label, QString::fromUtf8(c.week));
        EXPECT_EQ(weeks[weeks.size() - 4]->bar().label, QString::fromUtf8(c.weekAcrossMonths));
    }
}

// The gauge's scale ends at 3x. A faster user's figure stays true in the label; the track is full,
// and the end of the scale says the figure lies beyond it, in the figure's colour.
TEST_F(HomeScreenTest, AMultiplierBeyondTheScaleFillsTheTrackAndMarksItsEnd)
{
    const ScopedLanguage language(AppLanguage::en);
    struct Case {
        double seconds; // for 1,200 characters, typed in 900 seconds
        const char *label;
        bool beyond;
    };
    // Typing time over spoken time gives 900 / 100 = 9, 900 / 450 = 2 and 900 / 300 = 3. Exactly 3
    // still lies on the scale, so the end text keeps its plain form.
    for (const Case &c : {Case{100, "Your speed · 9.0×", true}, Case{450, "Your speed · 2.0×", false},
                          Case{300, "Your speed · 3.0×", false}}) {
        SCOPED_TRACE(c.label);
        DashboardStatsPayload payload;
        addDashboardEvent(payload, kScreenToday, 10, 1200, c.seconds);
        open(payload);
        EfficiencyGaugeView *gauge = m_screen->efficiency()->gauge();
        EXPECT_EQ(gauge->reading().speedLabel, QString::fromUtf8(c.label));
        EXPECT_EQ(gauge->reading().scaleEndText, c.beyond ? QStringLiteral(">3x") : QStringLiteral("3x"));
        // The end of the scale, below the track: drawn in the accent only beyond the scale.
        const QImage end = gauge->grab(QRect(gauge->width() - 30, 60, 30, 20)).toImage();
        // The accent is a blue; the scale's other texts are grey.
        ASSERT_GT(dashboardStyle::accent().blue(), dashboardStyle::accent().red() + 100);
        const int accentPixels = countPixelsWhere(end, [](QColor pixel) { return pixel.blue() > pixel.red() + 60; });
        if (c.beyond)
            EXPECT_GT(accentPixels, 5);
        else
            EXPECT_EQ(accentPixels, 0);
    }
}

} // namespace
