/*
 * A hash keyed by service and account stands in for the keychain, and its coroutines finish
 * without suspending. A set failure is checked before the hash is touched, so it hides whether the
 * item exists. The call counters rise even for operations that fail, while a revision rises only
 * with a successful save.
 */
#include "platform/InMemoryCredentialStore.h"

namespace talvenor {

QCoro::Task<CredentialReadResult> InMemoryCredentialStore::read(QString service, QString account)
{
    if (m_failure)
        co_return CredentialReadResult::failed(*m_failure);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        co_return CredentialReadResult::notFound();
    co_return CredentialReadResult::found(it->data);
}

QCoro::Task<CredentialWriteResult> InMemoryCredentialStore::save(QString service, QString account,
                                                                 QByteArray data, QString label)
{
    ++m_saveCount;
    if (m_failure)
        co_return CredentialWriteResult(m_failure); // a copy: a member named here would be moved from
    // A new key gets a default item here, so its first save gives revision 1 and the next one 2.
    Item &item = m_items[{service, account}];
    item.data = std::move(data);
    item.label = std::move(label);
    ++item.revision;
    co_return std::nullopt;
}

QCoro::Task<CredentialWriteResult> InMemoryCredentialStore::remove(QString service, QString account)
{
    ++m_removeCount;
    if (m_failure)
        co_return CredentialWriteResult(m_failure); // a copy: a member named here would be moved from
    m_items.remove({service, account});
    co_return std::nullopt;
}

std::optional<InMemoryCredentialStore::Item> InMemoryCredentialStore::item(const QString &service,
                                                                           const QString &account) const
{
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

// Replaces the whole item, revision included, and bypasses both the counters and the set failure.
void InMemoryCredentialStore::putItem(const QString &service, const QString &account, Item item)
{
    m_items.insert({service, account}, std::move(item));
}

} // namespace talvenor
