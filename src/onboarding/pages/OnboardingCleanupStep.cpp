#include "onboarding/pages/OnboardingCleanupStep.h"

#include "core/LanguageManager.h"
#include "onboarding/pages/OnboardingPracticeInstructions.h"
#include "onboarding/pages/OnboardingPracticePageRules.h"
#include "onboarding/practice/OnboardingPracticeService.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talvenor {

OnboardingCleanupStep::OnboardingCleanupStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_practice(dependencies.practice)
    , m_language(dependencies.instruction.language)
    , m_selection(dependencies.practice, OnboardingPracticeKind::cleanup)
    , m_instructions(new OnboardingPracticeInstructions({.practice = dependencies.practice,
                                                         .instruction = dependencies.instruction}))
{
    setObjectName(QStringLiteral("onboarding-cleanup-step"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_instructions);
    column->addStretch(1);
    if (dependencies.makePreview)
        m_preview = dependencies.makePreview(OnboardingPracticeKind::cleanup);

    connect(&m_practice, &OnboardingPracticeService::changed, this, &OnboardingCleanupStep::refresh);
    connect(&m_language, &LanguageManager::languageChanged, this, &OnboardingCleanupStep::retranslate);
    retranslate();
    m_lastCanContinue = canContinue();
}

OnboardingCleanupStep::~OnboardingCleanupStep()
{
    m_selection.pageDisappeared();
}

bool OnboardingCleanupStep::canContinue() const
{
    return practicePages::cleanupCanContinue(m_practice.phase());
}

void OnboardingCleanupStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_selection.pageAppeared();
}

void OnboardingCleanupStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its pages spontaneously; the page is still the one on show.
    if (!event->spontaneous())
        m_selection.pageDisappeared();
}

void OnboardingCleanupStep::retranslate()
{
    m_instructions->setTexts(m_language.localized(QStringLiteral("onboarding.cleanup.read_title")),
                             m_language.localized(QStringLiteral("onboarding.cleanup.sample")));
}

void OnboardingCleanupStep::refresh()
{
    const bool allowed = canContinue();
    if (std::exchange(m_lastCanContinue, allowed) != allowed)
        Q_EMIT canContinueChanged(allowed);
}

} // namespace talvenor
