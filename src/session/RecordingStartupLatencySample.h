#pragma once

#include "audio/AudioRecordingStartupMetrics.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One microphone start in structured form: the fields of its "[StartupLatency] entry=" line plus
// the time until the capsule showed the recording. Durations are seconds since the hotkey went
// down, as the startup metrics measure them; the line writes them as milliseconds.
struct RecordingStartupLatencySample {
    QUuid id = QUuid::createUuid();
    QDateTime recordedAt;
    bool cacheHit = false;
    bool succeeded = false;
    double uiFeedback = 0;
    std::optional<double> captureStarted;
    std::optional<double> firstBuffer;
    std::optional<double> captureReady;
    // Filled in as the start goes on.
    QString entryPoint;
    std::optional<double> preparation;
    std::optional<double> gateWait;
    std::optional<double> firstSamples;
    int retryCount = 0;

    static RecordingStartupLatencySample fromMetrics(const AudioRecordingStartupMetrics::Snapshot &metrics,
                                                     bool succeeded, double uiFeedback, QDateTime recordedAt);

    // The "[StartupLatency] entry=" line of this start, as the debug log has it.
    QString startupLine() const;
    // The "[StartupLatency] ui_feedback_ms=" line written when the capsule shows the recording.
    static QString uiFeedbackLine(double uiFeedbackSeconds, int queueCount);
};

} // namespace talvenor
