/*
 * Checks the latency records: the raw texts of their enumerations, the log lines of a startup
 * sample and the change signals of the recorder. One set of metrics is filled by hand and turned
 * into samples through snapshots, whose line must match both what the metrics log themselves and a
 * literal text. Times go in as seconds and come out as whole milliseconds.
 */
#include "audio/AudioRecordingStartupMetrics.h"
#include "session/RecordingStartupLatencySample.h"
#include "session/TranscriptionLatencyRecorder.h"
#include "session/TranscriptionLatencyStatus.h"
#include "session/TranscriptionOutputTarget.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// The texts are gathered in the order of allCases, so a case that is added, dropped, renamed or
// moved fails the comparison too, not only one that does not read back.
template<typename Table>
void expectRoundTrip(const Table &table, const QStringList &rawValues)
{
    QStringList written;
    for (const auto value : table.allCases()) {
        written.append(table.text(value));
        EXPECT_EQ(table.value(table.text(value)), value);
    }
    EXPECT_EQ(written, rawValues);
    // A text that is no raw value must give nothing; for the status table, which holds "success",
    // this also shows that case matters.
    EXPECT_FALSE(table.value(QStringLiteral("Success")).has_value());
}

TEST(LatencyRecords, OutcomeEnumerationsReadBackFromTheirRawValues)
{
    expectRoundTrip(kTranscriptionOutputTargetTable, {"directInsert", "editorPanel"});
    expectRoundTrip(kTranscriptionLatencyStatusTable, {"success", "failed"});
}

TEST(LatencyRecords, StartupSampleWritesTheSameLineAsTheStartItRecords)
{
    AudioRecordingStartupMetrics metrics(10.0, QStringLiteral("recording"));
    metrics.setPreparation(0.0625);
    metrics.setCacheHit(true);
    metrics.beginAttempt(1);
    metrics.setCaptureStarted(0.0404);
    metrics.markFirstBuffer(0.0614);
    // gate wait, first samples and ready stay unset

    for (const bool succeeded : {true, false}) {
        const auto sample = RecordingStartupLatencySample::fromMetrics(metrics.snapshot(), succeeded, 0.0035,
                                                                       QDateTime::currentDateTimeUtc());
        EXPECT_EQ(sample.startupLine(), metrics.log(succeeded));
        EXPECT_EQ(sample.retryCount, 1);
        EXPECT_EQ(sample.firstBuffer, 0.0614);
        EXPECT_FALSE(sample.captureReady.has_value());
    }
    const auto sample = RecordingStartupLatencySample::fromMetrics(metrics.snapshot(), true, 0.0035, {});
    // 0.0625 s is 62.5 ms and prints as 63, 0.0404 s prints as 40 and 0.0614 s as 61; times never
    // set print as unavailable, not as 0.
    EXPECT_EQ(sample.startupLine(),
              "[StartupLatency] entry=recording succeeded=true cache_hit=true retries=1 preparation_ms=63 "
              "gate_wait_ms=unavailable capture_started_ms=40 first_buffer_ms=61 first_samples_ms=unavailable "
              "capture_ready_ms=unavailable");
}

TEST(LatencyRecords, UiFeedbackLineRoundsHalfAwayFromZero)
{
    // 0.0625 is exact in binary, so 62.5 is a true tie here; rounding half to even would give 62.
    EXPECT_EQ(RecordingStartupLatencySample::uiFeedbackLine(0.0625, 3), "[StartupLatency] ui_feedback_ms=63 queueCount=3");
    EXPECT_EQ(RecordingStartupLatencySample::uiFeedbackLine(0.0124, 0), "[StartupLatency] ui_feedback_ms=12 queueCount=0");
}

TEST(LatencyRecords, RecorderPublishesItsListsAsProperties)
{
    TranscriptionLatencyRecorder recorder;
    // Both spies have to listen before setSamples, or its signal would go uncounted.
    QSignalSpy samplesChanged(&recorder, &TranscriptionLatencyRecorder::samplesChanged);
    QSignalSpy startupChanged(&recorder, &TranscriptionLatencyRecorder::startupSamplesChanged);
    TranscriptionLatencySample sample;
    sample.status = TranscriptionLatencyStatus::failed;
    recorder.setSamples({sample});
    ASSERT_EQ(recorder.samples().size(), 1);
    EXPECT_EQ(recorder.samples().front().id, sample.id);
    EXPECT_EQ(samplesChanged.count(), 1);
    EXPECT_EQ(startupChanged.count(), 0);
    EXPECT_EQ(recorder.property("startupSamples").value<QList<RecordingStartupLatencySample>>().size(), 0);
}

} // namespace
} // namespace talvenor
