/*
 * Shows the theme's objects as collapsible groups of rows and reports a clicked row through
 * objectChosen. One static table drives the layout: the constructor makes a heading button and a
 * column of rows from each entry, and keeps both in flat lists for later lookups and label
 * updates. A click only emits the signal; the highlight moves when setSelectedObject is called.
 */
#include "theme_editor/editor/ThemeEditorObjectTree.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvenor {

using O = ThemeEditorObject;

// One object's row: a flat button painting its title, the check mark and the tint itself.
class ThemeEditorObjectTree::Row final : public QAbstractButton {
public:
    Row(ThemeEditorObject object, QWidget *parent)
        : QAbstractButton(parent)
        , m_object(object)
    {
        showLabel();
        // Rows take focus by Tab but not by mouse, so a click leaves the keyboard focus where it
        // was.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The visible text is shortened, while the accessible name keeps the full label, so a screen
    // reader still gets the context that the heading gives by sight.
    void showLabel()
    {
        const QString label = localizedString(themeEditorObject::labelKey(m_object));
        setText(rowTitle(label));
        setAccessibleName(label);
    }

    ThemeEditorObject object() const { return m_object; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool isSelected)
    {
        // setSelectedObject calls this on every row, so the early return limits repaints to the
        // rows whose state changes.
        if (m_isSelected == isSelected)
            return;
        m_isSelected = isSelected;
        // The tint and the check mark are only painted, so the description carries the state to
        // assistive tools.
        setAccessibleDescription(isSelected ? QStringLiteral("selected") : QString());
        update();
    }

    // The 10 covers the padding of 5 above and 5 below the text in paintEvent; change them
    // together.
    QSize sizeHint() const override { return QSize(200, fontMetrics().height() + 10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_isSelected) {
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlphaF(0.1);
            QPainterPath shape;
            shape.addRoundedRect(bounds, 5, 5);
            painter.fillPath(shape, tint);
        }
        const QRectF text = bounds.adjusted(8, 5, -8, -5);
        painter.setPen(palette().color(QPalette::WindowText));
        // The 16 is taken off in unselected rows too, so a title is not cut differently once the
        // mark appears. In a row 200 wide the text area is 183 and the title gets 167, which
        // leaves 6 before the mark of 10.
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(this->text(), Qt::ElideRight, int(text.width()) - 16));
        if (m_isSelected) {
            const double side = 10;
            themeEditorSymbols::paintCheckmark(
                painter, QRectF(text.right() - side, text.center().y() - side / 2, side, side),
                palette().color(QPalette::Highlight), 1.6);
        }
    }

private:
    ThemeEditorObject m_object;
    bool m_isSelected = false;
};

const QList<ThemeEditorObjectTree::Group> &ThemeEditorObjectTree::groups()
{
    // The order here is both the order on screen and the index groupButton takes. Titles are
    // stored as keys, so the table stays valid when the language changes.
    static const QList<Group> table{
        {"theme.editor.capsule",
         {O::capsule, O::capsuleText, O::capsuleBackgroundImage, O::capsuleForegroundImage, O::waveform, O::progress,
          O::success, O::cancelBackground, O::cancelText, O::capsuleIndicator, O::queueIndicator}},
        {"theme.editor.result_panel",
         {O::result, O::resultText, O::resultBackgroundImage, O::resultForegroundImage, O::resultIndicator}},
        {"theme.editor.buttons", {O::primaryButton, O::secondaryButton}},
        {"theme.editor.status", {O::warning}},
    };
    return table;
}

QString ThemeEditorObjectTree::rowTitle(const QString &label)
{
    // Cuts after the last separator, whose length is the 3 added below: "Capsule / Text" has it at
    // 7, and mid(10) gives "Text". A label without a separator is kept whole.
    const qsizetype cut = label.lastIndexOf(QStringLiteral(" / "));
    return cut < 0 ? label : label.mid(cut + 3);
}

QString ThemeEditorObjectTree::scopeKey(ThemeEditorObject object)
{
    switch (object) {
    case O::result:
    case O::resultText:
    case O::resultBackgroundImage:
    case O::resultForegroundImage:
    case O::resultIndicator:
        return QStringLiteral("theme.editor.scope.result");
    case O::primaryButton:
    case O::secondaryButton:
        return QStringLiteral("theme.editor.scope.buttons");
    case O::warning:
        return QStringLiteral("theme.editor.scope.warning");
    // The capsule group's objects end up here. A new object without a case does too, and the
    // default keeps the compiler from warning about it, so one of another scope needs its own
    // case.
    default:
        return QStringLiteral("theme.editor.scope.capsule");
    }
}

ThemeEditorObjectTree::ThemeEditorObjectTree(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("theme-editor-object-tree"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Makes the content follow the viewport's width, which matters because horizontal scrolling is
    // off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(kMaximumHeight);
    // As high as the open groups need, up to the limit.
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    outer->addWidget(scroll);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    for (const Group &group : groups()) {
        auto *disclosure = new QToolButton(content);
        disclosure->setText(localizedString(group.title));
        disclosure->setCheckable(true);
        disclosure->setChecked(false);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setAutoRaise(true);
        auto *rows = new QWidget(content);
        auto *column = new QVBoxLayout(rows);
        column->setContentsMargins(12, 4, 0, 4);
        column->setSpacing(0);
        for (ThemeEditorObject object : group.objects) {
            auto *row = new Row(object, rows);
            column->addWidget(row);
            m_rows.append(row);
            connect(row, &QAbstractButton::clicked, this, [this, row] { Q_EMIT objectChosen(row->object()); });
        }
        // Must agree with the unchecked start state above: toggled fires on a change only, so
        // nothing else would hide the rows at first.
        rows->setVisible(false);
        connect(disclosure, &QToolButton::toggled, rows, [disclosure, rows](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            rows->setVisible(open);
        });
        stack->addWidget(disclosure);
        stack->addWidget(rows);
        m_groupButtons.append(disclosure);
    }
    // Takes up spare height, so the groups stay together at the top.
    stack->addStretch(1);
    // Set after the content has its layout, as QScrollArea requires for the content to be sized
    // and shown properly.
    scroll->setWidget(content);
    // Without a shared manager nothing is connected, and the labels stay as they were built.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, [this] {
            for (Row *row : m_rows)
                row->showLabel();
            // The buttons were appended in the order of groups(), so one index serves both lists.
            for (qsizetype index = 0; index < m_groupButtons.size(); ++index)
                m_groupButtons[index]->setText(localizedString(groups()[index].title));
        });
}

ThemeEditorObjectTree::~ThemeEditorObjectTree() = default;

void ThemeEditorObjectTree::setSelectedObject(std::optional<ThemeEditorObject> object)
{
    // An empty optional equals no object, so passing none clears every row. A row in a closed
    // group is marked as well, but its group is not opened.
    for (Row *row : m_rows)
        row->setSelected(object == row->object());
}

QAbstractButton *ThemeEditorObjectTree::rowButton(ThemeEditorObject object) const
{
    for (Row *row : m_rows) {
        if (row->object() == object)
            return row;
    }
    // Reached when no row was built for the object, so callers must be ready for null.
    return nullptr;
}

bool ThemeEditorObjectTree::isRowSelected(ThemeEditorObject object) const
{
    for (Row *row : m_rows) {
        if (row->object() == object)
            return row->isSelected();
    }
    return false;
}

QToolButton *ThemeEditorObjectTree::groupButton(int index) const
{
    // QList::value gives null for an index out of range, where operator[] would assert or read
    // past the end.
    return m_groupButtons.value(index);
}

} // namespace talvenor
