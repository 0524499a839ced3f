#include "core/MainThreadQueue.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryAudioFile.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/RecordingRepository.h"
#include "platform/AudioClipPlayer.h"
#include "platform/Clock.h"
#include "platform/PreferenceStore.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace talvenor;

namespace {

class NoPlayers final : public AudioClipPlayerFactory {
public:
    std::unique_ptr<AudioClipPlayer> open(const QString &) override { return nullptr; }
};

// A history store over a real store file in a throw-away folder.
struct History {
    QTemporaryDir dir;
    PreferenceStore standard{dir.filePath(QStringLiteral("standard.json"))};
    PreferenceStore shared{dir.filePath(QStringLiteral("shared.json"))};
    NoPlayers players;
    PersistenceController persistence{dir.filePath(QStringLiteral("app"))};
    DashboardStatsStore stats{shared, SystemClock::instance()};
    HistoryPlayback playback{players, SystemClock::instance(), [](const QString &key) { return key; }};
    HistoryStore store{{persistence, standard, stats, playback, SystemClock::instance()}};
};

RecordingDraft minuteOfSpeech()
{
    RecordingDraft draft;
    draft.originalText = QStringLiteral("a minute of dictation ").repeated(40);
    draft.enhancedText = draft.originalText;
    draft.samples.resize(60 * 16000);
    for (std::size_t i = 0; i < draft.samples.size(); ++i)
        draft.samples[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
    draft.durationSeconds = 60;
    draft.sourceApp = QStringLiteral("Mail");
    return draft;
}

// The part of saving a 60 s dictation that runs on the main thread before the call returns:
// the statistics event and preparing the row; the WAV and the row are written on the worker.
void BM_SaveMinute_MainThreadPart(benchmark::State &state)
{
    History history;
    for (auto _ : state) {
        state.PauseTiming();
        RecordingDraft draft = minuteOfSpeech();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QCoro::Task<std::optional<QUuid>> saving = history.store.saveRecording(std::move(draft));
        const auto returned = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
        state.PauseTiming();
        benchmark::DoNotOptimize(QCoro::waitFor(std::move(saving)));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveMinute_MainThreadPart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole save of a 60 s dictation, WAV file and row, until the history list is reloaded.
void BM_SaveMinute_UntilListed(benchmark::State &state)
{
    History history;
    for (auto _ : state) {
        state.PauseTiming();
        RecordingDraft draft = minuteOfSpeech();
        state.ResumeTiming();
        benchmark::DoNotOptimize(QCoro::waitFor(history.store.saveRecording(std::move(draft))));
    }
}
BENCHMARK(BM_SaveMinute_UntilListed)->Unit(benchmark::kMillisecond)->Iterations(20);

// Rows of a realistic length, a minute apart, each naming its audio file in `folder`'s
// "Recordings" (written when `writesAudio`).
void fillHistory(const QString &folder, int rows, bool writesAudio)
{
    PersistenceController persistence(folder);
    RecordingRepository repository(persistence.container());
    QDir().mkpath(persistence.recordingsFolder());
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    for (int i = 0; i < rows; ++i) {
        Recording row;
        row.id = QUuid::createUuid();
        row.createdAt = start.addSecs(i * 60);
        row.originalText = QStringLiteral("recognised text of dictation number %1, of a realistic length").arg(i);
        row.enhancedText = row.originalText;
        row.title = row.originalText->left(50);
        row.durationSeconds = 4.2;
        row.sourceApp = QStringLiteral("Mail");
        row.audioFilePath = QDir(persistence.recordingsFolder()).filePath(HistoryAudioFile::fileName(row.id));
        if (writesAudio) {
            QFile file(*row.audioFilePath);
            if (file.open(QIODevice::WriteOnly))
                file.write(*HistoryAudioFile::encode(std::vector<float>(4 * 16000, 0.1f)));
        }
        repository.insert(row);
    }
}

void copyFolder(const QString &from, const QString &to)
{
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
}

// The newest 200 rows of a store of 10 000.
void BM_FetchNewest200Of10000(benchmark::State &state)
{
    QTemporaryDir dir;
    fillHistory(dir.path(), 10000, false);
    PersistenceController persistence(dir.path());
    RecordingRepository repository(persistence.container());
    for (auto _ : state) {
        auto rows = repository.fetch(RecordingRepository::Order::newestFirst, 200);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_FetchNewest200Of10000)->Unit(benchmark::kMillisecond);

// Opening the store file of a 10 000-row history, every page checked.
void BM_OpenStoreOf10000Rows(benchmark::State &state)
{
    QTemporaryDir dir;
    fillHistory(dir.path(), 10000, false);
    for (auto _ : state) {
        PersistenceController persistence(dir.path());
        benchmark::DoNotOptimize(persistence.container().isLoaded());
    }
}
BENCHMARK(BM_OpenStoreOf10000Rows)->Unit(benchmark::kMillisecond);

// Opening a 10 000-row history with its audio files under the default policy (keep 100), until
// the history store is built and the main thread is free again: what stands between the launch
// and the tray. The pruning itself is not counted when it runs elsewhere.
void BM_OpenHistoryOf10000Rows(benchmark::State &state)
{
    QTemporaryDir templateDir;
    const QString original = templateDir.filePath(QStringLiteral("app"));
    fillHistory(original, 10000, true);
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        const QString folder = dir->filePath(QStringLiteral("app"));
        copyFolder(original, folder);
        PreferenceStore standard(dir->filePath(QStringLiteral("standard.json")));
        PreferenceStore shared(dir->filePath(QStringLiteral("shared.json")));
        NoPlayers players;
        DashboardStatsStore stats(shared, SystemClock::instance());
        HistoryPlayback playback(players, SystemClock::instance(), [](const QString &key) { return key; });
        state.ResumeTiming();
        {
            PersistenceController persistence(folder);
            HistoryStore store({persistence, standard, stats, playback, SystemClock::instance()});
            state.PauseTiming(); // the store's destructor waits for work left on its worker
        }
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenHistoryOf10000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

// One dictation's statistics event after five years of daily use: the expiry pass over every
// event, and rewriting the whole JSON payload in the preference file.
void BM_RecordEventAfterFiveYears(benchmark::State &state)
{
    QTemporaryDir dir;
    PreferenceStore shared(dir.filePath(QStringLiteral("shared.json")));
    DashboardStatsStore stats(shared, SystemClock::instance());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int day = 5 * 365 - 1; day >= 0; --day)
        stats.recordEvent(now.addDays(-day), 400, 60, QStringLiteral("Mail"), 1, QStringLiteral("stt"),
                          QStringLiteral("llm"));
    state.counters["payload_bytes"] = double(stats.payload().toJson().size());
    for (auto _ : state)
        stats.recordEvent(now, 400, 60, QStringLiteral("Mail"), 1, QStringLiteral("stt"), QStringLiteral("llm"));
}
BENCHMARK(BM_RecordEventAfterFiveYears)->Unit(benchmark::kMillisecond);

// Of which: encoding the payload alone.
void BM_EncodePayloadOfFiveYears(benchmark::State &state)
{
    DashboardStatsPayload payload;
    const QDate today = QDate::currentDate();
    for (int day = 5 * 365 - 1; day >= 0; --day)
        payload.events.append({today.addDays(-day).toString(QStringLiteral("yyyy-MM-dd")), 9, 1, 60, 400, 240,
                               QStringLiteral("Mail"), 1, QStringLiteral("stt"), QStringLiteral("llm")});
    for (auto _ : state)
        benchmark::DoNotOptimize(payload.toJson());
}
BENCHMARK(BM_EncodePayloadOfFiveYears)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    MainThreadQueue::shared(); // attached to this thread before any worker uses it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
