#pragma once

#include <QString>

namespace talvenor::onboardingSceneResources {

// The resource path of a scene's avatar image ("OnboardingAvatarYou", "OnboardingAvatarAlex").
QString avatarPath(const QString &name);
// Makes the completion page's tile symbols known to the bundled symbol images.
void registerSymbols();

} // namespace talvenor::onboardingSceneResources
