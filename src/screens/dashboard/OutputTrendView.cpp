/*
 * Draws the output trend with its header, period picker, week comparison and a row of bars that
 * can scroll. The constructor builds the fixed widgets without texts; setTrend fills in all texts
 * and replaces the bar columns, so it has to run before there is anything to read. A choice in the
 * picker only leaves as periodChosen: the caption, comparison and bars stay as they are until
 * setTrend is called with a trend for the new period. Each column paints itself from its own copy
 * of a bar.
 */
#include "screens/dashboard/OutputTrendView.h"

#include "core/LanguageManager.h"
#include "screens/dashboard/DashboardStyle.h"
#include "screens/dashboard/DashboardSymbol.h"
#include "screens/dashboard/DashboardTexts.h"
#include "screens/dashboard/SegmentedPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kRowMargin = 4;

// Draws one centred line, shrinking the font only as far as the minimum scale and cutting the rest
// with an ellipsis. In a box 39 wide with a minimum of 0.75, a text 45 wide is scaled by about
// 0.87 and fits whole; one 60 wide would need 0.65, so it is drawn at 0.75 and elided.
void drawFittedLine(QPainter &painter, QFont font, const QRectF &box, const QString &text, double minimumScale)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > box.width() && natural > 0)
        font.setPointSizeF(font.pointSizeF() * std::max(minimumScale, box.width() / natural));
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width())));
}

// The bars' row scrolls sideways only; its height follows whether a scroll bar is needed.
class TrendScrollArea : public QScrollArea {
public:
    TrendScrollArea()
    {
        setFrameShape(QFrame::NoFrame);
        // The row follows the viewport's width but never goes below its own minimum, which is what
        // makes it scroll in a narrow card.
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setFixedHeight(rowHeight());
    }

    // The column height plus the margin above and below: 165 + 8 = 173.
    static int rowHeight() { return TrendBarColumn::kHeight + 2 * kRowMargin; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // The test looks at the width alone. Setting the height causes another resize, and since
        // the width is unchanged by it, the second round reaches the same answer and the layout
        // settles.
        const bool needsBar = width() < OutputTrendView::kRowMinimumWidth;
        setFixedHeight(rowHeight() + (needsBar ? horizontalScrollBar()->sizeHint().height() : 0));
    }
};

} // namespace

TrendBarColumn::TrendBarColumn(OutputTrendBar bar, QWidget *parent)
    : QWidget(parent)
    , m_bar(std::move(bar))
{
    setFixedSize(kWidth, kHeight);
    setToolTip(m_bar.tooltip);
    setAccessibleName(m_bar.tooltip);
}

QRectF TrendBarColumn::barRect() const
{
    const double labelHeight = QFontMetricsF(dashboardStyle::font(DashboardTextStyle::caption2)).height();
    const double bottom = kHeight - labelHeight - 7;
    return QRectF(0, bottom - m_bar.height, kWidth, m_bar.height);
}

void TrendBarColumn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont small = dashboardStyle::font(DashboardTextStyle::caption2);
    const double lineHeight = QFontMetricsF(small).height();
    painter.setPen(dashboardStyle::secondary(*this));
    // The count and the label take the full column width at the top and bottom edges; only their
    // smallest scale differs.
    drawFittedLine(painter, small, QRectF(0, 0, kWidth, lineHeight), m_bar.countText, 0.75);
    drawFittedLine(painter, small, QRectF(0, kHeight - lineHeight, kWidth, lineHeight), m_bar.label, 0.7);
    QPainterPath bar;
    bar.addRoundedRect(barRect(), 7, 7);
    painter.fillPath(bar, dashboardStyle::accent(m_bar.opacity));
}

OutputTrendView::OutputTrendView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("output-trend"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    const QFont headline = dashboardStyle::font(DashboardTextStyle::headline, QFont::DemiBold);
    titleRow->addWidget(new DashboardSymbolView(QStringLiteral("chart.bar.xaxis"), QFontMetrics(headline).height() - 2,
                                                dashboardStyle::accent()));
    m_title = new QLabel;
    m_title->setFont(headline);
    titleRow->addWidget(m_title, 1);
    titleBlock->addLayout(titleRow);
    m_caption = new QLabel;
    m_caption->setObjectName(QStringLiteral("trend-caption"));
    m_caption->setFont(dashboardStyle::font(DashboardTextStyle::caption));
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    titleBlock->addWidget(m_caption);
    header->addLayout(titleBlock);
    header->addStretch(1);
    m_picker = new SegmentedPicker(140);
    m_picker->setObjectName(QStringLiteral("trend-period-picker"));
    // The index is used directly as a position in kAllCases, so the order there has to match the
    // titles setTrend gives the picker: day first, week second.
    connect(m_picker, &SegmentedPicker::chosen, this, [this](int index) {
        Q_EMIT periodChosen(dashboardActivityPeriod::kAllCases[size_t(index)]);
    });
    header->addWidget(m_picker, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    m_weekChangeRow = new QWidget;
    m_weekChangeRow->setObjectName(QStringLiteral("week-change-row"));
    auto *changeRow = new QHBoxLayout(m_weekChangeRow);
    changeRow->setContentsMargins(0, 0, 0, 0);
    changeRow->setSpacing(5);
    const QFont caption = dashboardStyle::font(DashboardTextStyle::caption);
    auto *calendarSymbol =
        new DashboardSymbolView(QStringLiteral("calendar"), QFontMetrics(caption).height() - 2, QColor());
    changeRow->addWidget(calendarSymbol);
    m_weekChangeLabel = new QLabel;
    m_weekChangeLabel->setFont(caption);
    m_weekChangeLabel->setForegroundRole(QPalette::PlaceholderText);
    changeRow->addWidget(m_weekChangeLabel);
    m_weekChangeText = new QLabel;
    m_weekChangeText->setObjectName(QStringLiteral("week-change-text"));
    m_weekChangeText->setFont(dashboardStyle::font(DashboardTextStyle::caption, QFont::DemiBold));
    m_weekChangeText->setForegroundRole(QPalette::PlaceholderText);
    changeRow->addWidget(m_weekChangeText);
    changeRow->addStretch(1);
    // The colour is read from the label, which is created after the symbol, so the symbol starts
    // with an invalid colour and gets the real one here.
    calendarSymbol->setColour(dashboardStyle::secondary(*m_weekChangeLabel));
    stack->addWidget(m_weekChangeRow);

    m_scroll = new TrendScrollArea;
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("trend-bars"));
    // 600 is exactly the twelve bars and the gaps between them: 12 × 39 + 11 × 12. A change to the
    // bar count, width or spacing needs this minimum changed too.
    m_row->setMinimumWidth(kRowMinimumWidth);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, kRowMargin, 0, kRowMargin);
    m_rowLayout->setSpacing(kBarSpacing);
    // The row has its layout before it is handed over, as QScrollArea expects. This call also
    // turns on background filling for the row, so switching that off has to come afterwards.
    m_scroll->setWidget(m_row);
    // The scroll area paints its content with the window colour; the bars sit on the card.
    m_row->setAutoFillBackground(false);
    stack->addWidget(m_scroll);
}

// Can be called again at any time, also for a new language, since every text is looked up anew. It
// sends no periodChosen, because moving the picker from code is silent.
void OutputTrendView::setTrend(const OutputTrend &trend)
{
    m_title->setText(localizedString("dashboard.output_trend"));
    m_scroll->setAccessibleName(localizedString("dashboard.output_trend"));
    const bool weekly = trend.period == DashboardActivityPeriod::week;
    m_caption->setText(localizedString(weekly ? "dashboard.last_12_weeks" : "dashboard.last_12_days"));
    // The titles come before the index: a picker without titles ignores setCurrentIndex, and on
    // the first call a weekly trend would show the daily segment as chosen.
    m_picker->setOptions({localizedString("dashboard.daily"), localizedString("dashboard.weekly")});
    m_picker->setCurrentIndex(weekly ? 1 : 0);
    m_picker->setAccessibleName(localizedString("dashboard.trend_period"));
    // Weekly mode alone is not enough; without a comparison the row stays hidden and its text is
    // emptied below.
    m_weekChangeRow->setVisible(weekly && trend.weekChange.has_value());
    m_weekChangeLabel->setText(localizedString("dashboard.last_complete_week"));
    m_weekChangeText->setText(trend.weekChange ? talvenor::weekChangeText(*trend.weekChange) : QString());

    // Deletion waits for the event loop, so the old columns are hidden at once and do not show
    // beside the new ones.
    for (TrendBarColumn *column : std::as_const(m_columns)) {
        column->hide();
        column->deleteLater();
    }
    m_columns.clear();
    // takeAt hands over the layout item, which must be deleted here; the column widgets are not
    // deleted with it. The loop also removes the two stretches, which would otherwise pile up with
    // each call.
    while (QLayoutItem *item = m_rowLayout->takeAt(0))
        delete item;
    // The bars keep their width; extra room is shared out on both sides.
    m_rowLayout->addStretch(1);
    for (const OutputTrendBar &bar : trend.bars) {
        auto *column = new TrendBarColumn(bar);
        m_columns.append(column);
        // Adding the column to the layout makes the row its parent and thereby its owner.
        m_rowLayout->addWidget(column, 0, Qt::AlignBottom);
    }
    m_rowLayout->addStretch(1);
}

} // namespace talvenor
