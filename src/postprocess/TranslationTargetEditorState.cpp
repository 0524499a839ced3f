/*
 * Builds the picker's list of named languages from the stored-value table.
 */
#include "postprocess/TranslationTargetEditorState.h"

namespace talvenor {

const QList<TranslationTargetLanguage> &TranslationTargetEditorState::presetTargets()
{
    // Filled on the first call and then shared, so the returned reference stays valid between
    // calls.
    static const QList<TranslationTargetLanguage> targets = [] {
        QList<TranslationTargetLanguage> presets;
        for (TranslationTargetLanguage language : kTranslationTargetLanguageTable.allCases()) {
            if (kTranslationTargetLanguageTable.text(language) != QLatin1String("custom"))
                presets.append(language);
        }
        return presets;
    }();
    return targets;
}

} // namespace talvenor
