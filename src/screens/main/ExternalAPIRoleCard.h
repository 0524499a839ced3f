#pragma once

#include "providers/ProviderKinds.h"
#include "ui/SettingsPanelCard.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace talvenor {

class ExternalAPISettingsModel;
class SettingsPanelRow;

// One role's card on the External API page: provider, model, custom model id, endpoint and the
// API key with its check. Every edit goes straight to the model; `refresh` brings the card in
// line with the model without disturbing a field the user is typing in.
class ExternalAPIRoleCard : public SettingsPanelCard {
    Q_OBJECT
public:
    ExternalAPIRoleCard(ExternalAPISettingsModel &model, ModelRole role, QWidget *parent = nullptr);

    void refresh();
    ModelRole role() const { return m_role; }

    QComboBox *providerPicker() const { return m_provider; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLineEdit *customModelField() const { return m_customModel; }
    QLineEdit *endpointField() const { return m_endpoint; }
    QLineEdit *keyField() const { return m_key; }
    QToolButton *verifyButton() const { return m_verify; }
    QLabel *statusLabel() const { return m_status; }
    // The mark beside the status: a check after a good key, a cross after a refused one.
    QLabel *statusSymbol() const { return m_statusSymbol; }

private:
    void fillModels();
    static void setTextKeepingEdits(QLineEdit &field, const QString &text);

    ExternalAPISettingsModel &m_model;
    ModelRole m_role;
    QComboBox *m_provider = nullptr;
    QComboBox *m_modelPicker = nullptr;
    SettingsPanelRow *m_customModelRow = nullptr;
    QLineEdit *m_customModel = nullptr;
    SettingsPanelRow *m_endpointRow = nullptr;
    QLineEdit *m_endpoint = nullptr;
    QLineEdit *m_key = nullptr;
    QToolButton *m_verify = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_spinner = nullptr;
    QLabel *m_keychainNote = nullptr;
    MultimodalProvider m_listedProvider = MultimodalProvider::custom;
    bool m_hasListedModels = false;
};

} // namespace talvenor
