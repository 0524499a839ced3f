/*
 * Nests a page widget, directly or inside a scroll area, in a layout without margins that fills
 * the scaffold. The page stacks the header, the body layout and a trailing stretch, in that order.
 * Callers add body widgets to the middle layout, so the header and the stretch keep their places.
 * A filling body moves the stretch from the trailing item to the body layout.
 */
#include "ui/SettingsPageScaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvenor {

SettingsPageScaffold::SettingsPageScaffold(const QString &title, const QString &subtitle, Scrolling scrolling,
                                           QWidget *headerTrailing, QWidget *parent)
    : QWidget(parent)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settings-page"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    pageLayout->setSpacing(kSpacing);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(12);
    m_title = new QLabel(title);
    QFont titleFont = m_title->font();
    // Doubles the label's default point size, so a 10-point font gives a 20-point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("settings-page-title"));
    titleLine->addWidget(m_title, 0, Qt::AlignBaseline);
    titleLine->addSpacing(12);
    // Takes the free width of the line, which pushes headerTrailing to the far end.
    titleLine->addStretch(1);
    if (headerTrailing)
        titleLine->addWidget(headerTrailing, 0, Qt::AlignBaseline);
    header->addLayout(titleLine);
    // Its visibility is set before the header joins the page: without a parent, showing it would
    // map a window of its own for a moment.
    m_subtitle = new QLabel(page);
    m_subtitle->setObjectName(QStringLiteral("settings-page-subtitle"));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    m_subtitle->setWordWrap(true);
    header->addWidget(m_subtitle);
    setSubtitle(subtitle);
    pageLayout->addLayout(header);

    m_content = new QVBoxLayout;
    m_content->setSpacing(kSpacing);
    pageLayout->addLayout(m_content);
    // Absorbs spare height so that a short body stays at the top. It must remain the last item of
    // the page layout, because addFillingContent finds it by position.
    pageLayout->addStretch(1);
    m_pageLayout = pageLayout;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (scrolling == Scrolling::vertical) {
        m_scroll = new QScrollArea;
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Lets the page follow the viewport's width, so wrapped text reflows; with the horizontal
        // bar off, nothing scrolls sideways.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(page);
        outer->addWidget(m_scroll);
    } else {
        outer->addWidget(page);
    }
}

void SettingsPageScaffold::addContent(QWidget *widget)
{
    m_content->addWidget(widget);
}

void SettingsPageScaffold::addFillingContent(QWidget *widget)
{
    // This stretch shares out height inside the body layout; the calls below give the body layout
    // itself the page's spare height. The page layout holds header 0, body 1 and stretch 2, so
    // count() - 1 is 2.
    m_content->addWidget(widget, 1);
    // The body takes the height the trailing stretch would otherwise keep below it.
    m_pageLayout->setStretch(m_pageLayout->count() - 1, 0);
    m_pageLayout->setStretchFactor(m_content, 1);
}

void SettingsPageScaffold::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SettingsPageScaffold::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    // A layout skips hidden widgets along with their spacing, so an empty subtitle leaves no gap
    // under the title.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

} // namespace talvenor
