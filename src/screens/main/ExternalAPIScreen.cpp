/*
 * Lays out the External API page and replaces its lower section when the transcription route
 * changes. Changes from the config store and from the settings model both arrive at refresh(),
 * which sets the switch, rebuilds the section if the route is a new one and then refreshes the
 * cards. A request for one role's card is kept in m_requestedCard until the page is visible and
 * that card exists, so showing the page and refreshing it both try again to reveal it.
 */
#include "screens/main/ExternalAPIScreen.h"

#include "core/LanguageManager.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/ExternalAPIRoleCard.h"
#include "screens/main/ExternalAPISettingsModel.h"
#include "screens/main/MainWindowRequests.h"
#include "transports/FunASRVocabularyStore.h"
#include "ui/ActionStyle.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"
#include "ui/SymbolImage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace talvenor {

namespace {

QLabel *orangeNote(const QString &value)
{
    QLabel *label = settingsText::description(value);
    settingsText::setForeground(*label, appPalette::warning());
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A text with its symbol before it, the symbol in the text's colour and as tall as a line.
QWidget *withSymbol(const QString &symbol, QLabel *text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("symbol-") + symbol);
    const int size = text->fontMetrics().height();
    // The colour and size are read once, here, so the text must have its final colour and font
    // before it is passed in; later changes do not reach the symbol.
    image->setPixmap(symbolImage::pixmap(symbol, text->palette().color(text->foregroundRole()), size,
                                         text->devicePixelRatioF()));
    image->setFixedSize(size, size);
    // Keeps the symbol beside the first line when the text wraps.
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

ExternalAPIScreen::ExternalAPIScreen(MultimodalConfigStore &store, ProviderKeyVerifier *verifier,
                                     FunASRVocabularyStore *vocabulary, MainWindowRequests *requests, QWidget *parent)
    : SettingsPageScaffold(localizedString("external_api.title"), localizedString("external_api.subtitle"), Scrolling::vertical, nullptr,
                           parent)
    , m_model(new ExternalAPISettingsModel(store, verifier, this))
    , m_vocabulary(vocabulary)
{
    setObjectName(QStringLiteral("external-api-screen"));
    auto *switchCard = new SettingsPanelCard;
    m_switch = new SettingsSwitch;
    m_switch->setObjectName(QStringLiteral("custom-provider-switch"));
    m_switch->setAccessibleName(localizedString("external_api.custom_api_title"));
    connect(m_switch, &SettingsSwitch::clicked, this, [this](bool on) { m_model->setCustomProviderEnabled(on); });
    switchCard->addWidget(new SettingsPanelRow(localizedString("external_api.custom_api_title"),
                                               localizedString("external_api.custom_api_description"), 200, m_switch));
    addContent(switchCard);

    // Two sources are needed: the store announces changed settings, and the model announces what
    // the store does not hold, such as the progress of a check or a key made visible.
    connect(&store, &MultimodalConfigStore::configChanged, this, &ExternalAPIScreen::refresh);
    connect(m_model, &ExternalAPISettingsModel::viewStateChanged, this, &ExternalAPIScreen::refresh);
    // Builds the first route section, because m_shownRoute is still empty and therefore differs
    // from any route.
    refresh();
    if (requests) {
        // The request that made this page, or one for the page already on screen.
        takeCardRequest(*requests);
        // With the page as context object, the connection ends when the page is destroyed.
        // Requests for other tabs are left untaken.
        connect(requests, &MainWindowRequests::tabRequested, this, [this, requests](const QString &name) {
            if (name == QLatin1String(MainWindowRequests::kOpenExternalAPITab))
                takeCardRequest(*requests);
        });
    }
}

void ExternalAPIScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    m_model->handleAppear();
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; those do not start a sync.
    if (m_vocabulary && !event->spontaneous())
        m_vocabulary->syncIfNeeded();
    revealRequestedCard();
}

void ExternalAPIScreen::takeCardRequest(MainWindowRequests &requests)
{
    // A request that names no role leaves an earlier one, still waiting for its card, in place.
    if (const std::optional<ModelRole> role = requests.takePendingExternalAPIRole())
        m_requestedCard = role;
    revealRequestedCard();
}

// Does nothing until there is a request, a visible page and a card for the role. With the user's
// own providers switched off there are no cards, so the request stays and the refresh() after
// switching them on fulfils it.
void ExternalAPIScreen::revealRequestedCard()
{
    if (!m_requestedCard || !isVisible())
        return;
    for (ExternalAPIRoleCard *card : std::as_const(m_cards)) {
        if (card->role() != *m_requestedCard)
            continue;
        // Cleared before the reveal is even scheduled, so it happens once; otherwise a later
        // refresh() would pull the focus back to the provider picker. The card is the timer's
        // context object, so nothing runs if the card is destroyed first.
        m_requestedCard.reset();
        // After the layout has placed the cards of a page that has just come on screen.
        QTimer::singleShot(0, card, [this, card] {
            if (QScrollArea *scroll = scrollArea())
                scroll->ensureWidgetVisible(card, 0, 0);
            card->providerPicker()->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
}

void ExternalAPIScreen::refresh()
{
    {
        // Setting the switch from the model must not look like a change made by the user.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(m_model->isCustomProviderEnabled());
    }
    // The section is rebuilt only for a new route. Rebuilding on every change would destroy the
    // field the user is typing in, since each edit is stored and can bring the page back here.
    if (m_shownRoute != m_model->config().transcriptionRoute)
        buildRouteSection();
    for (ExternalAPIRoleCard *card : std::as_const(m_cards))
        card->refresh();
    // Null on the routes that have no notes card.
    if (m_keychainWarning)
        m_keychainWarning->setVisible(m_model->didLastSaveMissKeychain());
    revealRequestedCard();
}

// Replaces the lower section with the one for the stored route. The members that point into the
// old section are reset first, since they would dangle once it is deleted.
void ExternalAPIScreen::buildRouteSection()
{
    if (m_routeSection) {
        // Deletion is put off because this can run inside a signal from the old section, such as a
        // click on its enable button. Hiding it at once keeps it from showing beside the new one.
        m_routeSection->hide();
        m_routeSection->deleteLater();
    }
    m_cards.clear();
    m_enableButton = nullptr;
    m_keychainWarning = nullptr;
    // Must be set before the switch below, which reads it, and it tells refresh() that this route
    // is already on screen.
    m_shownRoute = m_model->config().transcriptionRoute;

    m_routeSection = new QWidget;
    auto *section = new QVBoxLayout(m_routeSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(kSpacing);
    switch (*m_shownRoute) {
    case TranscriptionRoute::customProvider: {
        for (ModelRole role : kAllModelRoles) {
            auto *card = new ExternalAPIRoleCard(*m_model, role);
            // The list only refers to the cards; the section widget owns them through its layout.
            m_cards.append(card);
            section->addWidget(card);
        }
        auto *notes = new SettingsPanelCard;
        notes->setObjectName(QStringLiteral("notes-card"));
        notes->addWidget(withSymbol(QStringLiteral("lock.shield.fill"),
                                    settingsText::description(localizedString("external_api.keychain_storage"))));
        notes->addWidget(withSymbol(QStringLiteral("exclamationmark.triangle.fill"),
                                    orangeNote(localizedString("external_api.custom_risk"))));
        m_keychainWarning = settingsText::description(localizedString("external_api.keychain_save_failed"));
        m_keychainWarning->setObjectName(QStringLiteral("keychain-warning"));
        settingsText::setForeground(*m_keychainWarning, appPalette::failure());
        // Set here as well as in refresh(), so the warning is right from the moment the section is
        // built.
        m_keychainWarning->setVisible(m_model->didLastSaveMissKeychain());
        notes->addWidget(m_keychainWarning);
        section->addWidget(notes);
        break;
    }
    case TranscriptionRoute::disabled: {
        auto *card = new SettingsPanelCard;
        card->setObjectName(QStringLiteral("disabled-card"));
        card->addWidget(withSymbol(QStringLiteral("power"),
                                   settingsText::optionTitle(localizedString("external_api.disabled_title"))));
        card->addWidget(settingsText::description(localizedString("external_api.disabled_description")));
        m_enableButton = new QPushButton(localizedString("external_api.enable_custom_api"));
        m_enableButton->setObjectName(QStringLiteral("enable-custom-api-button"));
        applyActionStyle(*m_enableButton, true);
        m_enableButton->setMinimumHeight(32);
        // Takes the same path as turning on the switch above; the new route then replaces this
        // card through refresh().
        connect(m_enableButton, &QPushButton::clicked, this, [this] { m_model->setCustomProviderEnabled(true); });
        auto *buttonRow = new QHBoxLayout;
        buttonRow->addWidget(m_enableButton);
        buttonRow->addStretch(1);
        card->contentLayout()->addLayout(buttonRow);
        section->addWidget(card);
        break;
    }
    case TranscriptionRoute::defaultBFF: {
        auto *card = new SettingsPanelCard;
        card->setObjectName(QStringLiteral("managed-card"));
        card->addWidget(withSymbol(QStringLiteral("checkmark.shield.fill"),
                                   settingsText::optionTitle(localizedString("external_api.managed_roles_title"))));
        card->addWidget(settingsText::description(localizedString("external_api.managed_roles_desc")));
        section->addWidget(card);
        break;
    }
    }
    addContent(m_routeSection);
}

} // namespace talvenor
