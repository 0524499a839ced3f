/*
 * Shows the membership page: the state of the managed service with the minutes left, links to the
 * two legal documents, and a warning card for the store's error message. The constructor picks
 * either the status card or an unavailable notice, and that choice holds for the life of the page.
 * With the service offered, showing the page or pressing refresh asks the store to refresh; the
 * results come back through its signals, which update the card, the warning and the refresh button
 * separately. A change of language renews the texts, rebuilding the status card when there is one.
 */
#include "screens/main/MembershipScreen.h"

#include "core/LanguageManager.h"
#include "providers/ManagedEntitlementStore.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MembershipLegalDocumentSheet.h"
#include "screens/main/MembershipPlanCard.h"
#include "ui/ActionButtonLabel.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace talvenor {

namespace {

// A small symbol before a line of text, in the line's colour.
QLabel *symbolLabel(const QString &name, const QColor &colour)
{
    // With a pixel ratio of 2 the 28 by 28 pixmap is drawn and laid out as 14 by 14, so the
    // coordinates below run from 0 to 14 and the symbol stays sharp on dense displays.
    QPixmap glyph(28, 28);
    glyph.setDevicePixelRatio(2);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("exclamationmark.triangle.fill")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QPointF triangle[] = {QPointF(7, 1), QPointF(13.5, 12.5), QPointF(0.5, 12.5)};
        painter.drawPolygon(triangle, 3);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 5), QPointF(7, 8.3));
        painter.drawPoint(QPointF(7, 10.6));
    } else { // info.circle
        painter.setPen(QPen(colour, 1.2));
        painter.drawEllipse(QRectF(1, 1, 12, 12));
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(7, 6.2), QPointF(7, 10));
        painter.drawPoint(QPointF(7, 4));
    }
    // Painting must be finished before the label takes the pixmap.
    painter.end();
    auto *label = new QLabel;
    label->setPixmap(glyph);
    label->setFixedSize(14, 14);
    return label;
}

// A line of text with its symbol in front, wrapping.
QWidget *symbolLine(const QString &symbol, QLabel *text, const QColor &colour)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(symbolLabel(symbol, colour), 0, Qt::AlignTop);
    // The text takes the remaining width, which is what lets a long line wrap beside its symbol.
    row->addWidget(text, 1);
    return line;
}

// Makes a push button look like a line of link text: flat, in the brand's accent colour, and
// without border or padding so that it lines up with the text around it.
QPushButton *legalLinkButton(const QString &title)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, appPalette::brandAccent());
    button->setPalette(palette);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

} // namespace

// Chooses the title key, text key and symbol from the service status. A missing entitlement gives
// an empty status, which like any unrecognised one falls through to the active presentation.
MembershipStatusPresentation MembershipStatusPresentation::of(const std::optional<ManagedEntitlement> &entitlement)
{
    const QString status = entitlement ? entitlement->serviceStatus : QString();
    if (status == QLatin1String("quota_exhausted"))
        return {QStringLiteral("membership.status.exhausted_title"), QStringLiteral("managed.status.exhausted"),
                QStringLiteral("exclamationmark.triangle.fill")};
    if (status == QLatin1String("capacity_paused"))
        return {QStringLiteral("membership.status.paused_title"), QStringLiteral("managed.status.paused"),
                QStringLiteral("pause.circle.fill")};
    return {QStringLiteral("membership.status.active_title"), QStringLiteral("managed.status.available"),
            QStringLiteral("checkmark")};
}

// Counts whole minutes, rounded down: 119.9 seconds become 119, then 1 minute, and 59 seconds
// become 0. No entitlement, a negative value and NaN all give 0.
qint64 membershipMinutesRemaining(const std::optional<ManagedEntitlement> &entitlement)
{
    if (!entitlement)
        return 0;
    const double seconds = entitlement->remainingSeconds;
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    // Minutes, not seconds, are what must fit: the division comes first, in floating point,
    // and a value past the largest whole number never reaches the conversion.
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max() / 60;
    const double minutes = std::floor(std::trunc(seconds) / 60);
    // Catches infinity as well as very large values, since converting a double outside the
    // integer's range is undefined. The cap is the largest count that can still be turned back
    // into seconds without overflow.
    if (!(minutes < double(kLargest)))
        return kLargest;
    return qint64(minutes);
}

MembershipScreen::MembershipScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("membership.title"), {}, Scrolling::vertical, nullptr, parent)
    , m_dependencies(dependencies)
{
    setObjectName(QStringLiteral("membership-screen"));
    auto *mainCard = new SettingsPanelCard;
    m_heading = settingsText::optionTitle(localizedString("membership.current_title"));
    mainCard->addWidget(m_heading);
    // A fixed slot in the main card: the status card can be replaced later without losing its
    // place above the divider and the links.
    m_statusHolder = new QWidget;
    m_statusHolder->setLayout(new QVBoxLayout);
    m_statusHolder->layout()->setContentsMargins(0, 0, 0, 0);
    mainCard->addWidget(m_statusHolder);
    mainCard->addWidget(new SettingsPanelDivider);

    auto *links = new QHBoxLayout;
    links->setSpacing(12);
    m_privacyLink = legalLinkButton(localizedString("managed.privacy_policy"));
    m_privacyLink->setObjectName(QStringLiteral("privacy-policy-link"));
    m_termsLink = legalLinkButton(localizedString("managed.terms"));
    m_termsLink->setObjectName(QStringLiteral("terms-link"));
    connect(m_privacyLink, &QPushButton::clicked, this,
            [this] { presentLegalDocument(MembershipLegalDocument::privacyPolicy); });
    connect(m_termsLink, &QPushButton::clicked, this, [this] { presentLegalDocument(MembershipLegalDocument::termsOfUse); });
    links->addWidget(m_privacyLink);
    links->addWidget(m_termsLink);
    links->addStretch(1);
    mainCard->contentLayout()->addLayout(links);
    m_privacySummary = settingsText::description(localizedString("membership.privacy_summary"));
    m_privacySummary->setObjectName(QStringLiteral("privacy-summary"));
    // What the included service does with audio says nothing where there is none.
    if (m_dependencies.managedStore.isServiceOffered())
        mainCard->addWidget(symbolLine(QStringLiteral("info.circle"), m_privacySummary,
                                       m_privacySummary->palette().color(QPalette::WindowText)));
    else {
        // Still added to the card although hidden, so the label has an owner and retranslate can
        // set its text in either case.
        mainCard->addWidget(m_privacySummary);
        m_privacySummary->hide();
    }
    addContent(mainCard);

    auto *warningCard = new SettingsPanelCard;
    warningCard->setObjectName(QStringLiteral("membership-warning"));
    m_warning = settingsText::description({});
    settingsText::setForeground(*m_warning, appPalette::warning());
    warningCard->addWidget(symbolLine(QStringLiteral("exclamationmark.triangle.fill"), m_warning, appPalette::warning()));
    addContent(warningCard);
    m_warningCard = warningCard;

    ManagedEntitlementStore &store = m_dependencies.managedStore;
    // Each signal updates one part of the page, so an error or a change in loading does not
    // rebuild the card.
    connect(&store, &ManagedEntitlementStore::entitlementChanged, this, &MembershipScreen::rebuildStatusCard);
    connect(&store, &ManagedEntitlementStore::errorMessageChanged, this, &MembershipScreen::refreshWarning);
    connect(&store, &ManagedEntitlementStore::isLoadingChanged, this, &MembershipScreen::refreshLoading);
    // There may be no shared language manager; the page then keeps the texts it was built with.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &MembershipScreen::retranslate);
    if (store.isServiceOffered())
        rebuildStatusCard();
    else
        buildUnavailableCard();
    // Called once by hand because the signal reports later changes alone, while the store may
    // already hold a message. It also hides the empty warning card when there is none.
    refreshWarning();
}

// Fills the status slot when the service is not offered. It is called from the constructor, and
// the labels are kept as members so that retranslate can update them in place.
void MembershipScreen::buildUnavailableCard()
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("membership-unavailable"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_unavailableTitle = settingsText::optionTitle(localizedString("membership.unavailable_title"));
    m_unavailableText = settingsText::description(localizedString("membership.unavailable_message"));
    m_unavailableText->setObjectName(QStringLiteral("membership-unavailable-message"));
    column->addWidget(m_unavailableTitle);
    column->addWidget(symbolLine(QStringLiteral("info.circle"), m_unavailableText,
                                 m_unavailableText->palette().color(QPalette::WindowText)));
    // Without a request channel the button is left out, and m_openExternalAPI stays unset. The
    // click handler keeps the plain pointer, so the channel must outlive this page.
    if (MainWindowRequests *requests = m_dependencies.requests) {
        m_openExternalAPI = new QPushButton(localizedString("membership.open_external_api"));
        m_openExternalAPI->setObjectName(QStringLiteral("membership-open-external-api"));
        applyActionButtonLabel(*m_openExternalAPI, ActionButtonProminence::regular);
        connect(m_openExternalAPI, &QPushButton::clicked, this,
                [requests] { requests->post(QLatin1String(MainWindowRequests::kOpenExternalAPITab)); });
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_openExternalAPI);
        buttons->addStretch(1);
        column->addLayout(buttons);
    }
    m_statusHolder->layout()->addWidget(card);
    // Also serves as the marker for this mode: retranslate and rebuildStatusCard test it before
    // touching the status card.
    m_unavailableCard = card;
}

MembershipScreen::~MembershipScreen() = default;

void MembershipScreen::retranslate()
{
    setTitle(localizedString("membership.title"));
    m_heading->setText(localizedString("membership.current_title"));
    m_privacyLink->setText(localizedString("managed.privacy_policy"));
    m_termsLink->setText(localizedString("managed.terms"));
    m_privacySummary->setText(localizedString("membership.privacy_summary"));
    if (m_unavailableCard) {
        m_unavailableTitle->setText(localizedString("membership.unavailable_title"));
        m_unavailableText->setText(localizedString("membership.unavailable_message"));
        if (m_openExternalAPI)
            m_openExternalAPI->setText(localizedString("membership.open_external_api"));
        // There is no status card to rebuild in this mode.
        return;
    }
    // The card reads its texts when it is made.
    m_shownStatus.reset();
    // With the remembered status cleared, the comparison in rebuildStatusCard fails and a new card
    // is made even though the status itself is unchanged.
    rebuildStatusCard();
}

void MembershipScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    // Each time the page comes on screen; a window merely restored by the desktop does not count.
    if (!event->spontaneous() && m_dependencies.managedStore.isServiceOffered())
        refreshEntitlement();
}

// Shared by showEvent and the card's refresh button. The answer arrives through the store's
// signals, so nothing on the page changes here directly.
void MembershipScreen::refreshEntitlement()
{
    if (!m_dependencies.managedStore.isServiceOffered())
        return;
    // Not awaited: the store publishes what it gets, also after this page has gone.
    m_dependencies.managedStore.refresh();
}

// Shows at most one document at a time. The new sheet opens modally over this window, and the
// function returns without waiting for it to close.
void MembershipScreen::presentLegalDocument(MembershipLegalDocument document)
{
    // Closing comes before m_presented is set: it makes the old sheet emit finished, whose handler
    // clears m_presented and would otherwise wipe the new value.
    if (m_sheet)
        m_sheet->close();
    m_presented = document;
    // Uses the language of the moment the sheet is opened, or English when there is no shared
    // manager.
    auto *sheet = new MembershipLegalDocumentSheet(document, m_dependencies.resources,
                                                   LanguageManager::shared() ? LanguageManager::shared()->language()
                                                                             : AppLanguage::en,
                                                   this);
    // The sheet deletes itself once closed; being a child of this page, it also goes when the page
    // does.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // A sheet that has since been replaced must not clear the record of the one now showing.
        if (m_sheet == sheet)
            m_presented.reset();
    });
    m_sheet = sheet;
    sheet->open();
}

// Brings the status card in line with the store. While title, text and symbol stay the same the
// card is kept and its number updated; any other change makes a new card, because its texts are
// fixed when it is built.
void MembershipScreen::rebuildStatusCard()
{
    if (m_unavailableCard)
        return;
    const std::optional<ManagedEntitlement> &entitlement = m_dependencies.managedStore.entitlement();
    const MembershipStatusPresentation status = MembershipStatusPresentation::of(entitlement);
    const qint64 minutes = membershipMinutesRemaining(entitlement);
    if (m_card && m_shownStatus == status) {
        // Only the number changed: it rolls to the new value in place.
        m_minutes->setValue(QString::number(minutes), double(minutes));
        return;
    }
    // Recorded before the new card is built, so the next entitlement is compared with what is
    // really on screen.
    m_shownStatus = status;
    if (m_card) {
        // Hidden and taken out of the holder at once, so the old card never shows beside the new
        // one. Deletion is deferred, so a signal sent by the old card's own button can finish
        // first.
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    }
    m_minutes = new MembershipPriceText(m_dependencies.reduceMotion);
    // The first value of a new label is set without rolling. Going from 45 to 44 minutes on a kept
    // card rolls, while a rebuilt card shows "44" straight away.
    m_minutes->setValue(QString::number(minutes), double(minutes));
    m_refresh = new MembershipCardActionButton(localizedString("membership.refresh"),
                                               MembershipPlanActionStyle::downgradeMutedEnabled, false);
    m_refresh->setObjectName(QStringLiteral("membership-refresh"));
    // The connection belongs to the button and goes with it, so rebuilding does not pile up
    // refresh calls.
    connect(m_refresh, &MembershipCardActionButton::clicked, this, &MembershipScreen::refreshEntitlement);
    const QString title = localizedString(status.titleKey);
    // The status title appears twice, as the card's heading and above its single item row. Being
    // highlighted gives the card its accent border under the pointer.
    m_card = new MembershipPlanCard(
        MembershipPlanCard::Content{.title = title,
                                    .periodText = localizedString("membership.minutes_remaining"),
                                    .itemsTitle = title,
                                    .highlighted = true,
                                    .showsTrailingPriceContent = false},
        MembershipPlanCard::Parts{.priceContent = m_minutes,
                                  .trailingPriceContent = nullptr,
                                  .actions = m_refresh,
                                  .items = {new MembershipPlanItemRow(localizedString(status.textKey), status.symbolName)}},
        m_dependencies.reduceMotion);
    m_statusHolder->layout()->addWidget(m_card);
    // A new button starts enabled, so the loading state has to be applied again in case a refresh
    // is still running.
    refreshLoading();
}

void MembershipScreen::refreshWarning()
{
    const std::optional<QString> &message = m_dependencies.managedStore.errorMessage();
    m_warning->setText(message.value_or(QString()));
    // Visibility depends on whether a message exists and not on its text, and the card disappears
    // again once the store clears its error.
    m_warningCard->setVisible(message.has_value());
}

void MembershipScreen::refreshLoading()
{
    // There is no refresh button when the service is not offered. While a refresh is running the
    // button is disabled, so it cannot start a second one.
    if (m_refresh)
        m_refresh->setEnabled(!m_dependencies.managedStore.isLoading());
}

} // namespace talvenor
