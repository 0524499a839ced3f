#include "onboarding/pages/OnboardingPracticePreview.h"

#include "onboarding/pages/OnboardingPracticePreviewModel.h"
#include "onboarding/practice/OnboardingPracticeTextInput.h"

#include <QVBoxLayout>

namespace talvenor {

OnboardingPracticePreview::OnboardingPracticePreview(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_kind(dependencies.kind)
{
    m_model = new OnboardingPracticePreviewModel(
        {.kind = dependencies.kind, .practice = dependencies.practice, .shared = dependencies.shared,
         .language = dependencies.language},
        this);
    m_input = new OnboardingPracticeTextInput(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_input);
}

OnboardingPracticePreview::~OnboardingPracticePreview() = default;

} // namespace talvenor
