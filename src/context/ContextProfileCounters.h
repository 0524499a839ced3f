#pragma once

#include <QDateTime>

#include <optional>

namespace talvenor {

class PreferenceStore;

// The context memory's counters and dates in the shared preference store: dictations and their
// characters since the last snapshot reset, and when the last snapshot and profile were made.
// They survive restarts. Main thread (the store is written there).
class ContextProfileCounters {
public:
    explicit ContextProfileCounters(PreferenceStore &sharedStore);

    qint64 utteranceCount() const;
    qint64 charCount() const;
    // Adds one dictation of `characters` characters.
    void count(qint64 characters);
    void reset();

    std::optional<QDateTime> lastSnapshotDate() const;
    std::optional<QDateTime> lastProfileDate() const;
    // No date removes the key.
    void setLastSnapshotDate(const std::optional<QDateTime> &date);
    void setLastProfileDate(const std::optional<QDateTime> &date);

private:
    std::optional<QDateTime> date(const char *key) const;
    void setDate(const char *key, const std::optional<QDateTime> &date);

    PreferenceStore &m_store;
};

} // namespace talvenor
