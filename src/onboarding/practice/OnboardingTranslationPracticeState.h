#pragma once

#include "postprocess/VoiceCommandSettings.h"

#include <QString>
#include <QUuid>

#include <array>

namespace talvenor {

// The translation page's progress: one take into the stored default target, then one that names
// its target explicitly, in that order.
struct OnboardingTranslationPracticeState {
    enum class Stage { defaultTarget = 2, explicitTarget = 3 };
    static constexpr std::array<Stage, 2> kAllStages{Stage::defaultTarget, Stage::explicitTarget};

    // What a translation take records when it starts, so that its result can be matched to it.
    struct Capture {
        Stage stage = Stage::defaultTarget; // the stage due when the take started
        QUuid generation;                  // the practice service's take generation then
        VoiceCommandSettings settings;     // the voice-command settings in force then

        // Whether a transcript of this take names the explicit target (German), ignoring case;
        // always true for the default-target stage.
        bool mentionsExplicitTarget(const QString &text) const;
    };

    bool completedDefaultTarget = false;
    bool completedExplicitTarget = false;

    bool operator==(const OnboardingTranslationPracticeState &) const = default;

    Stage dueStage() const { return completedDefaultTarget ? Stage::explicitTarget : Stage::defaultTarget; }

    // Accepts a finished take's result when the take is the current one, was started for the stage
    // due now and produced some text; then that stage counts as done. False changes nothing.
    bool recordResult(const Capture &capture, const QUuid &currentGeneration, const QString &text);
};

} // namespace talvenor
