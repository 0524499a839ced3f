/*
 * Reads and writes two counters and two dates directly in the preference store. No copy is kept in
 * memory, so a getter asks the store each time. A key without a value reads as zero or as no date,
 * so a fresh store needs no setup.
 */
#include "context/ContextProfileCounters.h"

#include "context/ContextPreferenceKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor {

namespace {

QString counterKey(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

ContextProfileCounters::ContextProfileCounters(PreferenceStore &sharedStore)
    : m_store(sharedStore)
{
}

qint64 ContextProfileCounters::utteranceCount() const
{
    // An empty variant converts to 0, which is the right start for a counter never written.
    return m_store.value(counterKey(contextPreferenceKeys::kUtteranceCount)).toLongLong();
}

qint64 ContextProfileCounters::charCount() const
{
    return m_store.value(counterKey(contextPreferenceKeys::kCharCount)).toLongLong();
}

void ContextProfileCounters::count(qint64 characters)
{
    // Each total is read, raised and written back: 4 dictations with 120 characters and a new one
    // of 30 give 5 and 150. Reading and writing on one thread keeps an increment from being lost.
    m_store.setValue(counterKey(contextPreferenceKeys::kUtteranceCount), utteranceCount() + 1);
    m_store.setValue(counterKey(contextPreferenceKeys::kCharCount), charCount() + characters);
}

void ContextProfileCounters::reset()
{
    // The explicit qint64 stores the same type that count() writes.
    m_store.setValue(counterKey(contextPreferenceKeys::kUtteranceCount), qint64(0));
    m_store.setValue(counterKey(contextPreferenceKeys::kCharCount), qint64(0));
}

std::optional<QDateTime> ContextProfileCounters::lastSnapshotDate() const
{
    return date(contextPreferenceKeys::kLastSnapshotDate);
}

std::optional<QDateTime> ContextProfileCounters::lastProfileDate() const
{
    return date(contextPreferenceKeys::kLastProfileDate);
}

void ContextProfileCounters::setLastSnapshotDate(const std::optional<QDateTime> &date)
{
    setDate(contextPreferenceKeys::kLastSnapshotDate, date);
}

void ContextProfileCounters::setLastProfileDate(const std::optional<QDateTime> &date)
{
    setDate(contextPreferenceKeys::kLastProfileDate, date);
}

std::optional<QDateTime> ContextProfileCounters::date(const char *key) const
{
    const QDateTime stored = m_store.value(counterKey(key)).toDateTime();
    // A missing or unreadable value converts to an invalid date, reported here as none.
    return stored.isValid() ? std::optional(stored) : std::nullopt;
}

void ContextProfileCounters::setDate(const char *key, const std::optional<QDateTime> &date)
{
    // An invalid date is handled like no date, so an unusable value is not stored.
    if (date && date->isValid())
        m_store.setValue(counterKey(key), *date);
    else
        m_store.remove(counterKey(key));
}

} // namespace talvenor
