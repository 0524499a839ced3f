/*
 * Defines the logging category named "talvenor.onboarding" for the onboarding code.
 */
#include "onboarding/practice/OnboardingLogging.h"

namespace talvenor {

Q_LOGGING_CATEGORY(lcOnboarding, "talvenor.onboarding")

} // namespace talvenor
