/*
 * Assembles inspector panels from nested widgets and layouts. section, group and row return a
 * widget without a parent, and the widgets handed to them become its children through the layouts,
 * so the caller has to place the result in a parent to give it an owner. borderEnabledSwitch
 * differs: it takes its parent directly and ties the control to a bound value.
 */
#include "theme_editor/controls/ThemeInspectorBlocks.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/controls/ThemeEditorToggles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace talvenor {

themeInspector::InfoSymbol::InfoSymbol(const QString &help, QWidget *parent)
    : QWidget(parent)
{
    setToolTip(help);
    // The tooltip serves the pointer only; the name and description give assistive technologies
    // the same help.
    setAccessibleName(help);
    setAccessibleDescription(help);
    setFixedSize(sizeHint());
}

void themeInspector::InfoSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    themeEditorSymbols::paintInfoCircle(painter, QRectF(rect()), palette().color(QPalette::Active, QPalette::PlaceholderText));
}

QFont themeInspector::captionFont(QFont font)
{
    // The font arrives by value, so the caller's own font stays as it was.
    font.setPixelSize(11);
    return font;
}

QWidget *themeInspector::section(const QString &title, const QString &help, QWidget *content)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    auto *headline = new QLabel(title);
    QFont font = headline->font();
    font.setPixelSize(13);
    font.setBold(true);
    headline->setFont(font);
    header->addWidget(headline);
    header->addWidget(new InfoSymbol(help));
    // Takes up the spare width, keeping the symbol right beside the title.
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(content);

    // The divider, inset 16 pt on both sides, along the bottom edge.
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain line frame is drawn in the foreground colour, so this role is what colours the
    // divider and lets it follow palette changes.
    divider->setForegroundRole(QPalette::Mid);
    // The outer widget has no margins, so the divider lies on the section's edge. Inside block,
    // the 16 bottom margin would hold it above that edge.
    auto *outer = new QWidget;
    auto *stack = new QVBoxLayout(outer);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(block);
    auto *dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(16, 0, 16, 0);
    dividerRow->addWidget(divider);
    stack->addLayout(dividerRow);
    return outer;
}

QWidget *themeInspector::group(const QString &title, const QList<QWidget *> &rows)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);
    auto *caption = new QLabel(title);
    QFont font = caption->font();
    font.setPixelSize(10);
    font.setBold(true);
    caption->setFont(font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    // Rows keep the list's order; an empty list leaves only the caption.
    for (QWidget *row : rows)
        column->addWidget(row);
    return block;
}

QWidget *themeInspector::row(const QString &label, const QList<QWidget *> &controls)
{
    auto *block = new QWidget;
    // A minimum and not a fixed height, so a label that wraps onto more lines can make the row
    // taller.
    block->setMinimumHeight(kRowMinimumHeight);
    auto *line = new QHBoxLayout(block);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);

    auto *caption = new QLabel(label);
    caption->setWordWrap(true);
    caption->setFixedWidth(kLabelWidth);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont font = caption->font();
    font.setPixelSize(12);
    caption->setFont(font);
    // Vertically the size hint acts as a floor: the layout may stretch the caption but not squeeze
    // its wrapped text.
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    line->addWidget(caption);

    auto *area = new QHBoxLayout;
    area->setSpacing(8);
    for (QWidget *control : controls)
        area->addWidget(control, 0, Qt::AlignVCenter);
    // Absorbs the leftover width, so controls stay packed after the label at their preferred
    // widths.
    area->addStretch(1);
    line->addLayout(area, 1);
    return block;
}

ThemeEditorSwitch *themeInspector::borderEnabledSwitch(ThemeEditorBinding<bool> isEnabled, QWidget *parent)
{
    auto *toggle = new ThemeEditorSwitch(localizedString("theme.editor.border_enabled"), parent);
    // Read before set is moved out below. Setting the state in code doesn't emit clicked, so
    // showing the starting value never writes it back.
    toggle->setChecked(isEnabled.get());
    // The switch is also the connection's context, so the stored setter is released along with it.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [set = std::move(isEnabled.set)](bool isOn) { set(isOn); });
    return toggle;
}

} // namespace talvenor
