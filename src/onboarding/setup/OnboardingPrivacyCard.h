#pragma once

#include <QWidget>

namespace talvenor {

// The three privacy promises beside the permission switches: a white card drawn in the light
// scheme whatever the desktop's scheme is.
class OnboardingPrivacyCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;

    explicit OnboardingPrivacyCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace talvenor
