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

} // namespace talvenor::settingsText
