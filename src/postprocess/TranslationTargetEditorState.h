#pragma once

#include "postprocess/TranslationTargetLanguage.h"

#include <QList>

namespace talvenor {

// The target chosen in a translation-target picker while it is being edited.
struct TranslationTargetEditorState {
    TranslationTargetLanguage target = TranslationTargetLanguage::english;

    // Every language the picker offers by name, in declaration order: all but `custom`.
    static const QList<TranslationTargetLanguage> &presetTargets();

    bool operator==(const TranslationTargetEditorState &) const = default;
};

} // namespace talvenor
