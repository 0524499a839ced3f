// The history tab over a history of ten thousand rows: opening it until its first picture is
// drawn (goal 150 ms), and scrolling one page with the picture drawn again (goal 16 ms).
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/StoreValues.h"
#include "platform/AudioClipPlayer.h"
#include "platform/Clock.h"
#include "platform/PersistenceContainer.h"
#include "platform/PreferenceStore.h"
#include "screens/history/HistoryCardList.h"
#include "screens/history/HistoryRetryRecognizer.h"
#include "screens/history/HistoryScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

using namespace talvenor;

namespace {

// Opens no clip: each request for a player gets null, so the benchmarks run without an audio
// device.
class SilentPlayers final : public AudioClipPlayerFactory {
public:
    std::unique_ptr<AudioClipPlayer> open(const QString &) override { return nullptr; }
};

// Reports the speech service as available but returns no operation for any recording, so nothing
// is recognised while the screen is measured.
class IdleRecognizer final : public HistoryRetryRecognizer {
public:
    bool isSpeechServiceAvailable() const override { return true; }
    std::optional<HistoryRetrySession::Operation> retryOperation(const Recording &, ContextLevel) override
    {
        return std::nullopt;
    }
};

// A history store of ten thousand rows, written in one transaction.
struct LongHistory {
    // The store opens on an empty history (retention prunes only at start and after a save), and
    // the rows are written behind its back, then read.
    void seed()
    {
        // Row i takes text i % 3. The first two are longer than 50 characters, so their titles are
        // cut at 50; the third serves whole as its own title.
        const QStringList texts{
            QStringLiteral("Let's meet on Thursday at 10:00 and bring the quarterly report."),
            QStringLiteral("Please send the second draft of the contract to legal and copy Maya and Jonas; they need "
                           "to confirm the payment terms, the delivery schedule and the exact wording of the "
                           "penalty clause before Friday."),
            QStringLiteral("Sounds good, thanks!")};
        // Rows lie one minute apart from here, so the last (i = 9999) falls 6 days, 22 hours and
        // 39 minutes later, on January 8 at 07:39.
        const QDateTime oldest(QDate(2026, 1, 1), QTime(9, 0));
        persistence->container().perform(PersistenceContainer::Mode::write, [&](StoreSession &session) {
            StoreError error;
            // Prepared once and run again for each row. If preparing fails, the loop below is
            // skipped and the final return hands back the error filled in here.
            auto insert = session.prepare("INSERT INTO Recording (id, title, originalText, createdAt, "
                                          "durationSeconds, sourceApp, isRecoveredByRerecognition, contextLevelUsed) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0)",
                                          &error);
            for (int i = 0; insert && i < 10000; ++i) {
                insert->reset();
                insert->bind(1, storeValues::idText(QUuid::createUuid()));
                insert->bind(2, texts.at(i % 3).left(50));
                insert->bind(3, texts.at(i % 3));
                storeValues::bindTime(*insert, 4, oldest.addSecs(60 * i));
                // Durations run from 3 to 52 seconds and repeat every 50 rows.
                insert->bind(5, 3.0 + i % 50);
                insert->bind(6, QStringLiteral("org.xfce.mousepad"));
                // The first failing row ends the whole write with its error; an empty optional
                // means success.
                if (auto failed = insert->run())
                    return failed;
            }
            return insert ? std::optional<StoreError>() : std::optional(error);
        });
    }

    // Member order matters: the folder comes first because the preference files and the database
    // lie in it, and the store comes last so that it is destroyed before the objects it was given.
    QTemporaryDir dir;
    PreferenceStore standard{dir.filePath(QStringLiteral("standard.json"))};
    PreferenceStore shared{dir.filePath(QStringLiteral("shared.json"))};
    SilentPlayers players;
    std::unique_ptr<PersistenceController> persistence;
    std::unique_ptr<DashboardStatsStore> stats;
    std::unique_ptr<HistoryPlayback> playback;
    std::unique_ptr<HistoryStore> store;

    void open()
    {
        persistence = std::make_unique<PersistenceController>(dir.filePath(QStringLiteral("app")));
        stats = std::make_unique<DashboardStatsStore>(shared, SystemClock::instance());
        // The text lookup returns the key itself, so no translations are needed.
        playback = std::make_unique<HistoryPlayback>(players, SystemClock::instance(),
                                                     [](const QString &key) { return key; });
        store = std::make_unique<HistoryStore>(
            HistoryStore::Dependencies{*persistence, standard, *stats, *playback, SystemClock::instance()});
        // Start-up housekeeping has to end before seed() runs: its pruning could otherwise meet
        // the seeded rows, whose dates are fixed and grow older with time.
        while (!store->hasFinishedHousekeeping())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        seed();
        store->fetchRecordings();
    }
};

// Builds the screen on inputs that don't depend on the machine: no application folders, no running
// windows, a fixed locale. Confirmations are answered with no, so no dialog can stop a run. The
// history and the recognizer must outlive the screen.
std::unique_ptr<HistoryScreen> makeScreen(LongHistory &history, IdleRecognizer &recognizer)
{
    return std::make_unique<HistoryScreen>(HistoryScreen::Dependencies{
        .store = *history.store,
        .recognizer = recognizer,
        .hotkeySettings = nullptr,
        .applications = {.applicationFolders = [] { return QStringList(); },
                         .runningWindowClasses = [] { return QStringList(); },
                         .localeName = QStringLiteral("en_US")},
        .confirm = [](HistoryConfirmation) { return false; }});
}

// From building the history tab (which reads every row again) to its first picture.
void BM_OpenHistoryTabOf10000Rows_FirstPaint(benchmark::State &state)
{
    LongHistory history;
    history.open();
    // seed() reports nothing to its caller, so a failed insert shows up here as a wrong row count,
    // before a short list can give a flattering time.
    if (history.store->recordings().size() != 10000) {
        state.SkipWithError("the history was not seeded");
        return;
    }
    IdleRecognizer recognizer;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<HistoryScreen> screen = makeScreen(history, recognizer);
        screen->resize(659, 760);
        screen->show();
        // grab() paints the widget into the pixmap before it returns, so the time covers the
        // painting without waiting for a paint event.
        const QPixmap picture = screen->grab();
        // Manual time is given in seconds: the goal of 150 ms would be 150,000,000 ns, or 0.15.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(picture.cacheKey());
        state.counters["cards"] = double(screen->list()->cards().size());
        // Tearing the screen down and handling the events left over happen after the time is
        // taken, so neither counts here or in the next iteration.
        screen.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenHistoryTabOf10000Rows_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One page further down the list, the cards moved or made and the list drawn again.
void BM_ScrollHistoryTabOnePage(benchmark::State &state)
{
    LongHistory history;
    history.open();
    IdleRecognizer recognizer;
    std::unique_ptr<HistoryScreen> screen = makeScreen(history, recognizer);
    screen->resize(659, 760);
    screen->show();
    // One screen serves all iterations; its opening work is handled here, before the first timed
    // step.
    QApplication::processEvents();
    QScrollBar *bar = screen->list()->verticalScrollBar();
    QWidget *viewport = screen->list()->viewport();
    for (auto _ : state) {
        // Goes back to the top, untimed, when less than a full page is left, so that each timed
        // step moves a whole page. With a page of 700 and a maximum of 2000, the bar goes 0, 700,
        // 1400 and then starts from 0 again, since 2100 is too far.
        if (bar->value() + bar->pageStep() > bar->maximum())
            bar->setValue(0);
        QElapsedTimer timer;
        timer.start();
        bar->setValue(bar->value() + bar->pageStep());
        // Draws the list's viewport alone, not the screen around it.
        const QPixmap picture = viewport->grab();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(picture.cacheKey());
        QApplication::processEvents();
    }
    state.counters["cards"] = double(screen->list()->cards().size());
}
BENCHMARK(BM_ScrollHistoryTabOnePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // or display already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
