#pragma once

#include "history/HistoryRetentionPolicy.h"

#include <QObject>

#include <optional>

namespace talvenor {

class HistoryStore;
class PreferenceStore;

// The history retention choice of the general settings page. Keeping 200 or 100 is stored at
// once; keeping none deletes every recording, so it waits for a confirmation. While the setting
// exists, every change of the stored limit is applied to the history: pruned to the new limit,
// emptied for none, and a limit that is none of the three is replaced by 100. The history store
// reads the limit from the same store, so the value written is the value it obeys. Main thread.
class HistoryRetentionSetting : public QObject {
    Q_OBJECT
public:
    HistoryRetentionSetting(PreferenceStore &standard, HistoryStore &history, QObject *parent = nullptr);

    // The policy the stored value stands for (100 when nothing usable is stored).
    HistoryRetentionPolicy shownPolicy() const;
    void choose(HistoryRetentionPolicy policy);
    bool isConfirmingNone() const { return m_pending.has_value(); }
    void confirm();
    void cancel();

Q_SIGNALS:
    void changed();
    // Choosing none asks the user first.
    void confirmationRequested();

private:
    void store(HistoryRetentionPolicy policy);
    void applyStoredValue();

    PreferenceStore &m_standard;
    HistoryStore &m_history;
    std::optional<HistoryRetentionPolicy> m_pending;
};

} // namespace talvenor
