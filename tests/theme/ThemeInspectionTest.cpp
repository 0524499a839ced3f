/*
 * Pins down how the theme inspector turns a list of tokens into an editor object and a priority,
 * which points a region reacts to, and what outline the action border ring paints. The token lists
 * run through one parameterised test. The region and ring tests probe points just inside and just
 * outside each limit, so a changed constant or a flipped sign shows up as a failed point.
 */
#include "theme/ThemeActionBorderRing.h"
#include "theme/ThemeInspection.h"

#include <gtest/gtest.h>

#include <memory>

using namespace talvenor;
using T = ThemeInspectorTokenTarget;
using O = ThemeEditorObject;

namespace {

// One row of the table: a token list with the object and priority it must give. The list is
// ordered, and some rows differ only in that order.
struct TargetsCase {
    const char *name;
    ThemeInspectorTokenTargets targets;
    // Empty when the list selects no object; the priority is still defined then, as the "empty"
    // row with 100 shows.
    std::optional<ThemeEditorObject> object;
    int priority;
};

class ThemeInspectionTargets : public ::testing::TestWithParam<TargetsCase> {};

TEST_P(ThemeInspectionTargets, SelectTheirObjectWithTheirPriority)
{
    const TargetsCase &row = GetParam();
    EXPECT_EQ(themeEditorObject::forTargets(row.targets), row.object);
    EXPECT_EQ(themeInspectionPriority(row.targets), row.priority);
}

// Rows that look alike mark where the rules change. The capsule border list gives 350 with enabled
// before width but 300 with the two swapped, so the whole sequence counts. Background then content
// is the queue badge, while content then background is the capsule text, both at 300. Adding
// fontFamily lifts capsuleContent from the indicator at 250 to the text at 400, yet fontFamily
// alone or in first place gives 400 with no object.
INSTANTIATE_TEST_SUITE_P(
    Lists, ThemeInspectionTargets,
    ::testing::Values(
        TargetsCase{"empty", {}, std::nullopt, 100},
        TargetsCase{"capsuleText", {T::capsuleContent, T::fontFamily, T::capsuleFontSize, T::capsuleFontBold},
                    O::capsuleText, 400},
        TargetsCase{"resultText", {T::resultContent, T::fontFamily, T::resultBodyFontSize, T::resultBodyFontBold},
                    O::resultText, 400},
        TargetsCase{"buttonRingAndLabels",
                    {T::actionBorderEnabled, T::actionBorderWidth, T::fontFamily, T::resultActionFontSize,
                     T::resultActionFontBold},
                    O::primaryButton, 400},
        TargetsCase{"capsuleBorder", {T::capsuleBorder, T::capsuleBorderEnabled, T::capsuleBorderWidth}, O::capsule,
                    350},
        TargetsCase{"capsuleBorderOtherOrder", {T::capsuleBorder, T::capsuleBorderWidth, T::capsuleBorderEnabled},
                    O::capsule, 300},
        TargetsCase{"resultBorder", {T::resultBorder, T::resultBorderEnabled, T::resultBorderWidth}, O::result, 350},
        TargetsCase{"primaryButton", {T::primaryBackground, T::primaryContent, T::primaryBorder}, O::primaryButton,
                    300},
        TargetsCase{"secondaryButton", {T::secondaryBackground, T::secondaryContent, T::secondaryBorder},
                    O::secondaryButton, 300},
        TargetsCase{"queueBadge", {T::capsuleBackground, T::capsuleContent}, O::queueIndicator, 300},
        TargetsCase{"queueBadgeReversed", {T::capsuleContent, T::capsuleBackground}, O::capsuleText, 300},
        TargetsCase{"capsuleIndicator", {T::capsuleContent}, O::capsuleIndicator, 250},
        TargetsCase{"capsuleContentWithFont", {T::capsuleContent, T::fontFamily}, O::capsuleText, 400},
        TargetsCase{"resultIndicator", {T::resultContent}, O::resultIndicator, 250},
        TargetsCase{"fontFamilyAlone", {T::fontFamily}, std::nullopt, 400},
        TargetsCase{"fontFamilyFirst", {T::fontFamily, T::capsuleFontSize}, std::nullopt, 400},
        TargetsCase{"primaryBackgroundAlone", {T::primaryBackground}, O::primaryButton, 100},
        TargetsCase{"capsuleForeground", {T::capsuleForeground}, O::capsuleForegroundImage, 600},
        TargetsCase{"resultForeground", {T::resultForeground}, O::resultForegroundImage, 600},
        TargetsCase{"resultBackground", {T::resultBackground}, O::result, 80},
        TargetsCase{"capsuleBackgroundImage", {T::capsuleBackgroundImage}, O::capsuleBackgroundImage, 150},
        TargetsCase{"resultBackgroundImage", {T::resultBackgroundImage}, O::resultBackgroundImage, 150},
        TargetsCase{"waveform", {T::waveformColor}, O::waveform, 90},
        TargetsCase{"dangerBackground", {T::dangerBackground}, O::cancelBackground, 90},
        TargetsCase{"dangerContent", {T::dangerContent}, O::cancelText, 250},
        TargetsCase{"progress", {T::progressColor}, O::progress, 250},
        TargetsCase{"success", {T::success}, O::success, 250},
        TargetsCase{"warning", {T::warning}, O::warning, 250},
        TargetsCase{"actionBorderWidthAlone", {T::actionBorderWidth}, O::primaryButton, 200},
        TargetsCase{"resultBorderWidthAlone", {T::resultBorderWidth}, O::result, 200}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThemeInspectionVocabulary, StoredTextsAndLabelKeys)
{
    EXPECT_EQ(kThemeCapsulePreviewStateTable.text(ThemeCapsulePreviewState::microphoneQueue), "Microphone + Queue");
    EXPECT_EQ(kThemeCapsulePreviewStateTable.value(QStringLiteral("Recording + Queue")),
              ThemeCapsulePreviewState::recordingQueue);
    // Lookup goes by the stored text, so the enumerator's own spelling finds nothing in this
    // table.
    EXPECT_FALSE(kThemeCapsulePreviewStateTable.value(QStringLiteral("microphoneQueue")));
    EXPECT_EQ(themeEditorObject::labelKey(O::resultForegroundImage), "theme.editor.object.resultForegroundImage");
    // In the token table, by contrast, the stored text is spelled like the enumerator.
    EXPECT_EQ(kThemeInspectorTokenTargetTable.value(QStringLiteral("resultActionFontBold")), T::resultActionFontBold);
}

// A border region on a 160 x 40 frame at the origin. With a radius of 20, half the height, the
// ends become half circles.
ThemeInspectionRegion borderRegion(double cornerRadius, double borderWidth)
{
    return {QUuid::createUuid(), {T::capsuleBorder}, QRectF(0, 0, 160, 40),
            ThemeInspectionBorderHit{cornerRadius, borderWidth}, std::nullopt, std::nullopt};
}

TEST(ThemeInspectionRegion, ABorderRegionReactsOnlyAlongItsBand)
{
    // At the corner the arc's centre is (20, 20), so (0.5, 0.5) lies 19.5 x 1.414 = 27.6 away,
    // beyond the outer radius of 20 + 2 + 3 = 25. A test against a plain rectangular band would
    // wrongly accept that point.
    const ThemeInspectionRegion region = borderRegion(20, 2);
    // The band runs from 3 points inside the edge to borderWidth + 3 outside it.
    EXPECT_TRUE(region.contains({80, -2}));
    EXPECT_TRUE(region.contains({80, 2.9}));
    EXPECT_TRUE(region.contains({80, -4.9}));
    EXPECT_FALSE(region.contains({80, 3.1}));
    EXPECT_FALSE(region.contains({80, -5.1}));
    // The middle of the frame stays free, so the border does not take hits meant for what lies
    // inside it.
    EXPECT_FALSE(region.contains({80, 20}));
    // The rounded corner: the frame's corner point lies outside the rounded outline's band.
    EXPECT_FALSE(region.contains({0.5, 0.5}));
}

TEST(ThemeInspectionRegion, AZeroWidthBorderStillHasASixPointBand)
{
    // The 3 points on either side do not depend on the width, so a border of width 0 can still be
    // picked: 3 inside plus 0 + 3 outside.
    const ThemeInspectionRegion region = borderRegion(0, 0);
    EXPECT_TRUE(region.contains({80, 2.9}));
    EXPECT_TRUE(region.contains({80, -2.9}));
    EXPECT_FALSE(region.contains({80, 3.1}));
    EXPECT_FALSE(region.contains({80, -3.1}));
}

TEST(ThemeInspectionRegion, AHitFrameAndAnEmptyFrameKeepThePointOut)
{
    ThemeInspectionRegion region{QUuid::createUuid(), {T::success}, QRectF(10, 10, 50, 20),
                                 ThemeInspectionRectangleHit{}, std::nullopt, std::nullopt};
    EXPECT_TRUE(region.contains({30, 20}));
    EXPECT_FALSE(region.contains({70, 20}));
    // Once set, the hit frame decides in place of the frame: x now has to fall in 40 to 60, which
    // drops (30, 20) and keeps (50, 20).
    region.hitFrame = QRectF(40, 10, 20, 20);
    EXPECT_FALSE(region.contains({30, 20}));
    EXPECT_TRUE(region.contains({50, 20}));
    // A frame without width rejects the point even though the hit frame still covers it, so both
    // rectangles matter.
    region.frame = QRectF(10, 10, 0, 20);
    EXPECT_FALSE(region.contains({50, 20}));
}

TEST(ThemeActionBorderRing, PaintsOnlyTheBandAroundTheButton)
{
    const QRectF button(0, 0, 100, 28);
    // The first number reaches outward and the second inward: the band runs from 1.5 outside the
    // button to 0.5 inside, and the bounds grow to 100 + 2 x 1.5 = 103 by 28 + 2 x 1.5 = 31.
    const QPainterPath ring = ThemeActionBorderRing{1.5, 0.5}.path(button);
    EXPECT_EQ(ring.boundingRect(), QRectF(-1.5, -1.5, 103, 31));
    // The ring is an outer and an inner outline in one path; odd-even filling is what leaves the
    // button's middle unpainted.
    EXPECT_EQ(ring.fillRule(), Qt::OddEvenFill);
    EXPECT_FALSE(ring.contains(QPointF(50, 14)));
    EXPECT_TRUE(ring.contains(QPointF(50, 0)));
    EXPECT_TRUE(ring.contains(QPointF(50, -1.4)));
    EXPECT_FALSE(ring.contains(QPointF(50, -1.6)));
    EXPECT_FALSE(ring.contains(QPointF(50, 0.6)));
    // Both ends are round about one centre (14, 14), radii 15.5 and 13.5: a point between them
    // on the diagonal is painted, the corner of the bounding box is not.
    EXPECT_TRUE(ring.contains(QPointF(3.75, 3.75)));
    // The point (3.75, 3.75) is 10.25 x 1.414 = 14.5 from the centre, between the radii; (-1, -1)
    // is 21.2 away, past 15.5.
    EXPECT_FALSE(ring.contains(QPointF(-1, -1)));

    // With nothing reaching outward there is no ring at all, even when the inward part is 4.
    EXPECT_TRUE((ThemeActionBorderRing{0, 4}.path(button).isEmpty()));
    // A width that is not a number gives an empty path, so no NaN coordinates reach the painter.
    EXPECT_TRUE((ThemeActionBorderRing{std::nan(""), 0.5}.path(button).isEmpty()));
}

} // namespace
