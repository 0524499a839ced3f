/*
 * Supplies the fixed measures and colours of the practice scenes and two lookups for the
 * translation scene. Window sizes are chosen by practice kind and colours by light or dark
 * appearance, while the field's height is worked out from where its box and the capsule lie. The
 * language lookups fall back to English instead of failing.
 */
#include "onboarding/pages/OnboardingPracticeScene.h"

#include <algorithm>

namespace talvenor {

double OnboardingPracticeSceneMetrics::fieldHeight(double boxTop, double boxHeight, double capsuleHeight) const
{
    // For the translation window (380 high) the capsule line is 348. A capsule 40 high over a box
    // starting at 200 leaves 348 - 40 - 12 - 200 = 96, which beats a box height of 146; a box
    // starting at 310 would give -14, hence the floor at zero.
    const double untilCapsule = capsuleLine() - capsuleHeight - kCapsuleClearance - boxTop;
    return std::max(0.0, std::min(untilCapsule, boxHeight));
}

OnboardingPracticeSceneMetrics OnboardingPracticeSceneMetrics::forKind(OnboardingPracticeKind kind)
{
    switch (kind) {
    case OnboardingPracticeKind::cleanup:
        return {.windowHeight = 410, .fieldBoxHeight = 118, .titleBarHeight = 34, .titleBarSpacing = 6};
    case OnboardingPracticeKind::translation:
        return {.windowHeight = 380, .fieldBoxHeight = 146, .titleBarHeight = 36, .titleBarSpacing = 8};
    case OnboardingPracticeKind::glossary:
        return {.windowHeight = 420, .fieldBoxHeight = 160, .titleBarHeight = 36, .titleBarSpacing = 8};
    }
    // Reached only by a value outside the cases above; all measures are then zero.
    return {};
}

OnboardingPracticeSceneColors OnboardingPracticeSceneColors::forAppearance(bool dark)
{
    // Both appearances share this yellow and differ only in its opacity.
    QColor notesTitleBar = yellow();
    notesTitleBar.setAlphaF(dark ? 0.65f : 0.8f);
    if (dark) {
        return {.windowBackground = QColor::fromRgbF(0.17f, 0.18f, 0.20f),
                .chrome = QColor::fromRgbF(0.22f, 0.23f, 0.25f),
                .captionGrey = QColor::fromRgbF(0.72f, 0.73f, 0.75f),
                .sceneText = Qt::white,
                .notesPaper = QColor::fromRgbF(0.99f, 0.92f, 0.76f),
                .notesTitleBar = notesTitleBar};
    }
    return {.windowBackground = Qt::white,
            .chrome = QColor::fromRgbF(0.96f, 0.96f, 0.97f),
            .captionGrey = QColor::fromRgbF(0.39f, 0.41f, 0.44f),
            .sceneText = Qt::black,
            .notesPaper = QColor::fromRgbF(1.00f, 0.96f, 0.84f),
            .notesTitleBar = notesTitleBar};
}

namespace onboardingPracticeScene {

TranslationTargetLanguage storedTarget(const QVariant &raw)
{
    // Checked first because toString() would also turn a number into text.
    if (raw.typeId() != QMetaType::QString)
        return TranslationTargetLanguage::english;
    return kTranslationTargetLanguageTable.value(raw.toString()).value_or(TranslationTargetLanguage::english);
}

QString mailSubjectKey(TranslationTargetLanguage target)
{
    switch (target) {
    case TranslationTargetLanguage::french:
        return QStringLiteral("onboarding.practice.gmail_subject.french");
    case TranslationTargetLanguage::german:
        return QStringLiteral("onboarding.practice.gmail_subject.german");
    // A target without a case of its own gets the English subject.
    default:
        return QStringLiteral("onboarding.practice.gmail_subject.english");
    }
}

} // namespace onboardingPracticeScene

} // namespace talvenor
