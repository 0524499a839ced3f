/*
 * Feeds scripted audio to an AccelerationCaptureWorker and checks the segments, reports, journal
 * and relayed blocks that come out. A FakeDetector rates each window from a DetectorScript, which
 * the test shares and inspects afterwards. Recording wraps one worker: a test appends blocks,
 * calls release or stop, and then finish collects the segments and the reports until the stream
 * ends. The worker analyses on a thread of its own, so results are read once the stream has ended
 * or the worker is destroyed.
 */
#include "segmentation/AccelerationCaptureWorker.h"
#include "history/TakeJournal.h"
#include "segmentation/JournalledTake.h"
#include "segmentation/SegmentDrain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace talvenor;

namespace {

constexpr int kWindowSamples = 512;
// 192000 samples are twelve seconds at 16 kHz. 192000 / 512 = 375, and one more window makes 376,
// or 192512 samples, so speech of this length is just over twelve seconds.
constexpr int kTwelveSecondsOfWindows = 192000 / kWindowSamples + 1;

// Rates window n (counted from 0) by `probabilityOf(n)`, or fails at window `failAt`. Shared
// with the test, which reads it once the stream has ended.
struct DetectorScript {
    std::function<float(int)> probabilityOf = [](int) { return 0.9f; };
    // Windows are counted from 0, so -1 matches none and the detector does not fail unless a test
    // sets it.
    int failAt = -1;
    // Guards the fields the detector and its factory write while the worker runs.
    QMutex mutex;
    std::vector<std::vector<float>> windows;
    int created = 0;
    std::optional<std::thread::id> creatingThread;
    std::optional<std::thread::id> destroyingThread;
};

// The worker owns the detector, while the script is shared, so the record of windows and threads
// outlives the detector and can still be read after the worker is gone.
class FakeDetector final : public VoiceDetector {
public:
    explicit FakeDetector(std::shared_ptr<DetectorScript> script)
        : m_script(std::move(script))
    {
    }
    ~FakeDetector() override
    {
        const QMutexLocker lock(&m_script->mutex);
        // Notes which thread destroys the detector, for the test that compares it with the
        // creating one.
        m_script->destroyingThread = std::this_thread::get_id();
    }

    std::variant<float, VoiceDetectorError> speechProbability(std::span<const float> window) override
    {
        const QMutexLocker lock(&m_script->mutex);
        // Taken before the window is stored, so the first window is number 0.
        const int n = int(m_script->windows.size());
        // Stored before the failure check, so the failing window is counted too: with failAt = 2
        // the script ends up holding three windows.
        m_script->windows.emplace_back(window.begin(), window.end());
        if (n == m_script->failAt)
            return InferenceError{"fake failure"};
        return m_script->probabilityOf(n);
    }

private:
    std::shared_ptr<DetectorScript> m_script;
};

// The detector is made when the worker calls the factory, not here, so created stays 0 for a
// worker that needs none. The lock is held while the detector is constructed, so FakeDetector's
// constructor must not take the same mutex: QMutex is not recursive by default.
AccelerationCaptureWorker::DetectorFactory factoryFor(std::shared_ptr<DetectorScript> script)
{
    return [script]() -> VoiceDetectorCreation {
        const QMutexLocker lock(&script->mutex);
        ++script->created;
        script->creatingThread = std::this_thread::get_id();
        return std::make_unique<FakeDetector>(script);
    };
}

std::vector<float> samples(int count, float value = 0.25f)
{
    return std::vector<float>(std::size_t(count), value);
}

// One worker with its published segments and reports, in order.
struct Recording {
    // The defaults give a segmenting worker without a journal or relay. Reports are connected
    // here, before any audio is appended, so none is missed.
    explicit Recording(AccelerationCaptureWorker::DetectorFactory factory, bool allowsSegmentation = true,
                       std::shared_ptr<TakeJournal> journal = {}, std::function<void(std::vector<float>)> relay = {})
        : worker({AccelerationConfiguration{}, allowsSegmentation, false, QStringLiteral("segmentation"), std::move(journal),
                  std::move(relay)},
                 std::move(factory))
    {
        // The context object lives on the test's thread, so a report sent from the worker's thread
        // is queued and runs here. The reports list is therefore touched by one thread.
        QObject::connect(&worker, &AccelerationCaptureWorker::reported, &context,
                         [this](const QString &event, std::optional<int> index) {
                             // A report with an index reads segment_published#0; one without is
                             // the bare event name.
                             reports << (index ? event + "#" + QString::number(*index) : event);
                         });
    }

    // Returns when the segment stream ends, so release or stop must already have been called, or
    // be on its way from another thread.
    std::vector<SpeechSegment> finish()
    {
        auto segments = QCoro::waitFor(talvenor::testing::drain(worker.segments()));
        QCoreApplication::processEvents(); // reports queued before the end
        return segments;
    }

    QObject context;
    AccelerationCaptureWorker worker;
    QStringList reports;
};

// Window boundaries do not follow block boundaries. 1000 + 24 samples give two full windows, the
// second made from both blocks, and the remaining 300 are filled up with 212 zeros to be rated at
// release.
TEST(AccelerationCaptureWorker, RatesEveryFullWindowAndThePaddedRestAtRelease)
{
    auto script = std::make_shared<DetectorScript>();
    Recording recording(factoryFor(script));
    recording.worker.append(samples(1000));
    recording.worker.append(samples(24));
    recording.worker.append(samples(300, 0.5f));
    recording.worker.release();
    const auto segments = recording.finish();

    ASSERT_EQ(script->windows.size(), 3u);
    EXPECT_EQ(script->windows[1], samples(512));
    std::vector<float> padded = samples(300, 0.5f);
    padded.resize(512, 0.0f);
    EXPECT_EQ(script->windows[2], padded);
    ASSERT_EQ(segments.size(), 1u);
    const SpeechSegment &tail = segments[0];
    EXPECT_EQ(tail.index, 0);
    EXPECT_EQ(tail.start, 0);
    // 1000 + 24 + 300 = 1324: the zeros that pad the last window for the detector do not become
    // part of the segment.
    EXPECT_EQ(tail.end, 1324);
    EXPECT_EQ(tail.samples.size(), 1324u);
    EXPECT_EQ(tail.reason, QString("release"));
    EXPECT_TRUE(tail.isTail);
    // 0.35 s is 5600 samples at 16 kHz. The windows were rated as speech, so there is evidence,
    // but too little to confirm it.
    EXPECT_FALSE(tail.hasConfirmedSpeech) << "1324 samples of speech are shorter than 0.35 s";
    EXPECT_TRUE(tail.hasSpeechEvidence);
    EXPECT_TRUE(tail.vadAnalysisComplete);
    EXPECT_EQ(recording.reports, QStringList{"segment_published#0"});
}

TEST(AccelerationCaptureWorker, PublishesCutsInOrderAndACutMadeAtReleaseBeforeTheTail)
{
    auto script = std::make_shared<DetectorScript>();
    // Speech, a pause long enough to cut, more speech, then a pause that ends at release.
    script->probabilityOf = [](int n) {
        // The first pause covers windows 376 to 415, speech follows up to window 791, and the
        // second pause runs from window 792 to the end.
        const bool firstPause = n >= kTwelveSecondsOfWindows && n < kTwelveSecondsOfWindows + 40;
        const bool secondPause = n >= 2 * kTwelveSecondsOfWindows + 40;
        return firstPause || secondPause ? 0.05f : 0.9f;
    };
    Recording recording(factoryFor(script));
    const int secondPauseStart = (2 * kTwelveSecondsOfWindows + 40) * kWindowSamples;
    // The second pause starts at 792 * 512 = 405504. Its 31 full windows hold 15872 samples and
    // 300 more are left over, so the total is 421676 and the pause is not yet confirmed when the
    // last full window is rated.
    const int total = secondPauseStart + 31 * kWindowSamples + 300;
    // Blocks of 1600 are not a multiple of the window size, so windows span blocks here as well.
    // The last block is the shorter rest, 876 samples.
    for (int appended = 0; appended < total; appended += 1600)
        recording.worker.append(samples(std::min(1600, total - appended)));
    recording.worker.release();
    const auto segments = recording.finish();

    ASSERT_EQ(segments.size(), 3u);
    // The cut falls 8000 samples, half a second, into the pause: 192512 + 8000 = 200512.
    EXPECT_EQ(segments[0].end, kTwelveSecondsOfWindows * kWindowSamples + 8000);
    EXPECT_EQ(segments[0].reason, QString("pause"));
    EXPECT_EQ(segments[1].start, segments[0].end);
    // 405504 + 8000 = 413504. The tail is what remains, 8172 samples of pause, which is why it
    // carries no speech evidence.
    EXPECT_EQ(segments[1].end, secondPauseStart + 8000) << "the partial window at release confirmed the pause";
    EXPECT_EQ(segments[1].reason, QString("pause"));
    EXPECT_FALSE(segments[1].isTail);
    EXPECT_EQ(segments[2].start, segments[1].end);
    EXPECT_EQ(segments[2].end, total);
    EXPECT_TRUE(segments[2].isTail);
    EXPECT_FALSE(segments[2].hasSpeechEvidence);
    // Numbers run without a gap, and each segment holds exactly the samples between its start and
    // end. Together with the matching ends and starts above, no audio is lost or doubled.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[std::size_t(i)].index, i);
        EXPECT_EQ(std::int64_t(segments[std::size_t(i)].samples.size()), segments[std::size_t(i)].end - segments[std::size_t(i)].start);
    }
    // Each pause passes through candidate, confirmed and published in that order; the tail is
    // published without the first two.
    EXPECT_EQ(recording.reports, (QStringList{"pause_candidate#0", "pause_confirmed#0", "segment_published#0",
                                              "pause_candidate#1", "pause_confirmed#1", "segment_published#1",
                                              "segment_published#2"}));
}

// Blocks come from another thread, as the microphone's do. By the time a segment is published its
// audio is in the recording's journal, beside the take's entry, so its request never leaves
// before the audio is on disk; at release the journal holds every sample.
TEST(AccelerationCaptureWorker, ASegmentIsPublishedOnlyOnceItsAudioIsInTheJournal)
{
    // Declared before the recording, so the take's folder and journal are still there when the
    // worker is destroyed.
    const talvenor::testing::JournalledTake take;
    ASSERT_TRUE(take.folder.isValid());
    auto script = std::make_shared<DetectorScript>();
    script->probabilityOf = [](int n) { return n >= kTwelveSecondsOfWindows && n < kTwelveSecondsOfWindows + 40 ? 0.05f : 0.9f; };
    Recording recording(factoryFor(script), true, take.journal());
    std::optional<qint64> journalledAtFirstSegment;
    bool hadEntryAtFirstSegment = false;
    // Added beside the connection Recording makes for itself. It also runs on the test's thread,
    // while finish is handling events, and looks at the journal when the first segment is
    // reported.
    QObject::connect(&recording.worker, &AccelerationCaptureWorker::reported, &recording.context,
                     [&](const QString &event, std::optional<int> index) {
                         if (event != QStringLiteral("segment_published") || index != 0)
                             return;
                         journalledAtFirstSegment = take.journalledSamples();
                         hadEntryAtFirstSegment = take.hasEntry();
                     });
    // 456 windows, 233472 samples: speech, one pause of 40 windows and 40 more windows of speech,
    // so one cut and a tail are expected.
    const int total = (kTwelveSecondsOfWindows + 80) * kWindowSamples;
    std::thread microphone([&] {
        for (int appended = 0; appended < total; appended += 1600)
            recording.worker.append(samples(std::min(1600, total - appended)));
        recording.worker.release();
    });
    const auto segments = recording.finish();
    // The join comes before the assertions, because ASSERT returns from the test on failure, and
    // destroying a thread that is still joinable ends the program.
    microphone.join();

    ASSERT_EQ(segments.size(), 2u);
    ASSERT_TRUE(journalledAtFirstSegment);
    // At least, not exactly: the microphone thread may have added later blocks by the time the
    // report is handled.
    EXPECT_GE(*journalledAtFirstSegment, segments[0].end);
    EXPECT_TRUE(hadEntryAtFirstSegment);
    EXPECT_EQ(take.journalledSamples(), total);
}

// A recording recognised elsewhere is only kept and passed on: each block reaches the receiver
// on the worker's thread, in order, once the journal holds it (and the take's entry is beside
// it); nothing is analysed or published, and the stream ends after the last block is passed on.
TEST(AccelerationCaptureWorker, ARelayedBlockReachesItsReceiverOnlyOnceItIsInTheJournal)
{
    const talvenor::testing::JournalledTake take;
    ASSERT_TRUE(take.folder.isValid());
    auto script = std::make_shared<DetectorScript>();
    // Written on the worker's thread, read once the stream has ended.
    std::vector<float> relayed;
    QStringList faults;
    std::optional<std::thread::id> relayThread;
    // The receiver runs on the worker's thread and writes these locals without a lock. That holds
    // because the test reads them after finish has seen the stream end.
    Recording recording(factoryFor(script), true, take.journal(), [&](std::vector<float> block) {
        relayThread = std::this_thread::get_id();
        relayed.insert(relayed.end(), block.begin(), block.end());
        // The current block is already counted in relayed, so the journal has to hold it as well:
        // at the third block at least 4800 samples.
        if (take.journalledSamples() < qint64(relayed.size()))
            faults << QStringLiteral("sample %1 left before it was kept").arg(relayed.size());
        if (!take.hasEntry())
            faults << QStringLiteral("a block left before the take's entry was written");
    });
    std::vector<float> appended;
    std::thread::id microphoneThread;
    std::thread microphone([&] {
        microphoneThread = std::this_thread::get_id();
        for (int n = 0; n < 40; ++n) {
            // Each block has its own value, from 0 to 39/64, so a missing, repeated or swapped
            // block shows up in the comparison with appended.
            std::vector<float> block = samples(1600, float(n) / 64);
            appended.insert(appended.end(), block.begin(), block.end());
            recording.worker.append(std::move(block));
        }
        recording.worker.release();
        // Sent after the release and deliberately left out of appended: it must reach neither the
        // receiver nor the journal.
        recording.worker.append(samples(1600));
    });
    const auto segments = recording.finish();
    microphone.join();

    EXPECT_TRUE(segments.empty());
    EXPECT_TRUE(recording.reports.isEmpty()) << recording.reports.join(' ').toStdString();
    EXPECT_EQ(script->created, 0) << "a relayed recording needs no detector";
    EXPECT_EQ(faults, QStringList());
    EXPECT_EQ(relayed, appended) << "every block before the release, in order, and none after it";
    ASSERT_TRUE(relayThread);
    EXPECT_NE(*relayThread, microphoneThread);
    EXPECT_EQ(take.journalledSamples(), qint64(appended.size()));
}

// A journal that cannot be written (a full disk, a folder that is a file) keeps nothing, and
// holds back none of the audio it was to keep.
TEST(AccelerationCaptureWorker, AJournalThatCannotBeWrittenHoldsBackNoRelayedBlock)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // An ordinary file takes the path the journal is given as its folder, so nothing can be
    // created beneath it.
    const QString notAFolder = QDir(folder.path()).filePath(QStringLiteral("Recordings"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qsizetype relayed = 0; // written on the worker's thread, read once the stream has ended
    Recording recording(factoryFor(std::make_shared<DetectorScript>()), true,
                        std::make_shared<TakeJournal>(notAFolder, QUuid::createUuid(), QDateTime::currentDateTimeUtc(),
                                                      std::nullopt),
                        [&](std::vector<float> block) { relayed += qsizetype(block.size()); });
    for (int n = 0; n < 10; ++n)
        recording.worker.append(samples(1600));
    recording.worker.release();
    EXPECT_TRUE(recording.finish().empty());
    // Ten blocks of 1600: each one was passed on although none could be kept.
    EXPECT_EQ(relayed, 16000);
    // The file in the way is still the single entry, so the journal left nothing beside it either.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Recordings"});
}

TEST(AccelerationCaptureWorker, WithoutADetectorEverySampleGoesToTheTail)
{
    // The factory returns an error in place of a detector. The audio is still kept whole and
    // published as one tail, marked as not analysed.
    Recording recording([] { return VoiceDetectorCreation(AccelerationConfigurationError{"缺少 VAD 模型"}); });
    recording.worker.append(samples(5000));
    recording.worker.release();
    const auto segments = recording.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].end, 5000);
    EXPECT_TRUE(segments[0].isTail);
    EXPECT_FALSE(segments[0].vadAnalysisComplete);
    EXPECT_EQ(recording.reports, (QStringList{"vad_unavailable:remaining_audio_preserved", "segment_published#0"}));
}

TEST(AccelerationCaptureWorker, ADetectorFailureKeepsPublishedSegmentsAndTheRestForTheTail)
{
    auto script = std::make_shared<DetectorScript>();
    script->probabilityOf = [](int n) { return n >= kTwelveSecondsOfWindows && n < kTwelveSecondsOfWindows + 40 ? 0.05f : 0.9f; };
    // Window 426 comes after the pause of windows 376 to 415, so the first segment has been cut by
    // the time the detector fails.
    script->failAt = kTwelveSecondsOfWindows + 50;
    Recording recording(factoryFor(script));
    const int total = (kTwelveSecondsOfWindows + 80) * kWindowSamples;
    // The whole recording arrives as one block, which the worker has to split into windows itself.
    recording.worker.append(samples(total));
    recording.worker.release();
    const auto segments = recording.finish();

    ASSERT_EQ(segments.size(), 2u);
    // The segment cut before the failure still counts as fully analysed; only the tail, from that
    // cut to the end, is marked incomplete.
    EXPECT_TRUE(segments[0].vadAnalysisComplete);
    EXPECT_EQ(segments[1].start, segments[0].end);
    EXPECT_EQ(segments[1].end, total);
    EXPECT_FALSE(segments[1].vadAnalysisComplete);
    EXPECT_EQ(script->windows.size(), std::size_t(kTwelveSecondsOfWindows + 51)) << "no window rated after the failure";
    EXPECT_TRUE(recording.reports.contains("vad_failed:remaining_audio_preserved"));
}

TEST(AccelerationCaptureWorker, ADetectorFailureAtReleaseStillPublishesTheTail)
{
    auto script = std::make_shared<DetectorScript>();
    // Windows 0 and 1 are full and rated while recording; window 2 is the padded rest of 100
    // samples, so the failure happens during the release. It has its own report, different from
    // the one for a failure midway.
    script->failAt = 2;
    Recording recording(factoryFor(script));
    recording.worker.append(samples(2 * kWindowSamples + 100));
    recording.worker.release();
    const auto segments = recording.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].end, 2 * kWindowSamples + 100);
    EXPECT_FALSE(segments[0].vadAnalysisComplete);
    EXPECT_EQ(recording.reports, (QStringList{"vad_failed:release_tail_preserved", "segment_published#0"}));
}

TEST(AccelerationCaptureWorker, WithoutSegmentationOneTailAndNoDetector)
{
    auto script = std::make_shared<DetectorScript>();
    // With segmentation off the factory is not called at all, and the audio becomes one tail
    // without analysis.
    Recording recording(factoryFor(script), false);
    recording.worker.append(samples(3000));
    recording.worker.release();
    const auto segments = recording.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].reason, QString("release"));
    EXPECT_FALSE(segments[0].vadAnalysisComplete);
    EXPECT_EQ(script->created, 0);

    // A release without any audio ends the stream with no segment, not with an empty tail.
    Recording empty(factoryFor(script));
    empty.worker.release();
    EXPECT_TRUE(empty.finish().empty());
}

TEST(AccelerationCaptureWorker, ClosedWorkersIgnoreLaterCalls)
{
    auto script = std::make_shared<DetectorScript>();
    Recording released(factoryFor(script));
    released.worker.append(samples(700));
    released.worker.release();
    // The first release closes the worker: the next 700 samples are not added, and the later stop
    // does not take back the tail, which ends at 700.
    released.worker.append(samples(700));
    released.worker.release();
    released.worker.stop();
    const auto segments = released.finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].end, 700);

    Recording stopped(factoryFor(script));
    stopped.worker.append(samples(100000));
    // A stop that comes first discards the audio already appended, and the release after it
    // publishes nothing.
    stopped.worker.stop();
    stopped.worker.release();
    EXPECT_TRUE(stopped.finish().empty());
}

TEST(AccelerationCaptureWorker, AnOpenWorkerDropsItsDetectorOnItsOwnThread)
{
    auto script = std::make_shared<DetectorScript>();
    {
        // Neither released nor stopped: the end of this scope destroys the worker while its audio
        // may still be queued.
        Recording open(factoryFor(script));
        open.worker.append(samples(5000));
    }
    // 5000 samples hold 9 full windows and 392 left over. The rest is not rated, since padding it
    // belongs to the release, which did not happen.
    EXPECT_EQ(script->windows.size(), 9u) << "the queued audio was still analysed";
    ASSERT_TRUE(script->creatingThread.has_value());
    EXPECT_NE(*script->creatingThread, std::this_thread::get_id());
    // The detector is created and destroyed on the same thread, and the check above shows that
    // this is not the test's thread.
    EXPECT_EQ(script->destroyingThread, script->creatingThread);
}

} // namespace
