/*
 * Places a text label and its toggle by hand, without a layout. measureHeights() does the line
 * breaking, measure() stores whether the text overflows at a given width, and apply() turns the
 * stored state into texts, visibility and geometry. State changes therefore run measure() before
 * apply(). layoutChanged() tells the owner that the needed height may differ.
 */
#include "screens/history/HistoryTextPreview.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>

#include <cmath>

#include <climits>

namespace talvenor {

namespace {

constexpr int kToggleSpacing = 8;
constexpr int kToggleHeight = 20;

} // namespace

HistoryTextPreview::HistoryTextPreview(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_toggle(new QPushButton(this))
{
    m_label->setWordWrap(true);
    // Markup characters in a recording's text are shown as they are and not interpreted.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setObjectName(QStringLiteral("history-card-text"));
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setObjectName(QStringLiteral("history-card-toggle"));
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                .arg(appPalette::brandAccent().name()));
    // As wide as the longer of its two words, so it does not jump when it flips.
    const QFontMetrics metrics(m_toggle->font());
    m_toggle->setFixedSize(std::max(metrics.horizontalAdvance(localizedString("history.expand")),
                                    metrics.horizontalAdvance(localizedString("history.collapse"))) + 4,
                           kToggleHeight);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    apply();
}

void HistoryTextPreview::setText(const QString &text)
{
    // Setting the same text again keeps the expanded state. The width test lets the first call
    // through even for an empty text, which equals the initial m_text.
    if (text == m_text && m_measuredWidth >= 0)
        return;
    m_text = text;
    m_isExpanded = false;
    m_measuredWidth = -1;
    measure(width());
    apply();
    Q_EMIT layoutChanged();
}

// The placeholder for an empty text never gets a toggle, and neither does a text that has not been
// measured yet.
bool HistoryTextPreview::showsToggle() const
{
    return !m_text.isEmpty() && m_measuredWidth >= 0 && m_overflows;
}

void HistoryTextPreview::setExpanded(bool expanded)
{
    if (expanded == m_isExpanded)
        return;
    // A request to expand a text that fits leaves it collapsed.
    m_isExpanded = expanded && showsToggle();
    apply();
    Q_EMIT layoutChanged();
}

// Heights are summed as fractions and rounded up once at the end. Three lines of 17.5 give a
// preview of 35 and a full height of 53; a single line gives 18 for both.
HistoryTextPreview::Heights HistoryTextPreview::measureHeights(int width) const
{
    // Laid out as the label lays it out, line by line: a line of Chinese in a fallback font is
    // taller than a line of the label's own font.
    const QString shown = m_text.isEmpty() ? localizedString("history.no_text") : m_text;
    QTextLayout layout(shown, m_label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    Heights heights;
    qreal full = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        full += line.height();
        if (++lines == kPreviewLines)
            heights.preview = int(std::ceil(full));
    }
    layout.endLayout();
    heights.full = int(std::ceil(full));
    if (lines < kPreviewLines)
        heights.preview = heights.full;
    return heights;
}


// Measures for the width asked about and ignores m_overflows, which belongs to the current width.
// A collapsed overflowing text with a preview of 35 needs 35 + 8 + 20 = 63; one that fits needs
// only its own height.
int HistoryTextPreview::heightForWidth(int width) const
{
    const Heights heights = measureHeights(width);
    const bool overflowing = !m_text.isEmpty() && heights.full > heights.preview;
    const int text = overflowing && m_isExpanded ? heights.full : heights.preview;
    return text + (overflowing ? kToggleSpacing + kToggleHeight : 0);
}

QSize HistoryTextPreview::sizeHint() const
{
    // Before the first sizing there is no width to measure with, so 400 stands in.
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

void HistoryTextPreview::measure(int width)
{
    if (width <= 0)
        return;
    m_measuredWidth = width;
    const Heights heights = measureHeights(width);
    m_overflows = !m_text.isEmpty() && heights.full > heights.preview;
    // Once the text fits, the expanded state is dropped, so narrowing the widget again starts
    // collapsed.
    if (!m_overflows)
        m_isExpanded = false;
}

void HistoryTextPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Read before measure() overwrites it; the signal is sent only when the toggle appears or
    // disappears.
    const bool wasOverflowing = m_overflows;
    if (width() != m_measuredWidth)
        measure(width());
    apply();
    if (wasOverflowing != m_overflows)
        Q_EMIT layoutChanged();
}

void HistoryTextPreview::apply()
{
    m_label->setText(m_text.isEmpty() ? localizedString("history.no_text") : m_text);
    QPalette palette = m_label->palette();
    // The colour comes from this widget's palette, because the label's own was overwritten by
    // earlier calls.
    palette.setColor(QPalette::WindowText, this->palette().color(m_text.isEmpty() ? QPalette::PlaceholderText
                                                                                   : QPalette::WindowText));
    m_label->setPalette(palette);
    const int width = std::max(this->width(), 1);
    const Heights heights = measureHeights(width);
    const int textHeight = showsToggle() && m_isExpanded ? heights.full : heights.preview;
    m_label->setGeometry(0, 0, width, textHeight);
    m_toggle->setVisible(showsToggle());
    m_toggle->setText(localizedString(m_isExpanded ? "history.collapse" : "history.expand"));
    m_toggle->setAccessibleName(m_toggle->text());
    m_toggle->move(0, textHeight + kToggleSpacing);
    // The parent layout caches the size hint and must be told to ask again.
    updateGeometry();
}

} // namespace talvenor
