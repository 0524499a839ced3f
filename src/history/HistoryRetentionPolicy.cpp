/*
 * Turns the stored retention setting into a row limit, so that only an integer 0 selects none and
 * doubtful values end at 100 rows.
 */
#include "history/HistoryRetentionPolicy.h"

#include "history/HistoryPreferenceKeys.h"
#include "platform/PreferenceStore.h"

#include <algorithm>

namespace talvenor::historyRetention {

int rawValue(HistoryRetentionPolicy policy)
{
    return static_cast<int>(policy);
}

HistoryRetentionPolicy fromStoredValue(int raw)
{
    switch (raw) {
    case 0:
        return HistoryRetentionPolicy::none;
    case 200:
        return HistoryRetentionPolicy::keep200;
    default:
        return HistoryRetentionPolicy::keep100;
    }
}

HistoryRetentionPolicy current(const PreferenceStore &standardStore)
{
    const QVariant stored = standardStore.value(QLatin1String(historyPreferenceKeys::kHistoryRetentionPolicy));
    // An absent value would convert to 0 and so read as none, hence the type test before
    // converting.
    if (stored.typeId() != QMetaType::LongLong && stored.typeId() != QMetaType::Int)
        return HistoryRetentionPolicy::keep100;
    // Clamping precedes the narrowing to int: 4294967296 becomes 1000 and so keep100, where plain
    // truncation would give 0, none.
    return fromStoredValue(int(std::clamp<qlonglong>(stored.toLongLong(), -1, 1000)));
}

int rowsKept(HistoryRetentionPolicy policy)
{
    return rawValue(policy);
}

} // namespace talvenor::historyRetention
