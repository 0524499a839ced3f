/*
 * Builds and tears down the history store with its collaborators around a temporary folder, so a
 * test can close it and open it again on the same files. The folder, preference stores, clock and
 * fake players last for the whole test, while the controller, statistics, playback and store are
 * made anew by each opening. A test must call open() or startOpening() before it saves or looks up
 * rows, as both go through m_history.
 */
#include "history/support/HistoryStoreFixture.h"

#include "history/HistoryPreferenceKeys.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>

#include <thread>

namespace talvenor::testing {

HistoryStoreFixture::HistoryStoreFixture()
    : m_standard(m_dir.filePath(QStringLiteral("standard.json")))
    , m_shared(m_dir.filePath(QStringLiteral("shared.json")))
{
}

HistoryStoreFixture::~HistoryStoreFixture()
{
    close();
}

void HistoryStoreFixture::open(PersistenceContainer::Access access)
{
    startOpening(access);
    waitForHousekeeping();
}

void HistoryStoreFixture::waitForHousekeeping()
{
    // The spy is connected before the flag is checked, so housekeeping that ends between the two
    // steps is still noticed. If it has already ended, there is no wait, since the signal would
    // not come again.
    QSignalSpy finished(m_history.get(), &HistoryStore::housekeepingFinished);
    if (!m_history->hasFinishedHousekeeping()) {
        ASSERT_TRUE(finished.wait(30000)) << "the start-up housekeeping never finished";
    }
}

void HistoryStoreFixture::startOpening(PersistenceContainer::Access access)
{
    // The previous set has to be gone before a new controller opens the same folder.
    close();
    // A run starts later than the one before it last wrote, as it does outside the tests: a
    // journal written in the very millisecond the store opens belongs to a take of the new run.
    const QDateTime closedAt = QDateTime::currentDateTimeUtc();
    // Spins until the clock has moved strictly past closedAt, which takes about a millisecond at
    // most because QDateTime counts in whole milliseconds.
    while (QDateTime::currentDateTimeUtc() <= closedAt)
        std::this_thread::yield();
    m_persistence = std::make_unique<PersistenceController>(applicationFolder(), access);
    m_stats = std::make_unique<DashboardStatsStore>(m_shared, m_clock, QTimeZone::utc());
    m_playback = std::make_unique<HistoryPlayback>(m_players, m_clock,
                                                   [](const QString &key) { return QStringLiteral("text of ") + key; });
    // Comes last because it is built from the three objects above.
    m_history = std::make_unique<HistoryStore>(
        HistoryStore::Dependencies{*m_persistence, m_standard, *m_stats, *m_playback, m_clock, setAsideFolder()});
}

void HistoryStoreFixture::close()
{
    // Takes the objects down in the reverse order of their creation, so the store goes before what
    // it was built from. Resetting an empty pointer does nothing, so calling this twice or before
    // the first opening is harmless.
    m_history.reset();
    m_playback.reset();
    m_stats.reset();
    m_persistence.reset();
}

void HistoryStoreFixture::setRetentionPolicy(int raw)
{
    // The raw number is written unchecked, so a test can also store values that match no policy.
    ASSERT_TRUE(m_standard.setValue(QLatin1String(historyPreferenceKeys::kHistoryRetentionPolicy), raw));
}

std::optional<QUuid> HistoryStoreFixture::save(RecordingDraft draft)
{
    m_clock.advance(std::chrono::seconds(1));
    // Runs the event loop until the coroutine has finished, so queued signals and calls may be
    // delivered before save() returns.
    return QCoro::waitFor(m_history->saveRecording(std::move(draft)));
}

RecordingDraft HistoryStoreFixture::draft(const QString &text, std::size_t sampleCount)
{
    RecordingDraft draft;
    draft.originalText = text;
    draft.samples.assign(sampleCount, 0.25f);
    // The duration follows from the sample count at 16000 samples a second: the default 160
    // samples give 0.01 seconds.
    draft.durationSeconds = double(sampleCount) / 16000.0;
    return draft;
}

QString HistoryStoreFixture::applicationFolder() const
{
    return m_dir.filePath(QStringLiteral("com.mossgrin.Talvenor"));
}

QString HistoryStoreFixture::recordingsFolder() const
{
    return QDir(applicationFolder()).filePath(QStringLiteral("Recordings"));
}

QString HistoryStoreFixture::setAsideFolder() const
{
    return m_dir.filePath(QStringLiteral("set-aside"));
}

QStringList HistoryStoreFixture::audioFiles() const
{
    // Sorted by name so that tests can compare the whole list; a folder that does not exist gives
    // an empty one.
    return QDir(recordingsFolder()).entryList(QDir::Files, QDir::Name);
}

const Recording *HistoryStoreFixture::row(const QUuid &id) const
{
    for (const Recording &recording : m_history->recordings()) {
        if (recording.id == id)
            return &recording;
    }
    // Null means that no recording in the store's current list has this id.
    return nullptr;
}

} // namespace talvenor::testing
