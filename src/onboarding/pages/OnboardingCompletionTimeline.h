#pragma once

#include "onboarding/practice/OnboardingCompletionPresentation.h"

namespace talvenor {

// Where every part of the completion page stands at one moment of its presentation: a pure
// function of the elapsed milliseconds and the counter. With figures (D = the count-up's
// milliseconds), the achievement block glides into place from D + 250 to D + 800 ms, the three
// tiles fade in from D + 800 ms at 300 ms intervals and the actions from D + 1700 ms; without
// figures the tiles start at once and the actions at 900 ms.
struct OnboardingCompletionTimeline {
    static constexpr double kFadeMilliseconds = 300;
    static constexpr double kBlockDelayMilliseconds = 250;
    static constexpr double kBlockGlideMilliseconds = 550;
    static constexpr int kTileCount = 3;

    explicit OnboardingCompletionTimeline(const OnboardingCompletionPresentation &presentation)
        : m_presentation(presentation)
    {
    }

    bool hasAchievement() const;
    // Opacity of tile 0 (cleanup), 1 (translation) or 2 (glossary).
    double tileOpacity(int tile) const;
    double actionsOpacity() const;
    // 0 while the block sits enlarged at the page's centre, 1 once it is in its place
    // (smoothstep).
    double blockPlacement() const;
    double blockScale() const { return 1 + 0.5 * (1 - blockPlacement()); }
    // The block's vertical shift toward the page's centre: `pageHeight` / 2 − `blockMidY`,
    // shrinking to nothing as the block settles.
    double blockOffset(double pageHeight, double blockMidY) const;
    // The presentation has played to its end and was not stopped: the page may scroll.
    bool hasEnded() const;

    // An ease-out cubic fade of 300 ms starting at `startMilliseconds`.
    static double fade(double elapsedMilliseconds, double startMilliseconds);

private:
    double countMilliseconds() const { return m_presentation.counter.duration * 1000; }

    const OnboardingCompletionPresentation &m_presentation;
};

} // namespace talvenor
