#pragma once

#include "core/NumeralNormalizationMode.h"
#include "session/TranscriptionLatencyStatus.h"
#include "session/TranscriptionOutputTarget.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// How long one processed dictation took, step by step. Every duration is in seconds; the
// record is filled once and not changed afterwards.
struct TranscriptionLatencySample {
    QUuid id = QUuid::createUuid();
    QDateTime recordedAt;
    double recordingDuration = 0;
    QString modelID;
    QString route;
    NumeralNormalizationMode numeralMode = NumeralNormalizationMode::twoPassAI;
    TranscriptionOutputTarget target = TranscriptionOutputTarget::directInsert;
    TranscriptionLatencyStatus status = TranscriptionLatencyStatus::success;
    double queueWait = 0;
    std::optional<double> firstChunk; // none when no text arrived
    double transcription = 0;
    double voiceCommand = 0;
    double numeralNormalization = 0;
    double insertion = 0;
    double total = 0;
};

} // namespace talvenor
