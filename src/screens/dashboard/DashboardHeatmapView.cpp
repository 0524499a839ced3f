/*
 * Draws the heat map tile and passes input on to its ActivityHeatmap model. The constructor builds
 * the fixed frame of title, caption, grid, detail area and note. After that, setBuckets and clicks
 * on a cell change only the model, whose changed() signal runs rebuild, and rebuild reads the
 * caption, the visible weeks and the selection back from it. Cells and detail are replaced on each
 * rebuild rather than updated, so they hold no state that must be kept in step.
 */
#include "screens/dashboard/DashboardHeatmapView.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardSymbol.h"
#include "screens/dashboard/DashboardTexts.h"
#include "screens/dashboard/FittedText.h"
#include "ui/AppPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The cell size plus this gap is the column step, which must match the 15 points per column that
// visibleWeekCount in DashboardActivity.cpp reckons with, or the grid would not fit the width it
// was counted for.
constexpr int kCellGap = 4;
// Applied above and below the cells only; the columns start at the left edge.
constexpr int kGridPadding = 3;

// A label with its symbol in front, in the headline style.
QWidget *symbolTitle(const QString &symbol, QLabel *&text)
{
    // Created without a parent; the layout the caller adds it to takes it over.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = dashboardStyle::font(DashboardTextStyle::headline, QFont::DemiBold);
    layout->addWidget(new DashboardSymbolView(symbol, QFontMetrics(font).height() - 2, dashboardStyle::accent()));
    // Handed back through the reference so that the caller can set the text later, on each new set
    // of data.
    text = new QLabel;
    text->setFont(font);
    layout->addWidget(text, 1);
    return row;
}

// A figure over its caption, each on one line and shrinking a little before it is cut.
QWidget *statBlock(const QString &value, const QString &label, const QColor &secondary)
{
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *valueText = new FittedText(dashboardStyle::font(DashboardTextStyle::caption, QFont::DemiBold), 0.75);
    valueText->setText(value);
    auto *labelText = new FittedText(dashboardStyle::font(DashboardTextStyle::caption2), 0.75);
    labelText->setText(label);
    labelText->setColour(secondary);
    layout->addWidget(valueText);
    layout->addWidget(labelText);
    // Ignoring the width hint keeps long texts from widening the tile and lets the two blocks,
    // which have equal stretch, share the row evenly.
    block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return block;
}

// The selected day's figures on a soft accent fill.
class SelectionDetail : public QWidget {
public:
    // Shows a snapshot of one bucket and has no way to update it; rebuildDetail makes a new one
    // for each change.
    SelectionDetail(const DashboardActivityBucket &bucket, const DashboardCalendar &calendar)
    {
        setObjectName(QStringLiteral("heatmap-selection-detail"));
        auto *stack = new QVBoxLayout(this);
        stack->setContentsMargins(10, 7, 10, 7);
        stack->setSpacing(5);
        const AppLanguage language =
            LanguageManager::shared() ? LanguageManager::shared()->language() : AppLanguage::zhHans;
        const QString date = heatmapDateText(bucket.date, calendar, language);
        auto *dateLabel = new QLabel(date);
        dateLabel->setFont(dashboardStyle::font(DashboardTextStyle::caption, QFont::DemiBold));
        stack->addWidget(dateLabel);
        auto *stats = new QHBoxLayout;
        stats->setSpacing(12);
        const QString count = QString::number(bucket.recordingCount);
        const QString duration = dashboardDurationText(bucket.durationSeconds);
        const QString recordings = localizedString("dashboard.recordings");
        const QString voice = localizedString("dashboard.voice_duration");
        stats->addWidget(statBlock(count, recordings, dashboardStyle::secondary(*this)), 1);
        stats->addWidget(statBlock(duration, voice, dashboardStyle::secondary(*this)), 1);
        stack->addLayout(stats);
        // One element for assistive technology.
        setAccessibleName(date + QStringLiteral(", ") + count + u' ' + recordings + QStringLiteral(", ") + duration
                          + u' ' + voice);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, dashboardStyle::accent(0.1));
    }
};

} // namespace

HeatmapDayCell::HeatmapDayCell(DashboardActivityBucket bucket, double opacity, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_bucket(std::move(bucket))
    , m_opacity(opacity)
    , m_selected(selected)
{
    setFixedSize(kSize, kSize);
    // The checked state only mirrors `selected`. Painting reads m_selected, and a click takes
    // effect through the model, which has the whole cell replaced.
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    // The cell can be reached with the Tab key, but clicking it does not take the focus.
    setFocusPolicy(Qt::TabFocus);
}

void HeatmapDayCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(square, dashboardStyle::accent(m_opacity));
    if (m_selected) {
        QPainterPath outline;
        // The pen is 2 wide and centred on its path, so the inset of 1 keeps the whole outline
        // inside the widget, where it is not clipped.
        outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
        painter.setPen(QPen(dashboardStyle::accent(), 2));
        painter.drawPath(outline);
    }
}

DashboardHeatmapView::DashboardHeatmapView(DashboardCalendar calendar, QWidget *parent)
    : QWidget(parent)
    , m_model(new ActivityHeatmap(std::move(calendar), this))
{
    setObjectName(QStringLiteral("dashboard-heatmap"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(symbolTitle(QStringLiteral("calendar"), m_title));
    m_caption = new QLabel;
    m_caption->setObjectName(QStringLiteral("heatmap-caption"));
    m_caption->setFont(dashboardStyle::font(DashboardTextStyle::caption));
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_caption);
    stack->addLayout(header);

    // Has no layout: rebuildGrid sets its size and puts each cell in place itself.
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("heatmap-grid"));
    stack->addWidget(m_grid, 0, Qt::AlignLeft);

    auto *detailHolder = new QWidget;
    // The holder keeps at least this height, so swapping the hint for the detail leaves the note
    // below in place as long as both fit into it.
    detailHolder->setMinimumHeight(62);
    m_detailArea = new QVBoxLayout(detailHolder);
    m_detailArea->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(detailHolder);

    m_note = new QLabel;
    m_note->setFont(dashboardStyle::font(DashboardTextStyle::caption));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setWordWrap(true);
    stack->addWidget(m_note);
    stack->addStretch(1);

    // Connected once all the widgets that rebuild touches exist. The model has no data yet, so
    // title, caption and note stay empty until setBuckets is called.
    connect(m_model, &ActivityHeatmap::changed, this, &DashboardHeatmapView::rebuild);
}

QList<HeatmapDayCell *> DashboardHeatmapView::cells() const
{
    return m_cells;
}

void DashboardHeatmapView::setBuckets(QList<DashboardActivityBucket> buckets, int statsVersion)
{
    // The fixed texts are looked up on each call, not in the constructor, so a changed language
    // shows with the next data.
    m_title->setText(localizedString("dashboard.activity"));
    m_note->setText(localizedString("dashboard.activity_note"));
    m_model->setBuckets(std::move(buckets), statsVersion); // redraws through changed()
}

void DashboardHeatmapView::rebuild()
{
    const std::optional<QString> caption = m_model->caption();
    m_caption->setText(caption.value_or(QString()));
    // A hidden label takes no room in the layout, so a missing caption leaves no blank line.
    m_caption->setVisible(caption.has_value());
    rebuildGrid();
    rebuildDetail();
}

void DashboardHeatmapView::rebuildGrid()
{
    // Later, not now: the pressed cell is still inside its click signal.
    for (HeatmapDayCell *cell : std::as_const(m_cells)) {
        // Hidden at once because deletion waits for the event loop, and until then the old cell
        // would still show among the new ones.
        cell->hide();
        cell->deleteLater();
    }
    // Emptied right away, so that cells() never returns a cell that is waiting for deletion.
    m_cells.clear();
    const QList<DashboardHeatmapWeek> weeks = m_model->visibleWeeks();
    const int step = HeatmapDayCell::kSize + kCellGap;
    int rows = 0;
    // The tallest visible column sets the height. Empty slots count too, so a padded first column
    // keeps its full height.
    for (const DashboardHeatmapWeek &week : weeks)
        rows = std::max(rows, int(week.size()));
    // The last column and the last row have no gap after them. With a step of 15, 20 columns are
    // 20 * 15 - 4 = 296 wide and 7 rows are 7 * 15 - 4 + 2 * 3 = 107 high. Without weeks the grid
    // shrinks to nothing.
    m_grid->setFixedSize(weeks.isEmpty() ? 0 : int(weeks.size()) * step - kCellGap,
                         rows == 0 ? 0 : rows * step - kCellGap + 2 * kGridPadding);
    const std::optional<QDateTime> selected = m_model->selection().date;
    const QString selectedText = localizedString("dashboard.day_selected");
    const QString hint = localizedString("dashboard.day_action_hint");
    for (int column = 0; column < weeks.size(); ++column) {
        for (int row = 0; row < weeks[column].size(); ++row) {
            const std::optional<DashboardActivityBucket> &slot = weeks[column][row];
            // The place stays blank, and the cells after it keep their row because the position
            // comes from `row`.
            if (!slot)
                continue;
            // Without a selection the optional is empty and equals no date, so no cell is marked.
            const bool isSelected = selected == slot->date;
            // The maximum covers all buckets, not just the visible ones, so a day keeps its shade
            // when the width changes. The grid becomes the cell's parent and owner.
            auto *cell = new HeatmapDayCell(*slot, heatmapCellOpacity(slot->recordingCount, m_model->maximum()),
                                            isSelected, m_grid);
            cell->move(column * step, kGridPadding + row * step);
            cell->setAccessibleName(m_model->accessibleLabel(*slot));
            cell->setAccessibleDescription(isSelected ? selectedText + QStringLiteral(". ") + hint : hint);
            // Copied for the lambda below, which outlives `weeks` and so must not refer to `slot`.
            const QDateTime day = slot->date;
            // toggle emits changed(), which runs rebuild before the click signal returns; this is
            // why the old cells are deleted later.
            connect(cell, &QAbstractButton::clicked, this, [this, day] { m_model->toggle(day); });
            // A child added to a parent that is already visible stays hidden until it is shown.
            cell->show();
            m_cells.append(cell);
        }
    }
}

void DashboardHeatmapView::rebuildDetail()
{
    if (m_detail) {
        // Hidden first, so that the layout skips it while it waits for deletion and the old and
        // new contents do not share the space.
        m_detail->hide();
        m_detail->deleteLater();
    }
    // Falls back to the hint both when nothing is selected and when the selected day has no bucket
    // in the current data.
    if (const std::optional<DashboardActivityBucket> bucket = m_model->selectedBucket()) {
        m_detail = new SelectionDetail(*bucket, m_model->calendar());
    } else {
        auto *hint = new QLabel(localizedString("dashboard.activity_hint"));
        hint->setObjectName(QStringLiteral("heatmap-hint"));
        hint->setFont(dashboardStyle::font(DashboardTextStyle::caption));
        hint->setForegroundRole(QPalette::PlaceholderText);
        hint->setWordWrap(true);
        m_detail = hint;
    }
    // Adding it to the layout also makes the holder its parent. The top alignment keeps it at its
    // own height instead of stretching it over the holder.
    m_detailArea->addWidget(m_detail, 0, Qt::AlignTop);
}

void DashboardHeatmapView::paintEvent(QPaintEvent *)
{
    // The view paints the card itself; its child widgets are drawn after it and so appear on top.
    QPainter painter(this);
    dashboardStyle::paintCard(painter, *this, rect(), 16, appPalette::textBackground(*this));
}

} // namespace talvenor
