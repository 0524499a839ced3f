#pragma once

#include "providers/ProviderKinds.h"
#include "ui/SettingsPageScaffold.h"

#include <QList>

class QLabel;
class QPushButton;

namespace talvenor {

class ExternalAPIRoleCard;
class ExternalAPISettingsModel;
class FunASRVocabularyStore;
class MainWindowRequests;
class MultimodalConfigStore;
class ProviderKeyVerifier;
class SettingsSwitch;

// The External API tab: the switch between the managed service and the user's own providers,
// and then, by route, the three role cards and the notes, the card of the switched-off service,
// or the managed service's card.
class ExternalAPIScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    // Each time the page comes on screen it asks `vocabulary` (when there is one) to follow the
    // glossary, as a changed route or key may call for another vocabulary.
    // A request for the tab at one role's card (`requests`, when given) brings that card into
    // view with the focus on its provider picker; with the cards not shown yet (the user's own
    // providers switched off), once they are.
    ExternalAPIScreen(MultimodalConfigStore &store, ProviderKeyVerifier *verifier,
                      FunASRVocabularyStore *vocabulary = nullptr, MainWindowRequests *requests = nullptr,
                      QWidget *parent = nullptr);

    ExternalAPISettingsModel &model() const { return *m_model; }
    SettingsSwitch *customProviderSwitch() const { return m_switch; }
    QList<ExternalAPIRoleCard *> roleCards() const { return m_cards; }
    QPushButton *enableButton() const { return m_enableButton; }
    QLabel *keychainWarning() const { return m_keychainWarning; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void buildRouteSection();
    void takeCardRequest(MainWindowRequests &requests);
    void revealRequestedCard();

    ExternalAPISettingsModel *m_model = nullptr;
    FunASRVocabularyStore *m_vocabulary = nullptr;
    SettingsSwitch *m_switch = nullptr;
    QWidget *m_routeSection = nullptr;
    std::optional<TranscriptionRoute> m_shownRoute;
    std::optional<ModelRole> m_requestedCard;
    QList<ExternalAPIRoleCard *> m_cards;
    QPushButton *m_enableButton = nullptr;
    QLabel *m_keychainWarning = nullptr;
};

} // namespace talvenor
