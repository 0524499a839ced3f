/*
 * Translates the user's settings and the available models into the commands a dictation may
 * trigger, and answers separately whether a finished action may still take effect. Translate and
 * explain go through the same switch test in both places, so the two answers agree for equal
 * settings.
 */
#include "dictation/processing/VoiceCommandSwitches.h"

#include "session/DictationSettings.h"

namespace talvenor::voiceCommandSwitches {

std::vector<VoiceCommandAction> enabledVoiceCommands(const DictationSettings &settings, bool isLanguageAvailable,
                                                     bool isVisionAvailable, bool isReplyAllowed)
{
    std::vector<VoiceCommandAction> actions;
    if (isLanguageAvailable && isPostprocessActionEnabled(settings, PostprocessAction::translate))
        actions.push_back(VoiceCommandAction::translate);
    if (isLanguageAvailable && isPostprocessActionEnabled(settings, PostprocessAction::explain))
        actions.push_back(VoiceCommandAction::explain);
    // Reply has no `PostprocessAction` case here, so its switches are read directly. With labs
    // off, a language model present and translation on, the list is just translate.
    if (isReplyAllowed && settings.labsEnabled() && settings.labsReplyAssistantEnabled()
        && (isLanguageAvailable || isVisionAvailable))
        actions.push_back(VoiceCommandAction::reply);
    return actions;
}

bool isPostprocessActionEnabled(const DictationSettings &settings, PostprocessAction action)
{
    switch (action) {
    case PostprocessAction::none:
        return true;
    case PostprocessAction::translate:
        return settings.autoTranslateEnabled();
    case PostprocessAction::explain:
        return settings.labsEnabled() && settings.labsAutoExplainEnabled();
    }
    // Reached by a value outside the cases above, which counts as switched off.
    return false;
}

} // namespace talvenor::voiceCommandSwitches
