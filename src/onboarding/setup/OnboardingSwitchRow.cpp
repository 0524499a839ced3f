/*
 * Lays out a title and optional caption beside a switch, and keeps the displayed value apart from
 * the user's clicks. A click goes out as a request, and the switch is then set back to the stored
 * value, which changes only through setOn.
 */
#include "onboarding/setup/OnboardingSwitchRow.h"

#include "ui/SettingsSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace talvenor {

OnboardingSwitchRow::OnboardingSwitchRow(const QString &title, const QString &description, const QString &hint,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title);
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(QFont::Medium);
    titleLabel->setFont(titleFont);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // Without a description no label is made, so m_description stays null.
    if (!description.isEmpty()) {
        m_description = new QLabel(description);
        m_description->setWordWrap(true);
        m_description->setForegroundRole(QPalette::PlaceholderText);
        QFont caption = m_description->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_description->setFont(caption);
        texts->addWidget(m_description);
    }
    row->addLayout(texts, 1);
    row->addSpacing(12);
    m_switch = new SettingsSwitch;
    m_switch->setCheckable(true);
    m_switch->setAccessibleName(title);
    m_switch->setAccessibleDescription(hint);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &SettingsSwitch::toggled, this, &OnboardingSwitchRow::userFlipped);
}

void OnboardingSwitchRow::setOn(bool on)
{
    m_isOn = on;
    // Without the blocker, setChecked would emit toggled and the owner's own update would be
    // reported as a user flip.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
}

void OnboardingSwitchRow::userFlipped(bool requested)
{
    // Suppose the stored value is off and the user clicks: flipped(true) goes out, and unless a
    // directly connected handler calls setOn(true), the switch returns to off.
    Q_EMIT flipped(requested);
    ++m_interactionVersion;
    // The owner has updated the value from the real state by now; show it, not the click.
    setOn(m_isOn);
}

} // namespace talvenor
