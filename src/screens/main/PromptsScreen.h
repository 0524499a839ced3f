#pragma once

#include "prompts/AIEnhancementLevel.h"
#include "providers/ManagedEntitlement.h"
#include "ui/SettingsPageScaffold.h"

#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace talvenor {

class BaseInstructionTemplateCard;
class MainWindowRequests;
class ManagedEntitlementStore;
class MultimodalConfigStore;
class PromptStore;
class SettingsPanelRow;
class SettingsSwitch;
struct MultimodalConfig;

// The AI enhancement tab: the switch, then either the choice of base instruction (three
// templates or the user's own, written in place) or, when the provider settings offer no
// language processing, a card that says so and leads to the membership and External API tabs.
// Every change is saved at once through the prompt store; the page keeps no settings itself.
class PromptsScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        PromptStore &promptStore;
        MultimodalConfigStore &providerStore;
        MainWindowRequests &requests;
        // None: no managed allowance is known, as before its first fetch.
        ManagedEntitlementStore *entitlementStore = nullptr;
        // The translation and voice-command section that closes the page; none: the page ends
        // with the enhancement cards.
        std::function<QWidget *()> makeTranslationSection;
    };

    // Whether a take would be enhanced: prompted audio on the speech model (on the managed route,
    // only when the allowance says so), else a language model that is ready to use.
    static bool isEnhancementAvailable(const MultimodalConfig &config, const std::optional<ManagedEntitlement> &entitlement);

    explicit PromptsScreen(Dependencies dependencies, QWidget *parent = nullptr);

    bool isEnhancementAvailable() const;
    SettingsSwitch *enhancementSwitch() const { return m_switch; }
    // The card shown under the switch: "unavailable", "base-instruction" or none.
    QString secondCardName() const;
    QList<BaseInstructionTemplateCard *> levelCards() const;
    QPlainTextEdit *customEditor() const { return m_customEditor; }
    QPushButton *openMembershipButton() const { return m_openMembership; }
    QPushButton *openApiServiceButton() const { return m_openApiService; }

private:
    enum class SecondCard { none, unavailable, baseInstruction };
    struct Shown {
        SecondCard card = SecondCard::none;
        AIEnhancementLevel level = AIEnhancementLevel::faithful;
        bool operator==(const Shown &) const = default;
    };

    void refresh();
    void retranslate();
    void rebuildSecondCard(Shown shown);
    QWidget *makeUnavailableCard();
    QWidget *makeBaseInstructionCard(AIEnhancementLevel selected);
    void selectLevel(AIEnhancementLevel level);

    Dependencies m_dependencies;
    SettingsSwitch *m_switch = nullptr;
    SettingsPanelRow *m_switchRow = nullptr;
    QWidget *m_secondCard = nullptr;
    std::optional<Shown> m_shown;
    QPlainTextEdit *m_customEditor = nullptr;
    QPushButton *m_openMembership = nullptr;
    QPushButton *m_openApiService = nullptr;
};

} // namespace talvenor
