/*
 * Turns a chosen policy into a stored preference and lets the preference store's change signal
 * bring about the consequences. The choosing methods write the value at most; deleting or pruning
 * happens in applyStoredValue(), which valueChanged runs, so a write of the key from elsewhere has
 * the same effect. The none policy waits in m_pending and is written only by confirm().
 */
#include "screens/main/HistoryRetentionSetting.h"

#include "history/HistoryPreferenceKeys.h"
#include "history/HistoryStore.h"
#include "platform/PreferenceStore.h"

namespace talvenor {

namespace {

QString retentionKey()
{
    return QString::fromLatin1(historyPreferenceKeys::kHistoryRetentionPolicy);
}

} // namespace

HistoryRetentionSetting::HistoryRetentionSetting(PreferenceStore &standard, HistoryStore &history, QObject *parent)
    : QObject(parent)
    , m_standard(standard)
    , m_history(history)
{
    connect(&m_standard, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == retentionKey())
            applyStoredValue();
    });
}

HistoryRetentionPolicy HistoryRetentionSetting::shownPolicy() const
{
    return historyRetention::current(m_standard);
}

void HistoryRetentionSetting::choose(HistoryRetentionPolicy policy)
{
    if (policy != HistoryRetentionPolicy::none) {
        store(policy);
        return;
    }
    m_pending = policy;
    Q_EMIT confirmationRequested();
    Q_EMIT changed();
}

void HistoryRetentionSetting::confirm()
{
    // Empties m_pending before the write, so handlers that the write runs already see
    // isConfirmingNone() as false, and a second confirm() stores nothing.
    const std::optional<HistoryRetentionPolicy> pending = std::exchange(m_pending, std::nullopt);
    if (pending)
        store(*pending);
    Q_EMIT changed();
}

void HistoryRetentionSetting::cancel()
{
    m_pending.reset();
    Q_EMIT changed();
}

void HistoryRetentionSetting::store(HistoryRetentionPolicy policy)
{
    m_standard.setValue(retentionKey(), historyRetention::rawValue(policy));
}

void HistoryRetentionSetting::applyStoredValue()
{
    const QVariant stored = m_standard.value(retentionKey());
    const bool isInteger = stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong;
    // A value of another type, such as the text "200", becomes -1 and fails the test below just as
    // 50 would.
    const qlonglong raw = isInteger ? stored.toLongLong() : -1;
    if (raw != 0 && raw != 100 && raw != 200) {
        // Runs this handler again with 100.
        store(HistoryRetentionPolicy::keep100);
        return;
    }
    const HistoryRetentionPolicy policy = historyRetention::current(m_standard);
    if (raw == 0 || policy == HistoryRetentionPolicy::none)
        m_history.deleteAllRecordings();
    else
        m_history.pruneRecordings(historyRetention::rowsKept(policy));
    Q_EMIT changed();
}

} // namespace talvenor
