#pragma once

#include "history/TranscriptionResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// One row of the dictation history: what was heard, what the language model made of it, and
// what the user changed afterwards, with the audio file and the later recognitions.
struct Recording {
    QUuid id;
    QDateTime createdAt;
    // The first 50 characters of the display text.
    std::optional<QString> title;
    double durationSeconds = 0;
    // The bundle identifier, or the name, of the application that had the focus.
    std::optional<QString> sourceApp;
    std::optional<QString> originalText;
    std::optional<QString> enhancedText;
    std::optional<QString> userEditedText;
    // Absolute path of the row's WAV file; absent when no audio was stored.
    std::optional<QString> audioFilePath;
    std::optional<QString> sttModelName;
    std::optional<QString> llmModelName;
    // Raw value of the context level; 0 when unknown.
    int contextLevelUsed = 0;
    std::optional<QString> systemPromptUsed;
    // Raw value of the processing mode; absent when unknown.
    std::optional<QString> processingMode;
    bool isRecoveredByRerecognition = false;
    // Unordered, as stored.
    QList<TranscriptionResult> transcriptionResults;

    // The text a user means when they copy the row: their own edit first, then the rewrite,
    // then the transcript; empty when there is none.
    QString preferredText() const;
    // A take whose processing never finished (the program ended first): it has its audio but no
    // text of any kind, nor the mode that would have made one.
    bool isUnfinished() const;
    // The later recognitions, oldest first; a result without a time counts as the oldest.
    QList<TranscriptionResult> sortedTranscriptionResults() const;

    bool operator==(const Recording &) const = default;
};

} // namespace talvenor
