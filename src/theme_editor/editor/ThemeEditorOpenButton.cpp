/*
 * Keeps one popup menu of the theme library and turns clicks into two kinds of request, to open a
 * file or to open a library theme. The menu's content is thrown away and rebuilt from the records
 * callback when the menu is about to show, so the button needs no notice of library changes. A
 * plain left click skips the menu. Nothing is opened here: the class emits signals and leaves the
 * loading to whoever is connected.
 */
#include "theme_editor/editor/ThemeEditorOpenButton.h"

#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/document/ThemeDisplayName.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyle>

namespace talvenor {

namespace {

// A long library scrolls in one column instead of spreading into columns across the screen.
class ScrollingMenuStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

ThemeEditorOpenButton::ThemeEditorOpenButton(Dependencies dependencies, QWidget *parent)
    : QToolButton(parent)
    , m_dependencies(std::move(dependencies))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("theme-editor-open"));
    setIcon(themeEditorSymbols::icon(QStringLiteral("folder"), palette().color(QPalette::ButtonText)));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::MenuButtonPopup);
    auto *menuStyle = new ScrollingMenuStyle;
    // QWidget::setStyle() does not take ownership, so the style becomes a child of the menu and is
    // deleted with it.
    menuStyle->setParent(m_menu);
    m_menu->setStyle(menuStyle);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &ThemeEditorOpenButton::rebuildMenu);
    connect(this, &QToolButton::clicked, this, &ThemeEditorOpenButton::openFileRequested);
}

ThemeEditorOpenButton::~ThemeEditorOpenButton() = default;

void ThemeEditorOpenButton::setTitle(const QString &title)
{
    // Kept because rebuildMenu() names the last item with it; a menu already built shows the new
    // title after the next rebuild.
    m_title = title;
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
}

QMenu &ThemeEditorOpenButton::menu()
{
    rebuildMenu();
    return *m_menu;
}

void ThemeEditorOpenButton::rebuildMenu()
{
    // Deleting the old actions also ends their connections. Without a records callback the list is
    // empty and only the open-file item follows.
    m_menu->clear();
    m_recordsByID.clear();
    const QList<ThemeRecord> records = m_dependencies.records ? m_dependencies.records() : QList<ThemeRecord>{};
    for (const ThemeRecord &record : records) {
        const QString id = record.id();
        m_recordsByID.insert(id, record);
        QAction *item = m_menu->addAction(themeDisplayName(record.definition) + QStringLiteral(" \u2014 ") + id);
        item->setCheckable(true);
        // With no source theme the comparison is false for each id, so nothing is ticked.
        item->setChecked(m_sourceThemeID == id);
        item->setData(id);
        connect(item, &QAction::triggered, this, [this, id] {
            // The library may have changed since the menu was built.
            const auto found = m_recordsByID.constFind(id);
            if (found != m_recordsByID.constEnd())
                Q_EMIT openThemeRequested(*found);
        });
    }
    m_menu->addSeparator();
    QAction *openFile = m_menu->addAction(m_title);
    connect(openFile, &QAction::triggered, this, &ThemeEditorOpenButton::openFileRequested);
}

void ThemeEditorOpenButton::popUpMenu()
{
    // QMenu::aboutToShow rebuilds it.
    m_menu->popup(mapToGlobal(QPoint(0, -4)));
}

void ThemeEditorOpenButton::mousePressEvent(QMouseEvent *event)
{
    const Qt::KeyboardModifiers held =
        m_dependencies.keyboardModifiers ? m_dependencies.keyboardModifiers() : event->modifiers();
    // The base handler is skipped here, so the button does not go down and no clicked signal
    // follows that would ask for a file as well.
    if (event->button() == Qt::LeftButton && (held & Qt::AltModifier)) {
        event->accept();
        popUpMenu();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void ThemeEditorOpenButton::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    popUpMenu();
}

} // namespace talvenor
