/*
 * Creates and styles the labels of settings rows. Colours are mostly set as palette roles, so they
 * follow palette changes.
 */
#include "ui/SettingsText.h"

#include "ui/AppPalette.h"

#include <QLabel>

namespace talvenor::settingsText {

QLabel *optionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(appPalette::optionTitleFont());
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QLabel *description(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    styleAsDescription(*label);
    return label;
}

void styleAsDescription(QLabel &label)
{
    label.setFont(appPalette::descriptionFont());
    label.setForegroundRole(QPalette::PlaceholderText);
    label.setWordWrap(true);
}

void setForeground(QLabel &label, const QColor &colour)
{
    QPalette palette = label.palette();
    // This edits a copy, which takes effect through setPalette. The role is then reset because a
    // description draws with PlaceholderText and would not show the new WindowText colour.
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
    label.setForegroundRole(QPalette::WindowText);
}

} // namespace talvenor::settingsText
