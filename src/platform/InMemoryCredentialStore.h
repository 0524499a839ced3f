#pragma once

#include "platform/CredentialStore.h"

#include <QHash>
#include <QPair>

namespace talvenor {

// Test double: a keychain in memory. It can be made to fail every operation (a locked or
// absent keychain) and records what was asked of it.
class InMemoryCredentialStore : public CredentialStore {
    Q_OBJECT
public:
    struct Item {
        QByteArray data;
        QString label;
        int revision = 0; // how many saves this item has seen; stays with the item on update
    };

    using CredentialStore::CredentialStore;

    QCoro::Task<CredentialReadResult> read(QString service, QString account) override;
    QCoro::Task<CredentialWriteResult> save(QString service, QString account, QByteArray data,
                                            QString label) override;
    QCoro::Task<CredentialWriteResult> remove(QString service, QString account) override;

    // While set, every operation fails with this error and changes nothing.
    void setFailure(std::optional<CredentialError> failure) { m_failure = std::move(failure); }

    std::optional<Item> item(const QString &service, const QString &account) const;
    void putItem(const QString &service, const QString &account, Item item);
    int itemCount() const { return int(m_items.size()); }
    int saveCount() const { return m_saveCount; }
    int removeCount() const { return m_removeCount; }

private:
    QHash<QPair<QString, QString>, Item> m_items;
    std::optional<CredentialError> m_failure;
    int m_saveCount = 0;
    int m_removeCount = 0;
};

} // namespace talvenor
