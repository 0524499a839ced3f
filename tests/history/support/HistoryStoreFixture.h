#pragma once

#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor::testing {

// A history store over a real store file in a throw-away application folder, with separate
// standard and shared preference stores, a manual clock and fake players.
class HistoryStoreFixture : public ::testing::Test {
protected:
    HistoryStoreFixture();
    ~HistoryStoreFixture() override;

    // (Re)creates the controller, the statistics, the playback and the history store, and waits
    // for the store's start-up housekeeping.
    void open(PersistenceContainer::Access access = PersistenceContainer::Access::readWrite);
    // The same, without waiting.
    void startOpening(PersistenceContainer::Access access = PersistenceContainer::Access::readWrite);
    void waitForHousekeeping();
    void close();
    void setRetentionPolicy(int raw);

    // Saves a dictation one second after the previous one and waits for it.
    std::optional<QUuid> save(RecordingDraft draft);
    static RecordingDraft draft(const QString &text, std::size_t sampleCount = 160);

    QString applicationFolder() const;
    QString recordingsFolder() const;
    // Where the store sets aside what memory alone holds when the program must end at once.
    QString setAsideFolder() const;
    QStringList audioFiles() const;
    const Recording *row(const QUuid &id) const;

    QTemporaryDir m_dir;
    PreferenceStore m_standard;
    PreferenceStore m_shared;
    ManualClock m_clock;
    FakeAudioClipPlayerFactory m_players;
    std::unique_ptr<PersistenceController> m_persistence;
    std::unique_ptr<DashboardStatsStore> m_stats;
    std::unique_ptr<HistoryPlayback> m_playback;
    std::unique_ptr<HistoryStore> m_history;
};

} // namespace talvenor::testing
