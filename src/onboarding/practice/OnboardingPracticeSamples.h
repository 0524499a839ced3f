#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace talvenor {

class PreferenceStore;

// The translation page's default target, written only where the user has none: English for a
// Chinese practice, French for an English one (a target other than the practice language).
void seedDefaultTranslationTarget(PreferenceStore &store, AppLanguage practiceLanguage);

// Whether a practice result shows the glossary page's sample term. Recognition may split the
// invented English word, so white space is ignored there; in Chinese it is not.
bool containsSampleGlossaryTerm(const QString &text, AppLanguage language);

// The terms the glossary practice adds to the glossary.
QString sampleGlossaryTerm(AppLanguage language);

} // namespace talvenor
