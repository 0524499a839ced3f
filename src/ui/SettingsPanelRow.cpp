/*
 * Builds an option row from a stretching label column and a fixed-width control column, and paints
 * the divider line. The description label exists only while there is text for it: setDescription
 * creates, updates or deletes it, so pointers to it must not be kept across calls.
 */
#include "ui/SettingsPanelRow.h"

#include "ui/AppPalette.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace talvenor {

SettingsPanelRow::SettingsPanelRow(const QString &title, const QString &description, int controlWidth,
                                   QWidget *control, QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_label = new QVBoxLayout;
    m_label->setSpacing(4);
    m_title = settingsText::optionTitle(title);
    m_label->addWidget(m_title);
    // Runs after the title is added, since a new description is appended to m_label and so lands
    // below it.
    setDescription(description);
    row->addLayout(m_label, 1);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("settings-row-control"));
    m_column->setFixedWidth(controlWidth);
    auto *column = new QHBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    // Pushes a control narrower than the column to the trailing edge. Without a control the column
    // still reserves its width.
    column->addStretch(1);
    if (control) {
        control->setMaximumWidth(controlWidth);
        column->addWidget(control);
    }
    row->addWidget(m_column, 0, Qt::AlignVCenter);
}

void SettingsPanelRow::setDescription(const QString &description)
{
    if (description.isEmpty()) {
        // Deleting a widget also takes it out of its layout, and deleting null does nothing, so
        // clearing twice is harmless.
        delete m_description;
        m_description = nullptr;
        return;
    }
    if (!m_description) {
        m_description = settingsText::description(description);
        m_label->addWidget(m_description);
    }
    m_description->setText(description);
}

SettingsPanelDivider::SettingsPanelDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsPanelDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), appPalette::separator(*this));
}

} // namespace talvenor
