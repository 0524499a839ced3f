#pragma once

#include "segmentation/AccelerationTunable.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>

namespace talvenor {

enum class TextDisplayMode;
enum class TextDisplayFrequency;

// The switches and tunables of segmentation and request scheduling. A value: every session,
// segmenter and scheduler registration keeps its own copy.
struct AccelerationConfiguration {
    static constexpr int kSampleRate = 16000;

    int version = 1;
    bool segmentation = true;
    bool crossRecording = true;
    bool parallelPostprocessing = true;
    bool forceSegmentation = false;
    bool preferTail = false;
    // Tunables that differ from their defaults.
    std::map<AccelerationTunable, double> values;

    static AccelerationConfiguration defaultConfiguration() { return {}; }

    // The configured value, else the descriptor's default. A value that is not a finite number
    // (only possible through hand-edited JSON) reads as the default too.
    double value(AccelerationTunable tunable) const;
    // value() truncated toward zero, saturated to the integer range.
    std::int64_t integerValue(AccelerationTunable tunable) const;
    // value() seconds as 16 kHz samples, rounded half away from zero, saturated.
    std::int64_t sampleCount(AccelerationTunable tunable) const;

    // What the text display settings make of this configuration: unchanged after recording;
    // while speaking, segments are cut early and tail requests go first.
    AccelerationConfiguration applyingTextDisplay(TextDisplayMode mode, TextDisplayFrequency frequency) const;

    // {"version", "segmentation", "crossRecording", "parallelPostprocessing", "forceSegmentation",
    //  "preferTail", "values"} in that order. Reading needs all seven keys with their types;
    // unknown names inside "values" are ignored.
    QByteArray toJson() const;
    static std::optional<AccelerationConfiguration> fromJson(const QByteArray &json);

    friend bool operator==(const AccelerationConfiguration &, const AccelerationConfiguration &) = default;
};

// Seconds to a whole count, saturated instead of overflowing; NaN gives 0.
std::int64_t saturatingRound(double value);
std::int64_t saturatingTruncate(double value);

} // namespace talvenor
