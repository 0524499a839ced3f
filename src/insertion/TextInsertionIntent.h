#pragma once

#include <QString>

namespace talvenor {

// Why a text is written.
enum class TextInsertionIntent {
    automatic,      // by the recording pipeline on its own: live pieces and final texts
    returnAndWrite, // at the user's request, after the target was brought back to the front
};

inline QString textInsertionIntentName(TextInsertionIntent intent)
{
    return intent == TextInsertionIntent::automatic ? QStringLiteral("automatic") : QStringLiteral("returnAndWrite");
}

} // namespace talvenor
