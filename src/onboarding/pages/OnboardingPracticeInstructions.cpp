#include "onboarding/pages/OnboardingPracticeInstructions.h"

#include "core/LanguageManager.h"
#include "onboarding/pages/OnboardingPracticeSample.h"
#include "onboarding/practice/OnboardingPracticeService.h"

#include <QVBoxLayout>

namespace talvenor {

OnboardingPracticeStep::State OnboardingPracticeInstructions::stepState(const OnboardingPracticeService &practice,
                                                                        const QString &speakingTitle,
                                                                        const std::optional<QString> &resultFeedback)
{
    const std::optional<QString> &error = practice.errorMessage();
    return {
        .title = speakingTitle,
        .isCompleted = practice.completion().hasFinishedRecording,
        .isCurrent = false,
        .isDimmed = practice.phase() == OnboardingPracticePhase::ready,
        .feedback = error ? error : resultFeedback,
        .isError = error.has_value(),
        // Without a speech service the link leads to where one is set up.
        .retryTitle = practice.needsSpeechSetup()
            ? std::optional<QString>(localizedString(QStringLiteral("onboarding.practice.set_up_speech")))
            : std::nullopt,
    };
}

OnboardingPracticeInstructions::OnboardingPracticeInstructions(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_practice(dependencies.practice)
    , m_instruction(new OnboardingPracticeRecordingInstruction(dependencies.instruction))
    , m_sample(new OnboardingPracticeSample(m_instruction))
    , m_step(new OnboardingPracticeStep(dependencies.instruction.language, dependencies.instruction.reduceMotion, m_sample,
                                        [practice = &dependencies.practice] { practice->openSpeechSetup(); }))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_step);
    connect(&m_practice, &OnboardingPracticeService::changed, this, &OnboardingPracticeInstructions::refresh);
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
    m_step->setState(stepState(m_practice, m_speakingTitle, m_resultFeedback));
}

} // namespace talvenor
