/*
 * Builds a page without scrolling that holds one card with one localized line. The line is looked
 * up once, when the page is made, and is named for lookup.
 */
#include "screens/main/PlaceholderPage.h"

#include "core/LanguageManager.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsText.h"

#include <QLabel>

namespace talvenor {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : SettingsPageScaffold(title, {}, Scrolling::none, nullptr, parent)
{
    auto *card = new SettingsPanelCard;
    QLabel *line = settingsText::description(localizedString(QStringLiteral("main.page_unavailable")));
    line->setObjectName(QStringLiteral("placeholder-text"));
    card->addWidget(line);
    addContent(card);
}

} // namespace talvenor
