#pragma once

#include "platform/CredentialStore.h"

#include <QMap>

#include <chrono>

namespace talvenor {

// What QtKeychain cannot tell us, asked of the Secret Service (org.freedesktop.secrets) on the
// session bus: whether the default collection exists and is unlocked, and the items' labels.
// Every call is asynchronous with a bounded wait; none of them can raise an unlock prompt
// (Unlock and Prompt are never called). Main thread.
class SecretServiceState {
public:
    explicit SecretServiceState(std::chrono::milliseconds callTimeout);

    // Absent when the default collection exists and is unlocked; otherwise why it cannot be used.
    QCoro::Task<std::optional<CredentialError>> checkUnlocked() const;

    // Sets `label` on every unlocked item whose attributes include `attributes`. Fails when no
    // such item exists.
    QCoro::Task<std::optional<CredentialError>> setLabel(QMap<QString, QString> attributes, QString label) const;

private:
    std::chrono::milliseconds m_callTimeout;
};

} // namespace talvenor
