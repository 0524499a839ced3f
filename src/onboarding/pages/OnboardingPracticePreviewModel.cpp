#include "onboarding/pages/OnboardingPracticePreviewModel.h"

namespace talvenor {

OnboardingPracticePreviewModel::OnboardingPracticePreviewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(dependencies)
{
}

} // namespace talvenor
