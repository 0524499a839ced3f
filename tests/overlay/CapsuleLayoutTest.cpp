/*
 * Checks how CapsuleGeometry sizes a capsule and places it and its badge for an overlay mode and a
 * theme, and whether hint and failure texts fit the width it chooses. A table test builds a theme
 * record from its row, passes it through compute and compares two sizes and two centres. The later
 * tests start from a text: they take the computed width, subtract insets and side spaces to get
 * the room left for words, and measure the text in the theme's font. Cases share no changing
 * state, as the builder functions return a fresh theme or record.
 */
#include "CapsuleThemes.h"

#include "overlay/CapsuleLayout.h"
#include "overlay/CapsuleText.h"
#include "overlay/LoadingHintView.h"
#include "overlay/TranscriptionFailedView.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <functional>

#include <ostream>

namespace talvenor {
namespace {

// Starts from the shipped theme to get real fonts and insets, then sets the size and turns the
// border off. That leaves nothing around a plain capsule: 160 by 28 while transcribing has an
// outer size of 160 by 28.
ThemeDefinition plainTheme(double width, double height)
{
    ThemeDefinition theme = testing::shippedDefaultCapsuleTheme().definition;
    theme.capsuleSize = {width, height};
    theme.capsule.borderEnabled = false;
    return theme;
}

// One table row: a theme, a mode and the reservation flag go in, the rest is the expected result.
// Rows fill the fields by position, so reordering these declarations changes what the rows mean.
struct LayoutCase {
    const char *name;
    // Made when the case runs: listing the cases reads no files.
    std::function<ThemeRecord()> record;
    OverlayMode mode;
    // True widens the capsule by 28, from 200 to 228 in the shipped theme, except for a hint,
    // where the rows expect no change.
    bool reserves;
    QSizeF capsule;
    // Adds the border, an image that sticks out and, while recording, 80 points of width: 200 + 80
    // + 2 x 1 = 282 in the first row.
    QSizeF outer;
    // Measured within the outer size. It is off the middle when an image sticks out to one side:
    // 126 in an outer width of 240.
    QPointF capsuleCenter;
    // Lies 23 to the left of the capsule's left edge in every row, so it is negative where the
    // mode leaves no room there: 101 - 100 - 23 = -22.
    QPointF badgeCenter;
};

// GoogleTest prints a failing parameter through this operator instead of dumping its bytes. It has
// to stay in the struct's namespace to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const LayoutCase &c)
{
    return out << c.name;
}

ThemeRecord recordOf(ThemeDefinition theme)
{
    ThemeRecord record;
    record.definition = std::move(theme);
    return record;
}

// The width goes in unchecked, so a negative one reaches the geometry with the border switched on.
// At 3 the outer size grows from 160 by 40 to 166 by 46; at -2 it stays 160 by 40.
ThemeRecord borderedOnly(double borderWidth)
{
    ThemeDefinition theme = plainTheme(160, 40);
    theme.capsule.borderEnabled = true;
    theme.capsule.borderWidth = borderWidth;
    return recordOf(theme);
}

// With the border off, the image alone could enlarge the outer size. Both rows that use this
// expect 200 by 40: a clipped image does not reach past the capsule, and one without data counts
// for nothing even when unclipped.
ThemeRecord withImage(bool clipsToShape, bool hasData)
{
    ThemeRecord record = testing::borderedOverflowCapsuleTheme();
    record.definition.capsule.borderEnabled = false;
    record.definition.capsule.background.clipsToShape = clipsToShape;
    if (!hasData)
        record.assets.clear();
    return record;
}

class CapsuleGeometryTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CapsuleGeometryTable, OuterSizeCapsuleAndBadgeCentres)
{
    const LayoutCase &c = GetParam();
    const ThemeRecord record = c.record();
    const CapsuleGeometry layout =
        CapsuleGeometry::compute(c.mode, record.definition, c.reserves, {record.definition.capsule, record.assets});
    EXPECT_EQ(layout.capsuleRect().size(), c.capsule);
    EXPECT_EQ(layout.outerSize(), c.outer);
    EXPECT_EQ(layout.capsuleCenter(), c.capsuleCenter);
    EXPECT_EQ(layout.badgeCenter(), c.badgeCenter);
}

const OverlayMode kRecording = OverlayMode::recording();
const OverlayMode kTranscribing = OverlayMode::transcribing();
const OverlayMode kHint = OverlayMode::loadingHint(QStringLiteral("hint"));

// In overflowTranscribing the image spans 0 to 240 with its middle at 120, which puts the
// capsule's centre at 126; recording adds 40 on the left and gives 166. In lowRecording the outer
// height grows to 34, yet the centre stays at 14, half of the capsule's own 28.
INSTANTIATE_TEST_SUITE_P(
    Capsules, CapsuleGeometryTable,
    ::testing::Values(
        // The shipped theme: 200 by 36 with a one-point border.
        LayoutCase{"defaultRecording", &testing::shippedDefaultCapsuleTheme, kRecording, false, {200, 36}, {282, 38},
                   {141, 19}, {18, 19}},
        LayoutCase{"defaultRecordingReserved", &testing::shippedDefaultCapsuleTheme, kRecording, true, {228, 36},
                   {310, 38}, {155, 19}, {18, 19}},
        LayoutCase{"defaultTranscribing", &testing::shippedDefaultCapsuleTheme, kTranscribing, false, {200, 36},
                   {202, 38}, {101, 19}, {-22, 19}},
        LayoutCase{"defaultHintIgnoresReservation", &testing::shippedDefaultCapsuleTheme, kHint, true, {200, 36},
                   {202, 38}, {101, 19}, {-22, 19}},
        // An image 240 by 56, 6 points left of centre, unclipped, with a 3-point border.
        LayoutCase{"overflowRecording", &testing::borderedOverflowCapsuleTheme, kRecording, false, {200, 40},
                   {320, 56}, {166, 28}, {43, 28}},
        LayoutCase{"overflowTranscribing", &testing::borderedOverflowCapsuleTheme, kTranscribing, false, {200, 40},
                   {240, 56}, {126, 28}, {3, 28}},
        // A hint's capsule is at least 200 wide; the image is measured on the capsule it gets.
        LayoutCase{"overflowHintOnWiderCapsule",
                   [] {
                       // At 240 the capsule outgrows the image on the right: the image starts at
                       // 0, the capsule spans 6 to 246 and its 3-point border ends at 249, the
                       // expected outer width.
                       ThemeRecord record = testing::borderedOverflowCapsuleTheme();
                       record.definition.capsuleSize = {240, 40};
                       return record;
                   },
                   kHint, false, {240, 40}, {249, 56}, {126, 28}, {-17, 28}},
        LayoutCase{"narrowHint", [] { return recordOf(plainTheme(120, 30)); }, kHint, true, {200, 30}, {200, 30}, {100, 15},
                   {-23, 15}},
        LayoutCase{"wideHint", [] { return recordOf(plainTheme(240, 30)); }, kHint, false, {240, 30}, {240, 30}, {120, 15},
                   {-23, 15}},
        LayoutCase{"reservedRecording160by40", [] { return recordOf(plainTheme(160, 40)); }, kRecording, true, {188, 40},
                   {268, 40}, {134, 20}, {17, 20}},
        // A recording capsule's content is never lower than 34; other modes have no minimum.
        LayoutCase{"lowRecording", [] { return recordOf(plainTheme(160, 28)); }, kRecording, false, {160, 28}, {240, 34},
                   {120, 14}, {17, 14}},
        LayoutCase{"lowTranscribing", [] { return recordOf(plainTheme(160, 28)); }, kTranscribing, false, {160, 28}, {160, 28},
                   {80, 14}, {-23, 14}},
        LayoutCase{"border3", [] { return borderedOnly(3); }, kTranscribing, false, {160, 40}, {166, 46}, {83, 23}, {-20, 23}},
        LayoutCase{"negativeBorder", [] { return borderedOnly(-2); }, kTranscribing, false, {160, 40}, {160, 40}, {80, 20},
                   {-23, 20}},
        LayoutCase{"clippedImage", [] { return withImage(true, true); }, kTranscribing, false, {200, 40}, {200, 40}, {100, 20},
                   {-23, 20}},
        LayoutCase{"imageWithoutData", [] { return withImage(false, false); }, kTranscribing, false, {200, 40}, {200, 40},
                   {100, 20}, {-23, 20}}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// Covers three ranges: a notice that needs more than 200 gets the width it needs, one four times
// as long stops at kMaximumHintWidth, and an empty one falls back to 200.
TEST(CapsuleGeometry, AHintWidensToSayAllOfALongNoticeUpToALimit)
{
    const ThemeDefinition theme = testing::shippedDefaultCapsuleTheme().definition;
    const QString notice = QStringLiteral("AI enhancement failed; the plain transcript was used");
    const double width = CapsuleGeometry::capsuleWidthFor(OverlayMode::loadingHint(notice), theme, false);
    EXPECT_GT(width, 200);
    EXPECT_LT(width, CapsuleGeometry::kMaximumHintWidth);
    // What the words get is the width less both insets and 16 more. If capsuleWidthFor left one of
    // these out, the room would be too small and fit would not return the whole notice.
    const double room = width - theme.capsule.contentInsets.leading - theme.capsule.contentInsets.trailing - 16;
    EXPECT_EQ(capsuleText::fit(notice, capsuleText::font(theme, std::nullopt), room, 1.0).text, notice)
        << "the whole notice fits on its line";

    EXPECT_EQ(CapsuleGeometry::capsuleWidthFor(OverlayMode::loadingHint(notice.repeated(4)), theme, false),
              CapsuleGeometry::kMaximumHintWidth);
    // The reservation is passed as true to show that it adds nothing to a hint: 200, not 228.
    EXPECT_EQ(CapsuleGeometry::capsuleWidthFor(OverlayMode::loadingHint(QString()), theme, true), 200);
}

// The longest notices in either language wrap onto further lines of a taller capsule: every
// word of them shows.
// In every shipped theme, whose capsule texts run from 12 to 14 points.
TEST(CapsuleGeometry, AHintLongerThanTheWidestCapsuleWrapsOntoASecondLine)
{
    for (const char *folder : {"default", "graphite", "fern", "cinder", "frost"}) {
        // The expectations below are shared by 15 combinations of theme and notice, so a failure
        // needs both traces to say which one it was.
        SCOPED_TRACE(folder);
        const auto record = testing::shippedCapsuleTheme(QString::fromLatin1(folder));
        const ThemeDefinition &theme = record.definition;
        const QFont font = capsuleText::font(theme, std::nullopt);
        for (const QString &notice :
             {QStringLiteral("Speech recognition is switched off. Choose a service on the External API page."),
              QStringLiteral("Speech recognition is switched off. Choose a service on the External API page. "
                             "Set up a speech service on the External API page."),
              QStringLiteral("语音识别已关闭，请在“外部 API”页面选择服务。请在“外部 API”页面设置语音服务。这一段提示足够长，需要两行才能完整显示出来。")}) {
            SCOPED_TRACE(notice.toStdString());
            const CapsuleGeometry geometry =
                CapsuleGeometry::compute(OverlayMode::loadingHint(notice), theme, false, {theme.capsule, record.assets});
            const double room = geometry.capsuleWidth - theme.capsule.contentInsets.leading -
                                theme.capsule.contentInsets.trailing - 2 * LoadingHintView::kSideSpace;
            // A notice that fits one line need not reach the maximum width or a greater height, so
            // the expectations below do not apply to it.
            if (QFontMetricsF(font).horizontalAdvance(notice) <= room)
                continue; // one line in this theme's font
            EXPECT_EQ(geometry.capsuleWidth, CapsuleGeometry::kMaximumHintWidth);
            EXPECT_GT(geometry.capsuleHeight, theme.capsuleSize.height);
            // The 1000 is a generous height, which leaves the width as the limit that makes the
            // text wrap. The result is the space the wrapped lines take.
            const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, room, 1000), Qt::TextWordWrap, notice);
            // The lines are drawn in the content, inside the insets.
            EXPECT_LE(needed.height(), geometry.capsuleHeight - theme.capsule.contentInsets.top -
                                           theme.capsule.contentInsets.bottom)
                << "every line fits";
            // boundingRect can return more than the width it was given when a single unbreakable
            // word is too long; this catches that.
            EXPECT_LE(needed.width(), room);
        }
        // A notice that fits one line keeps the theme's height.
        EXPECT_EQ(CapsuleGeometry::compute(OverlayMode::loadingHint(QStringLiteral("Copied")), theme, false,
                                           {theme.capsule, record.assets})
                      .capsuleHeight,
                  theme.capsuleSize.height);
    }
}

TEST(CapsuleGeometry, AFailureWidensToSayItsWholeReasonBesideTheWarningSign)
{
    const ThemeDefinition theme = testing::shippedDefaultCapsuleTheme().definition;
    const QString reason = QStringLiteral("The service refused the key. Check it on the External API page.");
    const double width = CapsuleGeometry::capsuleWidthFor(OverlayMode::transcriptionFailed(reason), theme, false);
    // Takes away what stands beside the text: both insets, both side spaces, one gap and the sign.
    // The width must have allowed for each of them, or the reason would not come back whole.
    const double room = width - theme.capsule.contentInsets.leading - theme.capsule.contentInsets.trailing -
                        2 * TranscriptionFailedView::kSideSpace - TranscriptionFailedView::kSpacing -
                        capsuleSymbol::side(TranscriptionFailedView::kSymbolPointSize);
    EXPECT_EQ(capsuleText::fit(reason, capsuleText::font(theme, std::nullopt), room, 1.0).text, reason)
        << "the whole reason fits on its line";
    EXPECT_LE(width, CapsuleGeometry::kMaximumHintWidth);
    // Without a reason (or while counting waiting results) the capsule keeps the theme's width.
    EXPECT_EQ(CapsuleGeometry::capsuleWidthFor(OverlayMode::transcriptionFailed(std::nullopt), theme, false),
              theme.capsuleSize.width);
}

} // namespace
} // namespace talvenor
