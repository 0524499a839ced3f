#pragma once

#include "postprocess/VoiceCommandAction.h"

#include <vector>

namespace talvenor {

class DictationSettings;

// Which spoken commands the user's switches allow, read afresh at each call.
namespace voiceCommandSwitches {

// The commands a dictation may trigger: translate and explain need a language model, reply
// needs a language or vision model and a dictation written straight into the focused field.
std::vector<VoiceCommandAction> enabledVoiceCommands(const DictationSettings &settings, bool isLanguageAvailable,
                                                     bool isVisionAvailable, bool isReplyAllowed);
// Whether the text a command produced may replace what the dictation wrote (none always may).
bool isPostprocessActionEnabled(const DictationSettings &settings, PostprocessAction action);

} // namespace voiceCommandSwitches
} // namespace talvenor
