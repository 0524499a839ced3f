/*
 * Keeps one step card in line with the practice engine and the texts its page hands in. The
 * setters store those texts, the engine's change signal reports the rest, and both paths end in
 * refresh, which has stepState build a whole new card state. Nothing is patched in place, so the
 * card follows from the current engine state and the stored texts alone.
 */
#include "onboarding/pages/OnboardingPracticeInstructions.h"

#include "core/LanguageManager.h"
#include "onboarding/pages/OnboardingPracticePageRules.h"
#include "onboarding/pages/OnboardingPracticeSample.h"
#include "onboarding/practice/OnboardingPracticeService.h"

#include <QVBoxLayout>

namespace talvenor {

OnboardingPracticeStep::State OnboardingPracticeInstructions::stepState(const OnboardingPracticeService &practice,
                                                                        const LanguageManager &language,
                                                                        const QString &speakingTitle,
                                                                        const std::optional<QString> &resultFeedback)
{
    const std::optional<QString> &error = practice.errorMessage();
    // An empty key means no service is missing, and retryTitle then stays empty too.
    const std::optional<QString> setUpKey = practicePages::serviceSetupTitleKey(practice.missingService());
    return {
        .title = speakingTitle,
        // Ticked once a take on this page has landed, not for a take that did not count.
        .isCompleted = practice.completion().hasCompletedTake,
        .isCurrent = false,
        .isDimmed = practice.phase() == OnboardingPracticePhase::ready,
        .feedback = error ? error : resultFeedback,
        .isError = error.has_value(),
        // Without the service the page needs, the button leads to where it is set up.
        .retryTitle = setUpKey ? std::optional(language.localized(*setUpKey)) : std::nullopt,
    };
}

// Members are initialised in the order the header declares them, and the chain relies on it: the
// sample takes the instruction, and the step takes the sample.
OnboardingPracticeInstructions::OnboardingPracticeInstructions(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_practice(dependencies.practice)
    , m_language(dependencies.instruction.language)
    , m_instruction(new OnboardingPracticeRecordingInstruction(dependencies.instruction))
    , m_sample(new OnboardingPracticeSample(m_instruction))
    , m_step(new OnboardingPracticeStep(dependencies.instruction.language, dependencies.instruction.reduceMotion, m_sample,
                                        [practice = &dependencies.practice] {
                                            // Asks the engine again when it runs, so it opens the
                                            // setup of whatever is missing at that moment, and
                                            // does nothing once the service is there.
                                            if (const auto missing = practice->missingService())
                                                practice->openServiceSetup(*missing);
                                        }))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_step);
    connect(&m_practice, &OnboardingPracticeService::changed, this, &OnboardingPracticeInstructions::refresh);
    // The signal reports later changes, so the first state is set here, with an empty title until
    // setTexts is called.
    refresh();
}

void OnboardingPracticeInstructions::setTexts(const QString &speakingTitle, const QString &sample)
{
    m_speakingTitle = speakingTitle;
    m_sample->setSample(sample);
    refresh();
}

void OnboardingPracticeInstructions::setResultFeedback(const std::optional<QString> &resultFeedback)
{
    m_resultFeedback = resultFeedback;
    refresh();
}

void OnboardingPracticeInstructions::refresh()
{
    m_step->setState(stepState(m_practice, m_language, m_speakingTitle, m_resultFeedback));
}

} // namespace talvenor
