#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace talvenor {

// One processed dictation as the history store saves it.
struct RecordingDraft {
    QString originalText;
    std::optional<QString> enhancedText;
    // The capture's 16 kHz mono samples; empty when there is no audio to keep.
    std::vector<float> samples;
    double durationSeconds = 0;
    std::optional<QString> sourceApp;
    std::optional<QString> sttModelName;
    std::optional<QString> llmModelName;
    // Raw value of the context level used.
    std::optional<int> contextLevel;
    std::optional<QString> systemPrompt;
    // Raw value of the processing mode.
    std::optional<QString> processingMode;
};

// The fields a capsule retry rewrites.
struct RecordingRetryFields {
    QString originalText;
    std::optional<QString> enhancedText;
    std::optional<QString> sttModelName;
    std::optional<QString> llmModelName;
    std::optional<int> contextLevel;
    std::optional<QString> systemPrompt;
    std::optional<QString> processingMode;
};

} // namespace talvenor
