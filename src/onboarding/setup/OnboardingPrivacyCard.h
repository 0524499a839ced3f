#pragma once

#include "onboarding/practice/OnboardingCard.h"

namespace talvenor {

// The three privacy promises beside the permission switches, on a card drawn in the light scheme
// whatever the desktop's scheme is.
class OnboardingPrivacyCard : public OnboardingCard {
    Q_OBJECT
public:
    explicit OnboardingPrivacyCard(QWidget *parent = nullptr);
};

} // namespace talvenor
