#pragma once

#include "postprocess/TranslationTargetLanguage.h"

#include <QString>

namespace talvenor {

// Where a practice capture or take stands. The practice service moves it; the miniature capsule
// and the pages follow it.
enum class OnboardingPracticePhase { idle, starting, monitoring, recording, processing, ready, failed };

// What the user has done on the current practice page.
struct OnboardingPracticeCompletionState {
    // A take reached recording.
    bool hasUsedHotkey = false;
    // The user ended a recording.
    bool hasFinishedRecording = false;
    // A take landed: its result was published and counted. A take that failed, for whatever
    // reason, leaves this as it was.
    bool hasCompletedTake = false;
    bool operator==(const OnboardingPracticeCompletionState &) const = default;
};

// The translation page's mail scene, written in the language the take translates into.
struct OnboardingPracticeMailScene {
    TranslationTargetLanguage target = TranslationTargetLanguage::english;
    bool operator==(const OnboardingPracticeMailScene &) const = default;
};

// What the user typed into a practice preview's field.
struct OnboardingPracticeInputState {
    QString text;
};

} // namespace talvenor
