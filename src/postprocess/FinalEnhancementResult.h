#pragma once

#include "core/EnumTable.h"

#include <QString>

#include <QtGlobal>

namespace talvenor {

// How the final enhancement of a dictation ended.
enum class FinalEnhancementDisposition {
    changed,   // the delivered text differs from the transcript
    unchanged, // the model gave back the transcript, or nothing usable
    failed,    // the enhancement ended with an error; the transcript is delivered
};

inline constexpr EnumTable<FinalEnhancementDisposition, 3> kFinalEnhancementDispositionTable{{{
    {FinalEnhancementDisposition::changed, "changed"},
    {FinalEnhancementDisposition::unchanged, "unchanged"},
    {FinalEnhancementDisposition::failed, "failed"},
}}};

struct FinalEnhancementResult {
    QString text; // what to deliver: the enhanced text, or the transcript
    FinalEnhancementDisposition disposition = FinalEnhancementDisposition::failed;
    qint64 durationMilliseconds = 0; // start to end of the enhancement, truncated

    friend bool operator==(const FinalEnhancementResult &, const FinalEnhancementResult &) = default;
};

struct FinalEnhancementInvocation {
    FinalEnhancementResult result;
    bool executed = false; // this call ran the enhancement; false for a repeated call

    friend bool operator==(const FinalEnhancementInvocation &, const FinalEnhancementInvocation &) = default;
};

// For a caller whose own flow has to fail when the final enhancement failed; the gate never
// produces it.
enum class FinalEnhancementError { failed };

} // namespace talvenor
