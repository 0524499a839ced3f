#pragma once

#include "postprocess/TranslationTargetLanguage.h"
#include "prompts/OnboardingPracticeKind.h"

#include <QColor>
#include <QString>
#include <QVariant>

namespace talvenor {

// The measures of one practice scene's window, in points.
struct OnboardingPracticeSceneMetrics {
    static constexpr int kWindowWidth = 422;
    // The capsule's bottom edge sits this far above the window's bottom edge.
    static constexpr int kCapsuleLift = 32;
    // The field stops this far above the capsule's top edge.
    static constexpr int kCapsuleClearance = 12;

    int windowHeight = 0;
    int fieldBoxHeight = 0;
    int titleBarHeight = 0;
    int titleBarSpacing = 0;

    // The y coordinate, in the window, of the capsule's bottom edge.
    int capsuleLine() const { return windowHeight - kCapsuleLift; }
    // The height of the field inside a box whose top lies at `boxTop` in the window: it ends
    // kCapsuleClearance above a capsule `capsuleHeight` high, or with its box, whichever comes
    // first, and is never negative.
    double fieldHeight(double boxTop, double boxHeight, double capsuleHeight) const;

    static OnboardingPracticeSceneMetrics forKind(OnboardingPracticeKind kind);
};

// The scene colours of one appearance. The notes paper stays light in both.
struct OnboardingPracticeSceneColors {
    QColor windowBackground;
    QColor chrome; // title bars, the grey bubble, the chat field's fill, avatar backing
    QColor captionGrey;
    QColor sceneText; // chat and mail texts
    QColor notesPaper;
    QColor notesTitleBar;

    static OnboardingPracticeSceneColors forAppearance(bool dark);

    static QColor blue() { return QColor::fromRgbF(0.04f, 0.52f, 0.98f); }
    static QColor red() { return QColor::fromRgbF(0.82f, 0.19f, 0.17f); }
    static QColor yellow() { return QColor::fromRgbF(0.96f, 0.72f, 0.16f); }
};

namespace onboardingPracticeScene {

// The stored translation target; anything that is not a known raw value counts as English.
TranslationTargetLanguage storedTarget(const QVariant &raw);
// The mail composer's subject line key for the language being practised.
QString mailSubjectKey(TranslationTargetLanguage target);

} // namespace onboardingPracticeScene

} // namespace talvenor
