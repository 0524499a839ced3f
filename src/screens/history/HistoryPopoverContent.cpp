/*
 * Builds the popover's widget tree once, in the constructor, and paints the rounded card behind
 * it. An empty list of recordings leads to a centred icon and message; otherwise a scroll area of
 * rows takes the free height, with a divider and a fixed-height button below. The callbacks are
 * copied into the rows and the button, so a click needs nothing from the caller's list. Both
 * branches install the widget's only layout, so just one of them may run, and only once.
 */
#include "screens/history/HistoryPopoverContent.h"

#include "core/LanguageManager.h"
#include "screens/history/HistoryPopoverFont.h"
#include "screens/history/HistoryPopoverGlyph.h"
#include "screens/history/HistoryPopoverRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// HexArgb keeps the alpha that the default colour name would drop: white at half opacity gives
// "color: #80ffffff;", where the plain form would be opaque white.
QString colorRule(const QColor &color)
{
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

// A one-pixel line of faint white, inset by `insetPx` at both ends.
QWidget *makeDivider(int insetPx, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(insetPx, 0, insetPx, 0);
    // The line is a child of a holder because the inset comes from the holder's layout margins;
    // the holder itself paints nothing.
    auto *line = new QWidget(holder);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(historyPopoverWhite(0.08).name(QColor::HexArgb)));
    layout->addWidget(line);
    return holder;
}

// The pixmap is rendered once, at the device pixel ratio the label has when it is made. Mouse
// events pass through the label, so one laid over a button does not swallow its clicks.
QLabel *makeGlyphLabel(HistoryPopoverGlyph glyph, int sizePx, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(renderHistoryPopoverGlyph(glyph, sizePx, color, label->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

HistoryPopoverContent::HistoryPopoverContent(const QList<Recording> &recordings, RecordingAction onCopy,
                                             RecordingAction onEdit, std::function<void()> onViewAll, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("history-popover-content"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (recordings.isEmpty())
        buildEmptyState();
    else
        buildList(recordings, onCopy, onEdit, std::move(onViewAll));
}

// The 10-pixel margins above and below and the 60-pixel minimum add up to 80, the height
// HistoryPopoverPlacement gives a popover without rows. m_rows stays empty and m_viewAllButton
// null, which is how the accessors report this state.
void HistoryPopoverContent::buildEmptyState()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 10, 0, 10);
    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("empty-state"));
    empty->setMinimumHeight(60);
    auto *stack = new QVBoxLayout(empty);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    // This stretch and the one after the text share the spare height, which centres the icon and
    // text vertically.
    stack->addStretch();
    stack->addWidget(makeGlyphLabel(HistoryPopoverGlyph::noHistory, 24, historyPopoverWhite(0.3), empty), 0, Qt::AlignHCenter);
    auto *text = new QLabel(localizedString(QStringLiteral("popover.no_history")), empty);
    text->setObjectName(QStringLiteral("empty-text"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(systemFontOfPixelSize(12));
    text->setStyleSheet(colorRule(historyPopoverWhite(0.4)));
    stack->addWidget(text, 0, Qt::AlignHCenter);
    stack->addStretch();
    outer->addWidget(empty);
}

// Expects at least one recording. The order of the calls on `outer` is the order on screen: rows,
// divider, button. Only the scroll area has a stretch factor, so rows that do not fit are scrolled
// while the button keeps its place.
void HistoryPopoverContent::buildList(const QList<Recording> &recordings, const RecordingAction &onCopy,
                                      const RecordingAction &onEdit, std::function<void()> onViewAll)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rows"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    // The card drawn behind the content shows through the scroll area and its list.
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->viewport()->setAutoFillBackground(false);

    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(list);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(0);
    // Each row's callbacks hold their own copies of the action and the recording, so they stay
    // valid after the caller's list is gone. An action may be empty; its click then does nothing.
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        const Recording &recording = recordings[i];
        auto *row = new HistoryPopoverRow(
            recording, [onCopy, recording] { if (onCopy) onCopy(recording); },
            [onEdit, recording] { if (onEdit) onEdit(recording); }, list);
        m_rows << row;
        stack->addWidget(row);
        // Dividers go between rows only: three recordings get two, and a single one gets none.
        if (i + 1 < recordings.size())
            stack->addWidget(makeDivider(12, list));
    }
    // Takes up the height left under a short list, so that the rows stay at the top instead of
    // spreading out.
    stack->addStretch();
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    outer->addWidget(makeDivider(0, this));

    m_viewAllButton = new QPushButton(this);
    m_viewAllButton->setObjectName(QStringLiteral("view-all"));
    m_viewAllButton->setFlat(true);
    m_viewAllButton->setFocusPolicy(Qt::NoFocus);
    m_viewAllButton->setCursor(Qt::PointingHandCursor);
    m_viewAllButton->setFixedHeight(36);
    m_viewAllButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_viewAllButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The button has no text of its own; a layout inside it holds a label and an arrow, centred by
    // a stretch on each side. QPushButton's size hint ignores such contents, hence the fixed
    // height set above.
    auto *label = new QHBoxLayout(m_viewAllButton);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(4);
    label->addStretch();
    auto *text = new QLabel(localizedString(QStringLiteral("popover.view_all")), m_viewAllButton);
    text->setObjectName(QStringLiteral("view-all-text"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(systemFontOfPixelSize(12));
    text->setStyleSheet(colorRule(historyPopoverWhite(0.5)));
    // Lets hover and clicks on the words reach the button beneath.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(text);
    label->addWidget(makeGlyphLabel(HistoryPopoverGlyph::viewAll, 10, historyPopoverWhite(0.5), m_viewAllButton));
    label->addStretch();
    connect(m_viewAllButton, &QPushButton::clicked, this, [onViewAll = std::move(onViewAll)] {
        if (onViewAll)
            onViewAll();
    });
    outer->addWidget(m_viewAllButton);
}

// One path serves fill and outline, so the two follow the same corners. Outside it nothing is
// painted, and with the translucent background the corners stay see-through. The child widgets are
// painted on top afterwards.
void HistoryPopoverContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies inside the edge: inset by half the 1-point line.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, kCornerRadius, kCornerRadius);
    QColor fill = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    fill.setAlphaF(0.95f);
    painter.fillPath(path, fill);
    painter.setPen(QPen(historyPopoverWhite(0.15), 1));
    painter.drawPath(path);
}

} // namespace talvenor
