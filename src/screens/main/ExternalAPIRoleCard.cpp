/*
 * Builds one role's settings card in the constructor and brings it in line with the settings model
 * in refresh(). The user's edits go from a widget's signal straight to the model, and values come
 * back only through refresh(), so the widgets hold no settings of their own. The card does not
 * listen to the model: after construction, whoever owns it has to call refresh() when the model
 * changes. The constructor ends with a refresh(), which uses the widgets unchecked, so they must
 * all exist by then.
 */
#include "screens/main/ExternalAPIRoleCard.h"

#include "core/LanguageManager.h"
#include "screens/main/ExternalAPISettingsModel.h"
#include "ui/AppPalette.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"
#include "ui/SymbolImage.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

namespace talvenor {

namespace {

constexpr int kControlWidth = 200;

// Holds localisation keys, not finished texts: callers pass them through localizedString(). The
// pointers refer to string literals, so copies of the struct stay valid for the whole run.
struct RoleTexts {
    const char *title;
    const char *description;
};

RoleTexts roleTexts(ModelRole role)
{
    switch (role) {
    case ModelRole::speechRecognition:
        return {"settings.speech_model_title", "settings.speech_model_desc"};
    case ModelRole::language:
        return {"settings.language_model_title", "settings.language_model_desc"};
    case ModelRole::vision:
        return {"settings.vision_model_title", "settings.vision_model_desc"};
    }
    // Reached only by a value outside the listed roles; the switch has no default, so a compiler
    // can warn when a new role is not handled.
    return {"", ""};
}

// "Provider · Speech recognition": what assistive technologies read for a control of the card.
QString controlName(const QString &label, ModelRole role)
{
    return label + QStringLiteral(" · ") + localizedString(roleTexts(role).title);
}

// The field is created without a parent; it gets one when the caller places it in a row or layout
// of the card.
QLineEdit *monospacedField(const QString &placeholder)
{
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return field;
}

} // namespace

ExternalAPIRoleCard::ExternalAPIRoleCard(ExternalAPISettingsModel &model, ModelRole role, QWidget *parent)
    : SettingsPanelCard(QMargins(16, 16, 16, 16), parent)
    , m_model(model)
    , m_role(role)
{
    // The role is part of the card's name, while the child names below are the same on every card,
    // so a lookup by child name has to start from the right card.
    setObjectName(QStringLiteral("role-card-") + rawValue(role));
    const RoleTexts texts = roleTexts(role);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(settingsText::optionTitle(localizedString(texts.title)));
    heading->addWidget(settingsText::description(localizedString(texts.description)));
    contentLayout()->addLayout(heading);

    m_provider = new QComboBox;
    m_provider->setObjectName(QStringLiteral("provider-picker"));
    m_provider->setAccessibleName(controlName(localizedString("settings.provider"), role));
    // A picker on this desktop is read by its value alone; what it picks reaches a screen reader
    // as its description.
    m_provider->setAccessibleDescription(controlName(localizedString("settings.provider"), role));
    applyMenuPickerStyle(*m_provider, kControlWidth);
    for (MultimodalProvider provider : kAllProviders)
        m_provider->addItem(multimodalProvider::displayName(provider), rawValue(provider));
    // Rows are added in the order of kAllProviders, so the row number is also the index into that
    // array. The activated signal is sent for the user's choice only, not when refresh() sets the
    // index.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        m_model.selectProvider(m_role, kAllProviders[size_t(index)]);
    });
    addWidget(new SettingsPanelRow(localizedString("settings.provider"), {}, kControlWidth, m_provider));

    m_modelPicker = new QComboBox;
    m_modelPicker->setObjectName(QStringLiteral("model-picker"));
    m_modelPicker->setAccessibleName(controlName(localizedString("settings.model"), role));
    m_modelPicker->setAccessibleDescription(controlName(localizedString("settings.model"), role));
    applyMenuPickerStyle(*m_modelPicker, kControlWidth);
    // The row's data is the model id, or kCustomModelOptionId on the last row, so the handler does
    // not depend on row order or on the displayed name.
    connect(m_modelPicker, &QComboBox::activated, this,
            [this](int index) { m_model.selectModel(m_role, m_modelPicker->itemData(index).toString()); });
    addWidget(new SettingsPanelRow(localizedString("settings.model"), {}, kControlWidth, m_modelPicker));

    m_customModel = monospacedField(localizedString("settings.custom_model_placeholder"));
    m_customModel->setObjectName(QStringLiteral("custom-model-field"));
    m_customModel->setAccessibleName(controlName(localizedString("settings.custom_model_id"), role));
    m_customModel->setFixedWidth(kControlWidth);
    // textEdited, unlike textChanged, stays silent on setText(), so a value written by refresh()
    // is not sent back to the model as an edit.
    connect(m_customModel, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.setCustomModelId(m_role, value); });
    // The row is kept as a member because refresh() hides the label together with the field.
    m_customModelRow = new SettingsPanelRow(localizedString("settings.custom_model_id"), {}, kControlWidth, m_customModel);
    addWidget(m_customModelRow);

    m_endpoint = monospacedField(QStringLiteral("https://..."));
    m_endpoint->setObjectName(QStringLiteral("endpoint-field"));
    m_endpoint->setAccessibleName(controlName(localizedString("settings.api_endpoint"), role));
    m_endpoint->setFixedWidth(kControlWidth);
    connect(m_endpoint, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.setEndpoint(m_role, value); });
    m_endpointRow = new SettingsPanelRow(localizedString("settings.api_endpoint"), localizedString("settings.role_custom_protocol"),
                                         kControlWidth, m_endpoint);
    addWidget(m_endpointRow);

    auto *keyHeader = new QHBoxLayout;
    keyHeader->setSpacing(8);
    keyHeader->addWidget(settingsText::optionTitle(localizedString("settings.api_key")));
    m_spinner = new QLabel(QStringLiteral("…"));
    m_spinner->setObjectName(QStringLiteral("verify-progress"));
    keyHeader->addWidget(m_spinner);
    m_statusSymbol = new QLabel;
    m_statusSymbol->setObjectName(QStringLiteral("verify-symbol"));
    m_statusSymbol->hide();
    keyHeader->addWidget(m_statusSymbol);
    m_status = settingsText::description({});
    m_status->setObjectName(QStringLiteral("verify-status"));
    m_status->setWordWrap(true);
    keyHeader->addWidget(m_status, 1);
    contentLayout()->addLayout(keyHeader);

    auto *keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    m_key = monospacedField(localizedString("settings.api_key_placeholder"));
    m_key->setObjectName(QStringLiteral("api-key-field"));
    m_key->setAccessibleName(controlName(localizedString("settings.api_key"), role));
    m_key->setEchoMode(QLineEdit::Password);
    connect(m_key, &QLineEdit::textEdited, this, [this](const QString &value) { m_model.setAPIKey(m_role, value); });
    keyRow->addWidget(m_key, 1);
    m_verify = new QToolButton;
    m_verify->setObjectName(QStringLiteral("verify-button"));
    m_verify->setAutoRaise(true);
    m_verify->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_verify->setToolTip(localizedString("settings.api_verify"));
    m_verify->setAccessibleName(controlName(localizedString("settings.api_verify"), role));
    // The check uses the key the model holds, not the text of the field; the two agree because
    // each edit has already been passed on through textEdited.
    connect(m_verify, &QToolButton::clicked, this, [this] { m_model.verifyAPIKey(m_role); });
    keyRow->addWidget(m_verify);
    m_eye = new QToolButton;
    m_eye->setObjectName(QStringLiteral("key-visibility-button"));
    m_eye->setAutoRaise(true);
    m_eye->setAccessibleName(controlName(localizedString("settings.api_key_show"), role));
    connect(m_eye, &QToolButton::clicked, this, [this] { m_model.toggleKeyVisibility(m_role); });
    keyRow->addWidget(m_eye);
    contentLayout()->addLayout(keyRow);
    // Right under the key just typed: the page's own notes are below the cards, out of view.
    m_keychainNote = settingsText::description(localizedString("external_api.keychain_save_failed"));
    m_keychainNote->setObjectName(QStringLiteral("key-keychain-note"));
    m_keychainNote->setWordWrap(true);
    settingsText::setForeground(*m_keychainNote, appPalette::failure());
    contentLayout()->addWidget(m_keychainNote);

    // Gives the widgets their first values, the masking of the key and the visibility of the
    // optional rows; it must stay after the last widget is created.
    refresh();
}

// Refills the model picker only when the provider has changed, since the rows depend on the
// provider and on the role, which is fixed for the card. The separate flag is needed for the first
// call: m_listedProvider starts as custom, a real provider, so a card opening on it would
// otherwise keep an empty list.
void ExternalAPIRoleCard::fillModels()
{
    const MultimodalProvider provider = m_model.providerSelection(m_role);
    if (m_hasListedModels && provider == m_listedProvider)
        return;
    // Clearing and refilling moves the current row; the blocker keeps these passing states from
    // being signalled as changes.
    const QSignalBlocker blocker(m_modelPicker);
    m_modelPicker->clear();
    for (const MultimodalModel &model : m_model.availableModels(m_role))
        m_modelPicker->addItem(model.displayName, model.id);
    // Added after the catalogue's models, so a provider with no suitable model still offers one
    // row.
    m_modelPicker->addItem(localizedString("settings.model_custom_option"),
                     QString::fromLatin1(ExternalAPISettingsModel::kCustomModelOptionId));
    m_listedProvider = provider;
    m_hasListedModels = true;
}

// When the texts agree the field is left alone, which also keeps its selection and undo history.
// When they differ the model wins, focus or not, as with the endpoint after another provider is
// chosen.
void ExternalAPIRoleCard::setTextKeepingEdits(QLineEdit &field, const QString &value)
{
    // The model stores what was typed, so a field with focus already shows it; rewriting it
    // would move the caret.
    if (field.text() != value)
        field.setText(value);
}

// Reads everything anew from the model, so it can be called at any time and repeatedly. The model
// list has to be filled before a row is looked up in it.
void ExternalAPIRoleCard::refresh()
{
    const ModelRoleConfiguration configuration = m_model.roleConfiguration(m_role);
    {
        const QSignalBlocker blocker(m_provider);
        // Uses the provider's enum value as its row. That is right only while kAllProviders, which
        // sets the order of the rows, lists the providers in the order of their enum values.
        m_provider->setCurrentIndex(int(configuration.provider));
    }
    fillModels();
    {
        const QSignalBlocker blocker(m_modelPicker);
        // findData() gives -1 for an id that is not in the list, and the picker then shows no
        // choice. A selection left over from another provider would end up like this.
        m_modelPicker->setCurrentIndex(m_modelPicker->findData(m_model.modelSelection(m_role)));
    }
    // The row follows the picker's choice, not whether a custom id has been entered, so it stays
    // open while the user empties the field.
    const bool isCustomModel = m_model.modelSelection(m_role) == QLatin1String(ExternalAPISettingsModel::kCustomModelOptionId);
    m_customModelRow->setVisible(isCustomModel);
    setTextKeepingEdits(*m_customModel, configuration.customModelId);
    // Only the custom provider lets the user edit the endpoint; for the others the hidden field is
    // still kept up to date below.
    m_endpointRow->setVisible(configuration.provider == MultimodalProvider::custom);
    setTextKeepingEdits(*m_endpoint, configuration.endpoint);

    const bool visible = m_model.isKeyVisible(m_role);
    m_key->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    setTextKeepingEdits(*m_key, m_model.displayedAPIKey(m_role));
    // Means that no key is held here but the store reports one it could not read, so the
    // placeholder tells this apart from a key never entered.
    const bool unreadable = m_model.keyState(m_role) == ExternalAPISettingsModel::KeyState::unreadable;
    m_key->setPlaceholderText(unreadable ? localizedString("settings.api_key_unreadable") : localizedString("settings.api_key_placeholder"));
    m_key->setProperty("keyUnreadable", unreadable);
    // Bundled, so the button shows an eye without an icon theme.
    m_eye->setIcon(symbolImage::icon(visible ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                                     palette().color(QPalette::ButtonText), 16));
    m_eye->setToolTip(visible ? localizedString("settings.api_key_hide") : localizedString("settings.api_key_show"));

    m_keychainNote->setVisible(m_model.didKeyMissKeychain(m_role));

    m_verify->setEnabled(m_model.canVerify(m_role));
    // Replaces the tooltip set in the constructor. It is never put back, because whether a role
    // can be checked does not change during the card's life.
    if (!ExternalAPISettingsModel::canVerifyRole(m_role))
        m_verify->setToolTip(localizedString("settings.api_verify_vision_unavailable"));
    m_spinner->setVisible(m_model.isValidating(m_role));
    const std::optional<ExternalAPISettingsModel::Validation> validation = m_model.validation(m_role);
    // One status is shown at a time: a finished check comes first, then the unreadable key, then
    // nothing. While a check runs its result is skipped, so the progress mark does not stand
    // beside an older verdict.
    if (!m_model.isValidating(m_role) && validation) {
        const QColor colour = validation->isSuccess ? appPalette::success() : appPalette::failure();
        m_status->setText(validation->message);
        settingsText::setForeground(*m_status, colour);
        m_status->setProperty("verified", validation->isSuccess);
        m_status->show();
        // The symbol is a square as high as one line of the status text, for example 17 by 17 for
        // a line height of 17; the device pixel ratio is passed on for scaled screens.
        const int size = m_status->fontMetrics().height();
        m_statusSymbol->setPixmap(symbolImage::pixmap(validation->isSuccess ? QStringLiteral("checkmark.circle.fill")
                                                                            : QStringLiteral("xmark.circle.fill"),
                                                      colour, size, devicePixelRatioF()));
        m_statusSymbol->setFixedSize(size, size);
        m_statusSymbol->show();
    } else if (unreadable) {
        m_statusSymbol->hide();
        m_status->setText(localizedString("settings.api_key_unreadable"));
        settingsText::setForeground(*m_status, appPalette::warning());
        m_status->show();
    } else {
        m_statusSymbol->hide();
        m_status->clear();
        m_status->hide();
    }
}

} // namespace talvenor
