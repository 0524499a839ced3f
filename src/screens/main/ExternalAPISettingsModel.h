#pragma once

#include "providers/MultimodalConfig.h"
#include "providers/MultimodalModel.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <optional>

namespace talvenor {

class MultimodalConfigStore;
class ProviderKeyVerifier;

// What the External API page edits and shows: the route, and for each role the provider, the
// model, the endpoint and the key, written through to the configuration store at every pick
// and keystroke (there is no draft); plus the page's own view state: what each model picker
// shows, which keys are shown in clear, and the outcome of each key check. An outcome belongs to
// the settings it checked (the route, the role's provider, model, endpoint and key): once any of
// them is other than it was, here or anywhere else, the outcome is no longer shown. Main thread.
class ExternalAPISettingsModel : public QObject {
    Q_OBJECT
public:
    static constexpr auto kCustomModelOptionId = "__custom__";

    // What the key field of a role can say about the stored key.
    enum class KeyState { present, empty, unreadable };

    struct Validation {
        bool isSuccess = false;
        QString message;
    };

    // `verifier` may be null: then no key can be checked.
    ExternalAPISettingsModel(MultimodalConfigStore &store, ProviderKeyVerifier *verifier, QObject *parent = nullptr);

    // The language configuration shown (and stored at the first edit) while none is stored.
    static ModelRoleConfiguration defaultLanguageConfiguration();
    // What a model must be able to do to be offered for `role`.
    static ModelCapability capability(ModelRole role);

    const MultimodalConfig &config() const;
    bool isCustomProviderEnabled() const;
    void setCustomProviderEnabled(bool on);

    ModelRoleConfiguration roleConfiguration(ModelRole role) const;
    void setRoleConfiguration(ModelRole role, const ModelRoleConfiguration &configuration);
    MultimodalProvider providerSelection(ModelRole role) const;
    void selectProvider(ModelRole role, MultimodalProvider provider);
    QList<MultimodalModel> availableModels(ModelRole role) const;
    QString modelSelection(ModelRole role) const;
    void selectModel(ModelRole role, const QString &id);
    // Stored as typed; neither touches the picker nor the check outcome.
    void setCustomModelId(ModelRole role, const QString &id);
    void setEndpoint(ModelRole role, const QString &endpoint);

    QString displayedAPIKey(ModelRole role) const;
    // A key the keychain could not read is `unreadable`, never `empty`.
    KeyState keyState(ModelRole role) const;
    void setAPIKey(ModelRole role, const QString &key);

    void syncModelSelection(ModelRole role);
    // Each time the page is shown.
    void handleAppear();

    // Whether the last save left a key out of the keychain (locked or absent keyring): the
    // page says so, since such a key lasts only until the program ends.
    bool didLastSaveMissKeychain() const { return m_didLastSaveMissKeychain; }
    // Whether that save followed a key typed for `role`: its field says so beside it.
    bool didKeyMissKeychain(ModelRole role) const { return m_didLastSaveMissKeychain && m_lastTypedKeyRole == role; }

    bool isKeyVisible(ModelRole role) const { return m_visibleKeys.contains(role); }
    void toggleKeyVisibility(ModelRole role);

    // Whether a role's key can be checked in this build at all, and now.
    static bool canVerifyRole(ModelRole role);
    bool canVerify(ModelRole role) const;
    bool isValidating(ModelRole role) const { return m_validatingRoles.contains(role); }
    // The last check's outcome, while the role's settings are still the ones it checked.
    std::optional<Validation> validation(ModelRole role) const;
    // Starts the role's key check and returns at once; the outcome is written when it ends.
    void verifyAPIKey(ModelRole role);

Q_SIGNALS:
    // The view state changed (the configuration announces its own changes through the store).
    void viewStateChanged();

private:
    // What a check of a role reads of the configuration.
    struct CheckedSettings {
        TranscriptionRoute route = TranscriptionRoute::defaultBFF;
        ModelRoleConfiguration role;
        QString key;
        bool operator==(const CheckedSettings &) const = default;
    };
    static CheckedSettings checkedSettings(const MultimodalConfig &config, ModelRole role);

    void publish(MultimodalConfig config);
    void setLastSaveMissedKeychain(bool missed);
    void clearValidation(ModelRole role);
    void finishValidation(ModelRole role, bool isSuccess, QString message, CheckedSettings checked);

    MultimodalConfigStore &m_store;
    ProviderKeyVerifier *m_verifier;
    QHash<ModelRole, QString> m_modelSelections;
    QSet<ModelRole> m_visibleKeys;
    QSet<ModelRole> m_validatingRoles;
    QHash<ModelRole, QString> m_validationMessages;
    QHash<ModelRole, bool> m_validationSuccess;
    QHash<ModelRole, CheckedSettings> m_validationChecked;
    bool m_didLastSaveMissKeychain = false;
    std::optional<ModelRole> m_lastTypedKeyRole;
};

} // namespace talvenor
