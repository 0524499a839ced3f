#pragma once

#include "platform/CredentialStore.h"

#include <QMap>
#include <QProcessEnvironment>

#include <chrono>

namespace talvenor {

// What QtKeychain cannot tell us, asked of the Secret Service (org.freedesktop.secrets) on the
// session bus: whether the default collection exists and is unlocked, and the items' labels.
// Every call is asynchronous with a bounded wait; none of them can raise an unlock prompt
// (Unlock and Prompt are never called). Main thread.
class SecretServiceState {
public:
    explicit SecretServiceState(std::chrono::milliseconds callTimeout);

    // Absent when the default collection exists and is unlocked, and QtKeychain keeps its items
    // there (see checkSameKeyring); otherwise why it cannot be used.
    QCoro::Task<std::optional<CredentialError>> checkUnlocked() const;

    // Absent unless QtKeychain would keep the items in another keyring than the one checked
    // here: on a KDE desktop it talks to KWallet whenever kwalletd runs, and that is this
    // Secret Service only when kwalletd itself provides it. Otherwise the lock state checked
    // here would say nothing about the items, so the mismatch is reported instead.
    QCoro::Task<std::optional<CredentialError>> checkSameKeyring() const;

    // Whether QtKeychain takes the desktop for KDE (and so prefers KWallet), from the
    // environment variables it reads for that.
    static bool isKdeDesktop(const QProcessEnvironment &environment);

    // Sets `label` on every unlocked item whose attributes include `attributes`. Fails when no
    // such item exists.
    QCoro::Task<std::optional<CredentialError>> setLabel(QMap<QString, QString> attributes, QString label) const;

private:
    std::chrono::milliseconds m_callTimeout;
};

} // namespace talvenor
