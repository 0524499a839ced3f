#include "onboarding/pages/OnboardingSceneResources.h"

// At file scope: the resource initialiser's name must not carry a namespace.
static void initOnboardingSceneResources()
{
    Q_INIT_RESOURCE(onboarding_scenes);
}

namespace talvenor::onboardingSceneResources {

void registerSymbols()
{
    static const bool isRegistered = [] {
        initOnboardingSceneResources();
        return true;
    }();
    Q_UNUSED(isRegistered);
}

QString avatarPath(const QString &name)
{
    registerSymbols();
    return QStringLiteral(":/onboarding-scenes/") + name + QStringLiteral(".svg");
}

} // namespace talvenor::onboardingSceneResources
