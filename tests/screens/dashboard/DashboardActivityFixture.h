#pragma once

#include "history/DashboardStatsPayload.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "platform/AudioClipPlayer.h"
#include "platform/PreferenceStore.h"

#include <QDate>
#include <QTemporaryDir>

#include <memory>

namespace talvenor::testing {

// A year of dictation up to `today`: busier on weekdays, with quiet spells and a few long
// days; the same every run.
DashboardStatsPayload dashboardYearOfActivity(const QDate &today);

// One dictation of `characters` in `seconds` on `day`, counted in the lifetime totals too.
void addDashboardEvent(DashboardStatsPayload &payload, const QDate &day, int hour, qint64 characters, double seconds);

// `count` events spread over the 365 days up to `today`, for measuring.
DashboardStatsPayload dashboardEvents(const QDate &today, int count);

// A real history store over throw-away files, its statistics loaded from `payload` and its
// days counted in `timeZone`.
class DashboardHistory {
public:
    explicit DashboardHistory(Clock &clock, const DashboardStatsPayload &payload = {},
                              QTimeZone timeZone = QTimeZone::systemTimeZone());
    ~DashboardHistory();

    HistoryStore &store() { return *m_store; }
    DashboardStatsStore &stats() { return *m_stats; }

private:
    class NoClipPlayers final : public AudioClipPlayerFactory {
    public:
        std::unique_ptr<AudioClipPlayer> open(const QString &) override { return nullptr; }
    };

    QTemporaryDir m_folder;
    PreferenceStore m_standard;
    PreferenceStore m_shared;
    NoClipPlayers m_players;
    PersistenceController m_persistence;
    std::unique_ptr<DashboardStatsStore> m_stats;
    std::unique_ptr<HistoryPlayback> m_playback;
    std::unique_ptr<HistoryStore> m_store;
};

} // namespace talvenor::testing
