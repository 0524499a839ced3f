#pragma once

#include "core/TakeAudio.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace talvenor {

// One processed dictation as the history store saves it.
struct RecordingDraft {
    // The queued take's id, under which its audio may be kept already (see UnfinishedTake);
    // none: a new id.
    std::optional<QUuid> takeID;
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

// A take whose processing begins, as the history keeps it until its outcome.
struct UnfinishedTake {
    QUuid id;
    TakeAudio audio; // shared with the take, so keeping it costs the caller no copy
    double durationSeconds = 0;
    std::optional<QString> sourceApp;
};

// Where a dictation the store did not take is held.
enum class HeldTakeKeeping {
    onDisk,   // its text and audio are written beside the store
    inMemory, // its text or audio is only in the program's memory: quitting would lose it
};

// Why a dictation the store did not take waits.
enum class HeldTakeCause {
    noRoom,      // the disk of the recordings is full
    notWritable, // the recordings folder refuses it (read-only, not a folder, no right to write)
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
