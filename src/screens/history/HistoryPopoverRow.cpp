/*
 * Lays out one recording as a text over a subtitle, with copy and edit buttons at the right. The
 * row keeps the full text in m_displayText and gives the label only a wrapped and elided version
 * of it. That version is computed at the end of the constructor and again on each resize, always
 * from the full text, so a row that grows can show words cut earlier.
 */
#include "screens/history/HistoryPopoverRow.h"

#include "core/LanguageManager.h"
#include "screens/history/HistoryPopoverFont.h"
#include "screens/history/HistoryPopoverGlyph.h"
#include "screens/history/HistoryPopoverSubtitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// `name` serves twice, as the object name and as the end of the translation key: "copy" looks up
// "popover.copy". The connection belongs to the button, so the action lives as long as the button
// does; an empty action is ignored.
QPushButton *makeIconButton(HistoryPopoverGlyph glyph, const QString &name, std::function<void()> action,
                            QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    // Only a glyph shows what the button does; a screen reader says it in words.
    button->setAccessibleName(localizedString(QStringLiteral("popover.") + name));
    button->setFlat(true);
    // The popover never takes the keyboard focus, and neither do its buttons.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(HistoryPopoverRow::kButtonSize, HistoryPopoverRow::kButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(renderHistoryPopoverGlyph(glyph, 11, historyPopoverWhite(0.5), button->devicePixelRatioF())));
    button->setIconSize(QSize(11, 11));
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

// The first `maxLines` lines of `text` wrapped at `width`; the last kept line is elided when
// more text follows.
QString wrappedAndElided(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty() || width <= 0)
        return text;
    // QTextLayout breaks at a line separator but not at a newline. Replacing one character by one
    // keeps every position the same.
    QString flattened = text;
    flattened.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flattened, font);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    bool isTruncated = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's start and length are read, since it decides how
        // much text the line takes.
        line.setLineWidth(width);
        // The last line allowed. With a limit of 2 in a text of 50 characters, a second line that
        // starts at 20 and holds 18 ends at 38, so text remains. The whole tail from 20 on is
        // kept, so that elidedText() can fill the line up to the width and put the ellipsis there.
        // `maxLines` must be at least 1 for this to be reached.
        if (lines.size() == maxLines - 1) {
            lastStart = line.textStart();
            isTruncated = line.textStart() + line.textLength() < flattened.size();
            lines << flattened.mid(lastStart);
            break;
        }
        lines << flattened.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (isTruncated) {
        QString last = lines.takeLast();
        // The tail may still hold paragraph breaks, and these have to become spaces for it to fit
        // on a single line.
        last.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines << QFontMetrics(font).elidedText(last.trimmed(), Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The callbacks move into the buttons. The text is laid out last, because wrapping needs the label
// and its font.
HistoryPopoverRow::HistoryPopoverRow(const Recording &recording, std::function<void()> onCopy,
                                     std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
    , m_recording(recording)
    , m_displayText(recording.preferredText())
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("text"));
    // Dictated text is shown as typed, never interpreted as markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setFont(systemFontOfPixelSize(kTextPixelSize));
    m_textLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Ignored horizontally, so that the width of the text does not widen the row; the layout gives
    // the label what the buttons leave. Its height still follows the number of lines.
    m_textLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_textLabel->setStyleSheet(QStringLiteral("color: %1;").arg(historyPopoverWhite(0.9).name(QColor::HexArgb)));
    m_subtitleLabel = new QLabel(historyPopoverSubtitle(recording), this);
    m_subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    m_subtitleLabel->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setFont(systemFontOfPixelSize(kSubtitlePixelSize));
    m_subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(historyPopoverWhite(0.35).name(QColor::HexArgb)));
    texts->addWidget(m_textLabel);
    texts->addWidget(m_subtitleLabel);
    row->addLayout(texts, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    m_copyButton = makeIconButton(HistoryPopoverGlyph::copy, QStringLiteral("copy"), std::move(onCopy), this);
    m_editButton = makeIconButton(HistoryPopoverGlyph::edit, QStringLiteral("edit"), std::move(onEdit), this);
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_editButton);
    row->addLayout(buttons);
    // Works only after the buttons' layout has been added to the row, as the row looks it up among
    // its items.
    row->setAlignment(buttons, Qt::AlignTop);

    layOutText();
}

// The text as displayed, with the inserted line breaks and any ellipsis, not the full text of the
// recording.
QString HistoryPopoverRow::shownText() const
{
    return m_textLabel->text();
}

QString HistoryPopoverRow::subtitle() const
{
    return m_subtitleLabel->text();
}

void HistoryPopoverRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutText();
}

// The fallback width starts from the 320-pixel popover and takes off 24 for the row's side
// margins, 8 between text and buttons, the two buttons and the 4 between them. Line breaks are put
// into the text here, so the label's own word wrap stays off.
void HistoryPopoverRow::layOutText()
{
    // Before the first layout the label has no width yet: use what the popover's width leaves.
    const int width = m_textLabel->width() > 1 ? m_textLabel->width() : 320 - 24 - 8 - 2 * kButtonSize - 4;
    m_textLabel->setText(wrappedAndElided(m_displayText, m_textLabel->font(), width, kMaxTextLines));
}

} // namespace talvenor
