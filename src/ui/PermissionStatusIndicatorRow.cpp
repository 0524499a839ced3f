/*
 * Builds a row of indicator, title over description, and button, then fills them from a Content
 * value. The child widgets are created once in the constructor and reused afterwards. The
 * constructor and setContent both end in apply(), the one place where m_content is turned into
 * what the row shows. Because setContent replaces the whole struct, a field the caller leaves
 * unset returns to its default rather than keeping its earlier value.
 */
#include "ui/PermissionStatusIndicatorRow.h"

#include "ui/ActionButtonLabel.h"
#include "ui/ActionStyle.h"
#include "ui/PermissionStatusIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {

PermissionStatusIndicatorRow::PermissionStatusIndicatorRow(Content content, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_indicator(new PermissionStatusIndicator(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_button(new QPushButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);

    QFont titleFont = m_title->font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    QFont captionFont = m_description->font();
    captionFont.setPixelSize(10);
    m_description->setFont(captionFont);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    m_description->setWordWrap(true);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    // The stretch of 1 gives the texts the width that the indicator and the button leave over, and
    // a long description wraps within it.
    row->addLayout(texts, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    m_indicator->setObjectName(QStringLiteral("statusIndicator"));
    m_button->setObjectName(QStringLiteral("actionButton"));
    // The action is read at press time, so a later setContent never leaves a stale one behind.
    connect(m_button, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row without an action ignores the press.
        if (m_content.action)
            m_content.action();
    });
    apply();
}

void PermissionStatusIndicatorRow::setContent(Content content)
{
    m_content = std::move(content);
    apply();
}

void PermissionStatusIndicatorRow::apply()
{
    m_indicator->setState(m_content.showsStatusDot ? PermissionStatusIndicator::Look::dot
                                                   : PermissionStatusIndicator::Look::symbol,
                          m_content.isGranted);
    m_title->setText(m_content.title);
    m_description->setText(m_content.description);

    // While not granted, the button shows whatever alwaysShowAction says. Once granted, it is
    // hidden if alwaysShowAction is false; if true, it stays visible but disabled and reads
    // authorizedTitle.
    m_button->setVisible(m_content.alwaysShowAction || !m_content.isGranted);
    m_button->setText(m_content.isGranted ? m_content.authorizedTitle : m_content.actionTitle);
    m_button->setEnabled(!m_content.isGranted);
    applyActionStyle(*m_button, m_content.usesAccentCTA);
    applyActionButtonLabel(*m_button, m_content.usesAccentCTA ? ActionButtonProminence::prominent
                                                              : ActionButtonProminence::regular);
    // The frame to exactly buttonWidth is applied last: it overrides the label's minimum width.
    m_button->setFixedWidth(m_content.buttonWidth);
}

} // namespace talvenor
