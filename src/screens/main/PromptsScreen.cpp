/*
 * Shows the AI enhancement settings and keeps them in step with the stores. The switch, the level
 * cards and the custom text each write a whole configuration back to the prompt store; its
 * configChanged signal is connected to refresh(), which sets the switch again and decides what
 * belongs below it. rebuildSecondCard() replaces that card only when its kind or level differs
 * from m_shown, the record of what is on screen. Provider and entitlement changes take the same
 * route, and a language change clears m_shown first.
 */
#include "screens/main/PromptsScreen.h"

#include "core/LanguageManager.h"
#include "dictation/processing/SessionPreparation.h"
#include "dictation/processing/TranscriptionModeChoice.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/BaseInstructionTemplateCard.h"
#include "screens/main/MainWindowRequests.h"
#include "ui/ActionButtonLabel.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {

namespace {

constexpr int kCustomEditorHeight = 112;

// The level's table text is part of the localization key, and callers add "_desc" for the
// description, so a new level needs both strings.
QString levelKey(AIEnhancementLevel level)
{
    return QStringLiteral("prompts.level.") + kAIEnhancementLevelTable.text(level);
}

// An action button of the unavailable card: its label with room on either side.
void applyCardButtonLabel(QPushButton &button)
{
    applyActionButtonLabel(button, ActionButtonProminence::regular);
    // Measured after the label is applied, so its text and font are the ones counted. A text 90
    // wide asks for 114; a larger minimum already set is kept.
    button.setMinimumWidth(std::max(button.minimumWidth(), button.fontMetrics().horizontalAdvance(button.text()) + 24));
}

// The warning triangle before the unavailable card's title.
QLabel *warningGlyph()
{
    auto *label = new QLabel;
    // 32 by 32 device pixels at a ratio of 2 give a 16 by 16 drawing area, so the coordinates
    // below run from 0 to 16. The ratio is set before the painter starts on the pixmap.
    QPixmap glyph(16 * 2, 16 * 2);
    glyph.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined, so it is cleared before the triangle is drawn.
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(appPalette::warning());
    const QPointF triangle[] = {QPointF(8, 1.5), QPointF(15, 14.5), QPointF(1, 14.5)};
    painter.drawPolygon(triangle, 3);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 6), QPointF(8, 9.8));
    // With the round cap, a single point comes out as a dot as wide as the pen, 1.8.
    painter.drawPoint(QPointF(8, 12.3));
    // Painting ends before the label takes the pixmap, which must not be shared while a painter is
    // active on it.
    painter.end();
    label->setPixmap(glyph);
    label->setFixedSize(16, 16);
    return label;
}

// The custom instruction's editor on a rounded field of the secondary fill, outlined faintly,
// its text 8 pixels in from the edge.
class CustomInstructionField : public QWidget {
public:
    CustomInstructionField()
    {
        // The height includes the 8 pixel margins, so the editor itself gets 112 - 16 = 96.
        setFixedHeight(kCustomEditorHeight);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        m_editor = new QPlainTextEdit;
        m_editor->setFrameShape(QFrame::NoFrame);
        QPalette palette = m_editor->palette();
        // The base colour and the viewport fill are both turned off, so the field painted in
        // paintEvent() shows through the editor.
        palette.setColor(QPalette::Base, Qt::transparent);
        m_editor->setPalette(palette);
        m_editor->viewport()->setAutoFillBackground(false);
        // The document's own margin would add to the layout's 8 pixels and push the text further
        // in.
        m_editor->document()->setDocumentMargin(0);
        layout->addWidget(m_editor);
    }

    QPlainTextEdit *editor() const { return m_editor; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fill and outline are both derived from the text colour, so they follow the palette in
        // light and dark.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05);
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(0.18);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(fill);
        // Half a pixel in on each side puts the 1 pixel outline wholly inside the widget: 300 by
        // 112 is outlined from 0.5 to 299.5 and from 0.5 to 111.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QPlainTextEdit *m_editor = nullptr;
};

} // namespace

// Asked as a take asks it: the page says enhancement is on only when a take would be enhanced.
// A language role that is named but cannot be used (no key, no address) does not count.
bool PromptsScreen::isEnhancementAvailable(const MultimodalConfig &config,
                                           const std::optional<ManagedEntitlement> &entitlement)
{
    // The user's saved switch is not consulted here, so turning enhancement off does not make it
    // count as unavailable.
    return sessionPreparation::modeUsesEnhancementPrompt(chooseTranscriptionProcessingMode(true, config, entitlement));
}

// Adds the parts in the order they appear, connects the stores, and fills everything in with
// refresh() last, since that needs the switch and the card holder to exist. The parameter has been
// moved from by the time the body runs, so the body reads m_dependencies.
PromptsScreen::PromptsScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("prompts.title"), {}, Scrolling::vertical, nullptr, parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("prompts-screen"));
    auto *switchCard = new SettingsPanelCard;
    m_switch = new SettingsSwitch;
    m_switch->setObjectName(QStringLiteral("enhancement-switch"));
    m_switch->setCheckable(true);
    m_switch->setAccessibleName(localizedString("prompts.enable_enhancement"));
    m_switchRow = new SettingsPanelRow(localizedString("prompts.enable_enhancement"), {}, 200, m_switch);
    switchCard->addWidget(m_switchRow);
    addContent(switchCard);
    // Listens to clicked, which setChecked() does not emit, so only a press saves. The
    // configuration is copied and written back whole to keep its other fields.
    connect(m_switch, &SettingsSwitch::clicked, this, [this](bool on) {
        PromptConfiguration config = m_dependencies.promptStore.config();
        config.aiEnhancementEnabled = on;
        m_dependencies.promptStore.setConfig(config);
    });
    // The second card sits between the switch and the translation section.
    m_secondCard = new QWidget;
    // The holder stays for good and only its contents are swapped, so the card keeps its place on
    // the page.
    m_secondCard->setLayout(new QVBoxLayout);
    m_secondCard->layout()->setContentsMargins(0, 0, 0, 0);
    addContent(m_secondCard);
    if (m_dependencies.makeTranslationSection)
        addContent(m_dependencies.makeTranslationSection());

    connect(&m_dependencies.promptStore, &PromptStore::configChanged, this, &PromptsScreen::refresh);
    connect(&m_dependencies.providerStore, &MultimodalConfigStore::configChanged, this, &PromptsScreen::refresh);
    if (m_dependencies.entitlementStore)
        connect(m_dependencies.entitlementStore, &ManagedEntitlementStore::entitlementChanged, this,
                &PromptsScreen::refresh);
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &PromptsScreen::retranslate);
    refresh();
}

void PromptsScreen::retranslate()
{
    setTitle(localizedString("prompts.title"));
    m_switchRow->titleLabel()->setText(localizedString("prompts.enable_enhancement"));
    m_switch->setAccessibleName(localizedString("prompts.enable_enhancement"));
    // The cards read their texts when they are made.
    m_shown.reset();
    // With m_shown empty the comparison fails even for the same card and level, which forces the
    // rebuild. The custom text is read back from the store.
    refresh();
}

bool PromptsScreen::isEnhancementAvailable() const
{
    std::optional<ManagedEntitlement> entitlement;
    // Without an entitlement store the value stays empty, which counts as having no allowance.
    if (m_dependencies.entitlementStore)
        entitlement = m_dependencies.entitlementStore->entitlement();
    return isEnhancementAvailable(m_dependencies.providerStore.effectiveConfig(), entitlement);
}

// Empty both before the first refresh and when no card is shown.
QString PromptsScreen::secondCardName() const
{
    if (!m_shown)
        return {};
    switch (m_shown->card) {
    case SecondCard::unavailable:
        return QStringLiteral("unavailable");
    case SecondCard::baseInstruction:
        return QStringLiteral("base-instruction");
    case SecondCard::none:
        break;
    }
    return {};
}

// Searched for on each call rather than kept in a list; empty unless the base instruction card is
// shown.
QList<BaseInstructionTemplateCard *> PromptsScreen::levelCards() const
{
    return m_secondCard->findChildren<BaseInstructionTemplateCard *>();
}

void PromptsScreen::refresh()
{
    const bool available = isEnhancementAvailable();
    const PromptConfiguration &config = m_dependencies.promptStore.config();
    {
        // Signals are blocked so that showing the stored state is not taken for a change by the
        // user.
        const QSignalBlocker blocker(m_switch);
        m_switch->setEnabled(available);
        // While unavailable the switch reads off, but the saved choice is untouched: a stored "on"
        // shows again once enhancement becomes available.
        m_switch->setChecked(available && config.aiEnhancementEnabled);
    }
    Shown shown;
    if (!available)
        shown.card = SecondCard::unavailable;
    else if (config.aiEnhancementEnabled)
        shown = {SecondCard::baseInstruction, config.selectedEnhancementLevel};
    // Rebuilt only when what it shows changes: the custom editor keeps its cursor while typing.
    if (m_shown != shown)
        rebuildSecondCard(shown);
}

void PromptsScreen::rebuildSecondCard(Shown shown)
{
    m_shown = shown;
    QLayout *layout = m_secondCard->layout();
    // takeAt() hands over the layout item and returns null once the layout is empty, which ends
    // the loop. Deleting the item does not delete its widget, so the two are released separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr); // out of the page at once; gone once its click returns
            widget->deleteLater();
        }
        delete item;
    }
    // These point into the card just removed. They are cleared first because the builders set only
    // the ones their card has.
    m_customEditor = nullptr;
    m_openMembership = nullptr;
    m_openApiService = nullptr;
    if (shown.card == SecondCard::unavailable)
        layout->addWidget(makeUnavailableCard());
    else if (shown.card == SecondCard::baseInstruction)
        layout->addWidget(makeBaseInstructionCard(shown.level));
    // Hidden when empty, so the page layout gives it no room.
    m_secondCard->setVisible(shown.card != SecondCard::none);
}

// Sets m_openApiService, and m_openMembership only when the managed service is offered; otherwise
// that stays null.
QWidget *PromptsScreen::makeUnavailableCard()
{
    auto *card = new SettingsPanelCard;
    card->setObjectName(QStringLiteral("enhancement-unavailable"));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    QLabel *title = settingsText::optionTitle(localizedString("prompts.language_unavailable_title"));
    settingsText::setForeground(*title, appPalette::warning());
    titleRow->addWidget(warningGlyph());
    // The stretch gives the title the remaining width, while the glyph keeps its 16 pixels.
    titleRow->addWidget(title, 1);
    card->contentLayout()->addLayout(titleRow);
    // Without a managed service in this build, the user's own language model is the only way.
    const bool offersManaged = m_dependencies.providerStore.isManagedServiceOffered();
    card->addWidget(settingsText::description(
        localizedString(offersManaged ? "prompts.language_unavailable_desc" : "prompts.language_unavailable_desc_own")));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The click handlers refer to the requests object itself, not to this local name, so it must
    // outlive the page's buttons.
    MainWindowRequests &requests = m_dependencies.requests;
    if (offersManaged) {
        m_openMembership = new QPushButton(localizedString("prompts.open_membership"));
        m_openMembership->setObjectName(QStringLiteral("open-membership"));
        applyCardButtonLabel(*m_openMembership);
        connect(m_openMembership, &QPushButton::clicked, this,
                [&requests] { requests.post(QLatin1String(MainWindowRequests::kOpenMembershipTab)); });
        buttons->addWidget(m_openMembership);
    }
    m_openApiService = new QPushButton(localizedString("prompts.open_api_service"));
    m_openApiService->setObjectName(QStringLiteral("open-api-service"));
    applyCardButtonLabel(*m_openApiService);
    // To the language model's card, where the missing model is set up.
    connect(m_openApiService, &QPushButton::clicked, this, [&requests] { requests.openExternalAPI(ModelRole::language); });
    buttons->addWidget(m_openApiService);
    buttons->addStretch(1);
    card->contentLayout()->addLayout(buttons);
    return card;
}

// Lays the four levels out in three columns and, for the custom level, puts the editor beside its
// card.
QWidget *PromptsScreen::makeBaseInstructionCard(AIEnhancementLevel selected)
{
    auto *card = new SettingsPanelCard;
    card->setObjectName(QStringLiteral("base-instruction"));
    card->addWidget(settingsText::optionTitle(localizedString("prompts.base_instruction")));
    card->addWidget(settingsText::description(localizedString("prompts.base_instruction_desc")));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const AIEnhancementLevel levels[] = {AIEnhancementLevel::faithful, AIEnhancementLevel::moderate,
                                         AIEnhancementLevel::structured, AIEnhancementLevel::custom};
    for (int index = 0; index < 4; ++index) {
        const AIEnhancementLevel level = levels[index];
        auto *levelCard = new BaseInstructionTemplateCard(localizedString(levelKey(level)),
                                                          localizedString(levelKey(level) + QStringLiteral("_desc")),
                                                          level == selected);
        levelCard->setObjectName(QStringLiteral("level-") + kAIEnhancementLevelTable.text(level));
        connect(levelCard, &BaseInstructionTemplateCard::clicked, this, [this, level] { selectLevel(level); });
        // Indexes 0 to 2 fill the first row; index 3, custom, lands in row 1, column 0.
        grid->addWidget(levelCard, index / 3, index % 3, Qt::AlignTop);
    }
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    if (selected == AIEnhancementLevel::custom) {
        auto *field = new CustomInstructionField;
        QPlainTextEdit *editor = field->editor();
        editor->setObjectName(QStringLiteral("custom-instruction"));
        editor->setAccessibleName(localizedString("prompts.custom_instruction"));
        // Filled before textChanged is connected, so loading the text does not save it again.
        editor->setPlainText(m_dependencies.promptStore.config().customInstruction);
        // Each keystroke is saved; the page is not rebuilt by it (the level stays custom).
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
            // The configuration is read afresh on each keystroke, so a field saved since the card
            // was built is not overwritten.
            PromptConfiguration config = m_dependencies.promptStore.config();
            config.customInstruction = editor->toPlainText();
            m_dependencies.promptStore.setConfig(config);
        });
        // Row 1, columns 1 and 2: the two cells left free beside the custom card.
        grid->addWidget(field, 1, 1, 1, 2, Qt::AlignTop);
        m_customEditor = editor;
    }
    card->contentLayout()->addLayout(grid);
    return card;
}

// The queued call is tied to this page and is dropped if the page is destroyed first. Picking the
// level already shown leads to no rebuild, since refresh() finds the same card and level.
void PromptsScreen::selectLevel(AIEnhancementLevel level)
{
    PromptConfiguration config = m_dependencies.promptStore.config();
    config.selectedEnhancementLevel = level;
    // Deferred: the card that was clicked goes with the rebuild this starts.
    QMetaObject::invokeMethod(
        this, [this, config] { m_dependencies.promptStore.setConfig(config); }, Qt::QueuedConnection);
}

} // namespace talvenor
