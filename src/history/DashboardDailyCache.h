#pragma once

#include <QDate>
#include <QHash>

#include <optional>

namespace talvenor {

// Answers kept for the day they were computed on; an answer of an earlier day is not returned.
template<typename Key, typename Value>
class DashboardDailyCache {
public:
    std::optional<Value> value(const Key &key, const QDate &day) const
    {
        const auto entry = m_entries.constFind(key);
        if (entry == m_entries.constEnd() || entry->first != day)
            return std::nullopt;
        return entry->second;
    }
    void insert(const Key &key, const QDate &day, Value value) { m_entries.insert(key, {day, std::move(value)}); }
    void clear() { m_entries.clear(); }

private:
    QHash<Key, std::pair<QDate, Value>> m_entries;
};

} // namespace talvenor
