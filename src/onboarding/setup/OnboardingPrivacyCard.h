#pragma once

#include "ui/CachedDropShadow.h"

#include <QWidget>

namespace talvenor {

// The three privacy promises beside the permission switches: a white card drawn in the light
// scheme whatever the desktop's scheme is. Its shadow is painted inside its own bounds (its
// margins leave room for it) from an image blurred once, so the drifting backdrop behind it
// costs no new blur.
class OnboardingPrivacyCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;

    explicit OnboardingPrivacyCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CachedDropShadow m_shadow;
};

} // namespace talvenor
