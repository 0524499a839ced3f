/*
 * Draws the main window's tab column and keeps it in step with the navigation model. A click only
 * sets the model's selected tab; the model's changed signal is what runs rebuild(), which updates
 * the highlight. New buttons are made only when the visible tabs differ; otherwise the ones
 * already there are refreshed. A language change takes the same path, so titles and accessible
 * names are read again.
 */
#include "screens/main/SidebarView.h"

#include "core/LanguageManager.h"
#include "screens/main/NavigationViewModel.h"
#include "ui/AppPalette.h"
#include "ui/SymbolImage.h"

#include <QEnterEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kItemHeight = 48;
constexpr qreal kCornerRadius = 7;
constexpr int kIconColumn = 20;

} // namespace

SidebarItemButton::SidebarItemButton(SidebarTab tab, bool isSelected, QWidget *parent)
    : QAbstractButton(parent)
    , m_tab(tab)
    , m_isSelected(isSelected)
{
    setObjectName(QStringLiteral("sidebar-") + sidebarTab::rawValue(tab));
    setText(sidebarTab::title(tab));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kItemHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarItemButton::sizeHint() const
{
    // The list's left and right margins are 12 each, so a button gets 200 - 24 = 176 of the
    // column's width.
    return {SidebarView::kWidth - 24, kItemHeight};
}

void SidebarItemButton::setSelected(bool isSelected)
{
    m_isSelected = isSelected;
    setText(sidebarTab::title(m_tab));
    setAccessibleName(text());
    update();
}

void SidebarItemButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarItemButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarItemButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    QColor fill = Qt::transparent;
    if (m_isSelected) {
        // Selection wins over hover: a selected button looks the same with the pointer on it.
        fill = appPalette::brandSelection();
    } else if (m_isHovering) {
        fill = palette().color(QPalette::WindowText);
        // The palette's own text colour at 6 percent opacity tints the background whether the
        // theme is light or dark.
        fill.setAlphaF(0.06);
    }
    painter.fillPath(shape, fill);

    const QColor foreground = m_isSelected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const int left = 16;
    const QRect iconRect(left, (height() - 16) / 2, 16, 16);
    // The bundled symbol, in the text's colour: an icon theme may lack these, or not exist.
    painter.drawPixmap(iconRect, symbolImage::pixmap(sidebarTab::symbolName(m_tab), foreground, iconRect.width(),
                                                     devicePixelRatioF()));

    QFont font = this->font();
    font.setBold(m_isSelected);
    // The text starts at 16 + 20 + 8 = 44 and keeps 8 free on the right, so a button 176 wide
    // leaves 124 for the title. Bold is set before measuring, because it usually makes the title
    // wider.
    const QRect textRect(left + kIconColumn + 8, 0, width() - (left + kIconColumn + 8) - 8, height());
    // A long title (a translation, or the selected item in bold) steps down a little in size
    // before it would be cut short.
    for (int pixels = 15; pixels >= 12; --pixels) {
        font.setPixelSize(pixels);
        // The first size that fits wins, from 15 down. When not even 12 fits, the font stays at 12
        // and elidedText() below cuts the title with an ellipsis.
        if (QFontMetrics(font).horizontalAdvance(text()) <= textRect.width())
            break;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

SidebarView::SidebarView(NavigationViewModel &navigation, const QString &appVersion, const QString &appBuild,
                         QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_version(appVersion)
    , m_build(appBuild)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(12, 28, 12, 0);
    m_list->setSpacing(4);
    column->addLayout(m_list);
    column->addStretch(1);
    column->addSpacing(12);
    m_footer = new QLabel;
    m_footer->setObjectName(QStringLiteral("sidebar-footer"));
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_footer->setFont(small);
    m_footer->setContentsMargins(12, 0, 12, 12);
    column->addWidget(m_footer);

    connect(&m_navigation, &NavigationViewModel::changed, this, &SidebarView::rebuild);
    // Without a shared manager the column is still built; it just does not follow language
    // changes.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &SidebarView::rebuild);
    // The first fill uses m_list and m_footer, so it has to come after both are made.
    rebuild();
}

QString SidebarView::footerText(const QString &appVersion, const QString &appBuild)
{
    // Version "1.2" with build "34" gives "v1.2 (34)"; with both empty the result is "v-".
    const QString version = appVersion.isEmpty() ? QStringLiteral("-") : appVersion;
    // A build without a build number shows none, rather than a placeholder.
    if (appBuild.isEmpty())
        return QStringLiteral("v") + version;
    return QStringLiteral("v") + version + QStringLiteral(" (") + appBuild + QStringLiteral(")");
}

void SidebarView::rebuild()
{
    const QList<SidebarTab> tabs = m_navigation.visibleTabs();
    QList<SidebarTab> shown;
    for (const SidebarItemButton *button : std::as_const(m_buttons))
        shown.append(button->tab());
    // Order counts too: the same tabs in another order are built afresh.
    if (shown != tabs) {
        // A button may be the sender of the click that brought us here: delete it later.
        for (SidebarItemButton *button : std::as_const(m_buttons)) {
            // Deletion waits for the event loop, so the button is hidden now; a layout gives
            // hidden widgets no room, and the new buttons do not end up below the old ones.
            button->hide();
            button->deleteLater();
        }
        // Emptied at once, so the loop further down does not touch buttons that are due for
        // deletion.
        m_buttons.clear();
        for (SidebarTab tab : tabs) {
            // Made unselected; the loop after this block sets the real state for new and kept
            // buttons alike.
            auto *button = new SidebarItemButton(tab, false, this);
            // The tab is captured by value, as the loop variable is gone by the time a click
            // comes.
            connect(button, &QAbstractButton::clicked, this, [this, tab] { m_navigation.setSelectedTab(tab); });
            m_list->addWidget(button);
            m_buttons.append(button);
        }
    }
    // Buttons that stay keep their hover state.
    for (SidebarItemButton *button : std::as_const(m_buttons))
        button->setSelected(button->tab() == m_navigation.selectedTab());
    m_footer->setText(footerText(m_version, m_build));
}

void SidebarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace talvenor
