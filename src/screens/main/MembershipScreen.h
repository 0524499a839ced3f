#pragma once

#include "screens/main/MembershipLegalDocument.h"
#include "screens/main/MembershipLegalDocumentSheet.h"
#include "ui/SettingsPageScaffold.h"

#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;

namespace talvenor {

class Bundle;
class MainWindowRequests;
class ManagedEntitlementStore;
class MembershipCardActionButton;
class MembershipPlanCard;
class MembershipPriceText;
struct ManagedEntitlement;

// How the membership tab presents the allowance: the card title, the status row's text and
// symbol.
struct MembershipStatusPresentation {
    QString titleKey;
    QString textKey;
    QString symbolName;

    friend bool operator==(const MembershipStatusPresentation &, const MembershipStatusPresentation &) = default;

    // "quota_exhausted" and "capacity_paused" (exactly) have their own; anything else, and no
    // allowance yet, reads as active.
    static MembershipStatusPresentation of(const std::optional<ManagedEntitlement> &entitlement);
};

// The whole minutes left of the allowance: 0 without one. The service's seconds are clamped
// before they become a whole number: not a number, negative or -infinity give 0, +infinity and
// anything past the largest whole number of minutes give that largest number.
qint64 membershipMinutesRemaining(const std::optional<ManagedEntitlement> &entitlement);

// The membership tab: the managed service's status and the whole minutes left, with a refresh
// button; the privacy policy and terms of use; and the error of the last failed refresh. The
// allowance is fetched each time the page comes on screen and whenever the button is pressed.
// A build that names no managed service says so instead, points to the External API tab, and
// neither fetches nor offers a refresh.
class MembershipScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        ManagedEntitlementStore &managedStore;
        const Bundle &resources; // the legal documents
        bool reduceMotion = false;
        // Where the page's "External API" button goes; none: the page has no such button.
        MainWindowRequests *requests = nullptr;
    };

    explicit MembershipScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~MembershipScreen() override;

    std::optional<MembershipLegalDocument> presentedLegalDocument() const { return m_presented; }
    MembershipLegalDocumentSheet *legalSheet() const { return m_sheet; }
    void presentLegalDocument(MembershipLegalDocument document);
    void refreshEntitlement();

    // Null without a managed service: the unavailable card stands in its place.
    MembershipPlanCard *statusCard() const { return m_card; }
    QWidget *unavailableCard() const { return m_unavailableCard; }
    QPushButton *openExternalAPIButton() const { return m_openExternalAPI; }
    MembershipPriceText *minutesText() const { return m_minutes; }
    MembershipCardActionButton *refreshButton() const { return m_refresh; }
    QPushButton *privacyPolicyLink() const { return m_privacyLink; }
    QPushButton *termsLink() const { return m_termsLink; }
    // None while the last refresh did not fail.
    QWidget *warningCard() const { return m_warningCard; }
    QLabel *warningLabel() const { return m_warning; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void rebuildStatusCard();
    void buildUnavailableCard();
    void refreshWarning();
    void refreshLoading();

    Dependencies m_dependencies;
    QLabel *m_heading = nullptr;
    QLabel *m_privacySummary = nullptr;
    QWidget *m_statusHolder = nullptr;
    MembershipPlanCard *m_card = nullptr;
    MembershipPriceText *m_minutes = nullptr;
    MembershipCardActionButton *m_refresh = nullptr;
    QWidget *m_unavailableCard = nullptr;
    QLabel *m_unavailableTitle = nullptr;
    QLabel *m_unavailableText = nullptr;
    QPushButton *m_openExternalAPI = nullptr;
    std::optional<MembershipStatusPresentation> m_shownStatus;
    QPushButton *m_privacyLink = nullptr;
    QPushButton *m_termsLink = nullptr;
    QWidget *m_warningCard = nullptr;
    QLabel *m_warning = nullptr;
    std::optional<MembershipLegalDocument> m_presented;
    QPointer<MembershipLegalDocumentSheet> m_sheet;
};

} // namespace talvenor
