/*
 * These tests drive the coordinator that turns points in a theme preview into selections, token
 * menus and image edits. A layout of regions is handed over first, then presses, moves and nudges
 * follow, and the results are read from the selection, the signals, the draft's definition and the
 * undo stack. A drag runs from begin through updates to an end or a cancel, and only an end that
 * changed something leaves an undo step. The menu is replaced by a recorder, so choices are made
 * by calling the stored callback.
 */
#include "ThemeEditorDocumentFixture.h"

#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using Target = ThemeInspectorTokenTarget;
using testing::DraftFixture;
using testing::pngOfSize;

// Remembers what the token menu would have shown.
class RecordingMenu final : public ThemeTokenMenuPresenter {
public:
    // Nothing is opened and the callback isn't run here. The test calls it later, which lets the
    // layout change between showing the menu and choosing an item.
    void popUp(const QList<ThemeTokenMenuItem> &items, std::function<void(const QString &)> chosen) override
    {
        shown.append(items);
        choose = std::move(chosen);
    }

    // One entry per popUp, so its size tells how many menus were shown. An unchanged size means
    // none was.
    QList<QList<ThemeTokenMenuItem>> shown;
    std::function<void(const QString &)> choose;
};

// Every call makes a new id, so two regions with the same targets and frame are still different
// regions. Without a hit frame of its own, the region is hit by its frame.
ThemeInspectionRegion rectangle(ThemeInspectorTokenTargets targets, QRectF frame, std::optional<QString> instance = {})
{
    return ThemeInspectionRegion{.id = QUuid::createUuid(),
                                 .targets = std::move(targets),
                                 .frame = frame,
                                 .hitShape = ThemeInspectionRectangleHit{},
                                 .hitFrame = std::nullopt,
                                 .instanceID = std::move(instance)};
}

// A rectangle region with only the hit shape swapped, so its frame is the outline around which the
// band lies.
ThemeInspectionRegion border(ThemeInspectorTokenTargets targets, QRectF frame, double width,
                             std::optional<QString> instance = {})
{
    ThemeInspectionRegion region = rectangle(std::move(targets), frame, std::move(instance));
    region.hitShape = ThemeInspectionBorderHit{.cornerRadius = 8, .borderWidth = width};
    return region;
}

// The fixture's draft and undo stack come from the base class and exist before the members here.
// The constructor body runs after the members are built, so the coordinator is ready when it is
// given the draft.
class ThemeTokenInspectionCoordinatorTest : public ::testing::Test, public DraftFixture {
protected:
    ThemeTokenInspectionCoordinatorTest() { coordinator.setDraft(draft.get()); }

    // The capsule's background image as a 100 × 50 region at (100, 100), its image `pixels` wide.
    ThemeInspectionRegion placeCapsuleImage(int pixels)
    {
        ThemeDefinition definition = draft->definition();
        definition.capsule.background.kind = ThemeLayerKind::image;
        definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
        draft->load(testing::recordOf(definition, {{ThemeAssetRole::capsuleBackground, pngOfSize(pixels, 1)}}),
                    std::nullopt);
        const ThemeInspectionRegion image = rectangle({Target::capsuleBackgroundImage}, QRectF(100, 100, 100, 50));
        coordinator.resolveSelection({capsuleBackground, image});
        return image;
    }

    // Reads through the draft on each call, so it must not be used once the draft has been reset.
    const ThemeBackgroundSource &capsuleLayer() const { return draft->definition().capsule.background; }

    // Declared before the coordinator, which is constructed with it, and therefore destroyed after
    // it.
    RecordingMenu menu;
    ThemeTokenInspectionCoordinator coordinator{menu};
    ThemeInspectionRegion capsuleBackground = rectangle({Target::capsuleBackground}, QRectF(0, 0, 400, 300));
};

struct BandCase {
    const char *name;
    QPointF point;
    bool hits;
};

class ThemeInspectionBorderBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(ThemeInspectionBorderBandTest, TheBandReachesThreeInsideAndWidthPlusThreeOutside)
{
    RecordingMenu menu;
    // No draft is set here, since finding regions needs only the layout.
    ThemeTokenInspectionCoordinator coordinator(menu);
    coordinator.resolveSelection({border({Target::capsuleBorder}, QRectF(0, 0, 100, 40), 2)});
    EXPECT_EQ(coordinator.regionsAt(GetParam().point).size(), GetParam().hits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Points, ThemeInspectionBorderBandTest,
                         ::testing::Values(BandCase{"onePointInside", {1, 20}, true},
                                           BandCase{"justUnderFiveOutside", {-4.9, 20}, true},
                                           BandCase{"tenInside", {10, 20}, false},
                                           BandCase{"justOverFiveOutside", {-5.1, 20}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeTokenInspectionCoordinatorTest, HitsFollowFramesThenPriorityThenTheLaterRegion)
{
    ThemeInspectionRegion clipped = rectangle({Target::waveformColor}, QRectF(0, 0, 50, 50));
    // The hit frame is smaller than the frame, so (30, 5) lies in the frame but doesn't hit this
    // region, while (5, 5) does.
    clipped.hitFrame = QRectF(0, 0, 10, 10);
    // With no width it can't be hit, not even at its own corner (5, 5).
    const ThemeInspectionRegion empty = rectangle({Target::success}, QRectF(5, 5, 0, 20));
    const ThemeInspectionRegion earlier = rectangle({Target::progressColor}, QRectF(0, 0, 50, 50));
    const ThemeInspectionRegion later = rectangle({Target::warning}, QRectF(0, 0, 50, 50));
    const ThemeInspectionRegion typography = rectangle({Target::capsuleFontSize}, QRectF(20, 20, 10, 10));
    // The font size region comes before the last one in the list and still leads at (25, 25), so
    // priority outranks order. Order decides only between regions of equal priority, where the
    // later one wins.
    coordinator.resolveSelection({clipped, empty, earlier, typography, later});

    const auto ids = [&](QPointF point) {
        QList<QUuid> found;
        for (const ThemeInspectionRegion &region : coordinator.regionsAt(point))
            found.append(region.id);
        return found;
    };
    EXPECT_EQ(ids({30, 5}), (QList<QUuid>{later.id, earlier.id}));
    EXPECT_EQ(ids({5, 5}), (QList<QUuid>{later.id, earlier.id, clipped.id}));
    EXPECT_EQ(ids({25, 25}), (QList<QUuid>{typography.id, later.id, earlier.id}));
    // Maximum edges lie outside.
    EXPECT_EQ(ids({50, 10}), QList<QUuid>{});
    // (30, 30) is the maximum corner of the font size region, which spans 20 to 30, so only the
    // two large regions remain.
    EXPECT_EQ(ids({30, 30}), (QList<QUuid>{later.id, earlier.id}));
}

TEST_F(ThemeTokenInspectionCoordinatorTest, AClickOnThecapsuleBorderSelectsTheCapsuleBackgroundRegion)
{
    // Listed first and with the same target as the background in instance A, so a search that
    // ignored the instance would pick the wrong region.
    const ThemeInspectionRegion otherInstance = rectangle({Target::capsuleBackground}, QRectF(0, 0, 1, 1), QStringLiteral("B"));
    const ThemeInspectionRegion background = rectangle({Target::capsuleBackground}, QRectF(500, 0, 100, 40), QStringLiteral("A"));
    const ThemeInspectionRegion edge = border({Target::capsuleBorder, Target::capsuleBorderWidth}, QRectF(500, 0, 100, 40), 2,
                                              QStringLiteral("A"));
    coordinator.resolveSelection({otherInstance, background, edge});
    QSignalSpy selected(&coordinator, &ThemeTokenInspectionCoordinator::objectSelected);

    // x = 501 is one point inside the edge, within the border's band. The press selects without
    // starting a drag, hence false.
    EXPECT_FALSE(coordinator.beginTransform({501, 20}));
    EXPECT_EQ(coordinator.selectedObject(), ThemeEditorObject::capsule);
    EXPECT_EQ(coordinator.selectedRegionID(), background.id);
    EXPECT_EQ(coordinator.selectedInstanceID(), QStringLiteral("A"));
    ASSERT_EQ(selected.size(), 1);
    // The signal carries the targets of the background region that was selected, not those of the
    // border that was pressed.
    EXPECT_EQ(selected.at(0).at(0).value<ThemeInspectorTokenTargets>(), ThemeInspectorTokenTargets{Target::capsuleBackground});

    // A press on nothing clears the selection and says so with no targets.
    EXPECT_FALSE(coordinator.beginTransform({900, 900}));
    EXPECT_EQ(coordinator.selectedRegionID(), std::nullopt);
    EXPECT_EQ(coordinator.selectedObject(), std::nullopt);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_TRUE(selected.at(1).at(0).value<ThemeInspectorTokenTargets>().isEmpty());
}

TEST_F(ThemeTokenInspectionCoordinatorTest, SelectionFallsBackToAnotherInstanceAndIsPublishedOnlyOnAChange)
{
    const ThemeInspectionRegion waveformA = rectangle({Target::waveformColor}, QRectF(0, 0, 10, 10), QStringLiteral("A"));
    const ThemeInspectionRegion textB = rectangle({Target::capsuleContent, Target::capsuleFontSize}, QRectF(20, 0, 10, 10),
                                                  QStringLiteral("B"));
    coordinator.resolveSelection({waveformA, textB});
    coordinator.selectObject(textB);
    ASSERT_EQ(coordinator.selectedInstanceID(), QStringLiteral("B"));

    QSignalSpy selected(&coordinator, &ThemeTokenInspectionCoordinator::objectSelected);
    // Instance B has no waveform region, so the one in A is taken. Selecting by object moves the
    // selection but doesn't emit objectSelected, unlike a press.
    coordinator.setSelectedObject(ThemeEditorObject::waveform);
    EXPECT_EQ(coordinator.selectedRegionID(), waveformA.id);
    EXPECT_EQ(selected.size(), 0);

    QSignalSpy published(&coordinator, &ThemeTokenInspectionCoordinator::selectedRegionIDChanged);
    // The same layout again: nothing to publish.
    coordinator.resolveSelection({waveformA, textB});
    EXPECT_EQ(published.size(), 0);
    // A new layout where the waveform's region has a new id: the selection follows its object.
    const ThemeInspectionRegion newWaveform = rectangle({Target::waveformColor}, QRectF(0, 0, 10, 10), QStringLiteral("A"));
    // The old id is no longer in the layout, so the region is found again through the selected
    // object, and this one change is published once.
    coordinator.resolveSelection({newWaveform, textB});
    EXPECT_EQ(coordinator.selectedRegionID(), newWaveform.id);
    EXPECT_EQ(published.size(), 1);
}

TEST_F(ThemeTokenInspectionCoordinatorTest, TheTokenMenuListsEachObjectOnceBestHitFirstAndNothingWhenEmpty)
{
    const ThemeInspectionRegion text = rectangle({Target::capsuleContent, Target::capsuleFontSize}, QRectF(0, 0, 50, 50));
    const ThemeInspectionRegion textAgain = rectangle({Target::capsuleContent, Target::capsuleFontBold}, QRectF(0, 0, 50, 50));
    const ThemeInspectionRegion waveform = rectangle({Target::waveformColor}, QRectF(0, 0, 50, 50));
    const ThemeInspectionRegion font = rectangle({Target::fontFamily}, QRectF(100, 0, 50, 50));
    // The waveform region is listed first and ranks below the text regions. Of the two text
    // regions the later one is the better hit, so it stands for the text in the menu.
    coordinator.resolveSelection({waveform, text, textAgain, font});

    coordinator.showTokenMenu({10, 10});
    ASSERT_EQ(menu.shown.size(), 1);
    const QList<ThemeTokenMenuItem> items = menu.shown.front();
    // Three regions are hit at (10, 10), but two of them belong to the same object, which leaves
    // two items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, QStringLiteral("theme.editor.object.capsuleText"));
    // Items carry the region id as upper-case text without braces, and the callback takes the same
    // form back.
    EXPECT_EQ(items[0].regionID, textAgain.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(items[1].title, QStringLiteral("theme.editor.object.waveform"));

    menu.choose(items[1].regionID);
    EXPECT_EQ(coordinator.selectedRegionID(), waveform.id);

    // Every hit stands for no object: no menu, and the selection stays.
    coordinator.showTokenMenu({110, 10});
    EXPECT_EQ(menu.shown.size(), 1);
    EXPECT_EQ(coordinator.selectedRegionID(), waveform.id);

    // An item whose region has gone clears the selection.
    coordinator.resolveSelection({font, waveform});
    ASSERT_EQ(coordinator.selectedRegionID(), waveform.id);
    menu.choose(items[0].regionID);
    EXPECT_EQ(coordinator.selectedRegionID(), std::nullopt);

    // A right click on empty space clears the selection and shows nothing.
    coordinator.resolveSelection({waveform});
    coordinator.selectObject(waveform);
    // This point is outside the only region. Compare the font region above, which was hit but had
    // no object and left the selection alone.
    coordinator.showTokenMenu({400, 400});
    EXPECT_EQ(menu.shown.size(), 1);
    EXPECT_EQ(coordinator.selectedRegionID(), std::nullopt);
}

TEST_F(ThemeTokenInspectionCoordinatorTest, APressNearTheSelectedImagesCornerResizesAndFartherSelectsWhatIsThere)
{
    const ThemeInspectionRegion image = placeCapsuleImage(256);
    coordinator.selectObject(image);

    // Five points outside the top-right corner (200, 100).
    EXPECT_TRUE(coordinator.beginTransform({205, 95}));
    // Three times as far from the centre (150, 125) along the corner's diagonal.
    coordinator.updateTransform({315, 35});
    // From the centre the press is at (55, -30) and the pointer at (165, -90), three times as far,
    // which turns the scale of 1 into 3.
    EXPECT_DOUBLE_EQ(capsuleLayer().scale, 3);
    coordinator.endTransform();
    EXPECT_EQ(stack.count(), 1);

    coordinator.selectObject(image);
    // Eight points out on both axes is too far for the corner, so the press is treated as a plain
    // click and finds the background beneath.
    EXPECT_FALSE(coordinator.beginTransform({208, 92}));
    EXPECT_EQ(coordinator.selectedRegionID(), capsuleBackground.id);
}

// The image's pixel width is part of the case because the upper limit of the scale depends on it.
struct ScaleCase {
    const char *name;
    int pixels;
    QPointF pointer;
    double scale;
};

class ThemeImageResizeTest : public ThemeTokenInspectionCoordinatorTest, public ::testing::WithParamInterface<ScaleCase> {};

// The press is (50, 25) from the centre. A pointer at (100, 50) from it gives 2, and one at (500,
// 250) would give 10 but stops at 4. A pointer at (-50, -25), across the centre, would give -1 and
// is raised to 0.1. The 4096 pixel image is held at 0.5 where the small one reaches 2.
TEST_P(ThemeImageResizeTest, TheScaleStaysWithinItsLimits)
{
    const ThemeInspectionRegion image = placeCapsuleImage(GetParam().pixels);
    coordinator.selectObject(image);
    ASSERT_TRUE(coordinator.beginTransform({200, 150}));
    coordinator.updateTransform(GetParam().pointer);
    EXPECT_DOUBLE_EQ(capsuleLayer().scale, GetParam().scale);
    // Resizing works about the centre, so the image must not shift.
    EXPECT_EQ(capsuleLayer().offset, ThemeOffset{});
}

// The press is on the bottom-right corner (200, 150); the centre is (150, 125).
INSTANTIATE_TEST_SUITE_P(Limits, ThemeImageResizeTest,
                         ::testing::Values(ScaleCase{"doubled", 256, {250, 175}, 2},
                                           ScaleCase{"cappedForALargeImage", 4096, {250, 175}, 0.5},
                                           ScaleCase{"cappedAtFour", 256, {650, 375}, 4},
                                           ScaleCase{"flooredAcrossTheCentre", 256, {100, 100}, 0.1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeTokenInspectionCoordinatorTest, MovesAreClampedAndEscapeRestoresWithoutAStep)
{
    const ThemeInspectionRegion image = placeCapsuleImage(64);
    QSignalSpy began(&coordinator, &ThemeTokenInspectionCoordinator::transformBegan);
    // The image was not selected: the press selects it and starts moving it.
    ASSERT_TRUE(coordinator.beginTransform({150, 125}));
    EXPECT_EQ(coordinator.selectedRegionID(), image.id);
    EXPECT_EQ(began.size(), 1);
    ASSERT_TRUE(coordinator.layoutSnapshot());
    // The snapshot holds the definition as it was when the drag began. It is present during a drag
    // and gone after the cancel below.
    EXPECT_EQ(coordinator.layoutSnapshot()->definition, draft->definition());

    coordinator.updateTransform({450, 135});
    // The pointer moved by (300, 10). The x offset is cut to 256 while y stays as it is, so each
    // axis is limited by itself.
    EXPECT_EQ(capsuleLayer().offset, (ThemeOffset{.x = 256, .y = 10}));
    coordinator.cancelTransform();
    EXPECT_EQ(capsuleLayer().offset, ThemeOffset{});
    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(coordinator.layoutSnapshot());

    // A drag that ends where it began leaves no step.
    ASSERT_TRUE(coordinator.beginTransform({150, 125}));
    coordinator.updateTransform({170, 125});
    // Back at the starting point, the definition equals the one before the drag, so there is
    // nothing to undo.
    coordinator.updateTransform({150, 125});
    coordinator.endTransform();
    EXPECT_EQ(stack.count(), 0);

    // A whole drag is one step.
    ASSERT_TRUE(coordinator.beginTransform({150, 125}));
    // Each move is measured from the press and not added to the one before. The last is at x =
    // 200, which gives an offset of 50.
    for (int move = 1; move <= 50; ++move)
        coordinator.updateTransform({150.0 + move, 125});
    coordinator.endTransform();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("theme.editor.edit_action"));
    EXPECT_EQ(capsuleLayer().offset, (ThemeOffset{.x = 50, .y = 0}));

    // Disabled while comparing.
    coordinator.setEnabled(false);
    EXPECT_FALSE(coordinator.beginTransform({150, 125}));
    EXPECT_FALSE(coordinator.nudgeSelectedImage({1, 0}));
}

TEST_F(ThemeTokenInspectionCoordinatorTest, NudgesMoveOnlyAPresentImage)
{
    const ThemeInspectionRegion image = placeCapsuleImage(64);
    coordinator.selectObject(image);
    EXPECT_TRUE(coordinator.nudgeSelectedImage({0, -1}));
    EXPECT_EQ(capsuleLayer().offset, (ThemeOffset{.x = 0, .y = -1}));
    // A nudge is a complete edit and adds its own undo step, with no begin or end around it.
    EXPECT_EQ(stack.count(), 1);

    // The region stays selected after its picture is removed, so the nudge has to look at the
    // draft and not just at the selection.
    draft->removeAsset(ThemeAssetRole::capsuleBackground);
    const ThemeDefinition before = draft->definition();
    EXPECT_FALSE(coordinator.nudgeSelectedImage({1, 0}));
    EXPECT_EQ(draft->definition(), before);

    // This region is present but isn't an image, so there is nothing to move.
    coordinator.selectObject(capsuleBackground);
    EXPECT_FALSE(coordinator.nudgeSelectedImage({1, 0}));
}

TEST_F(ThemeTokenInspectionCoordinatorTest, ADraftDestroyedMidDragNeitherCrashesNorWrites)
{
    const ThemeInspectionRegion image = placeCapsuleImage(64);
    coordinator.selectObject(image);
    // Puts one step on the stack before the drag, so that the count at the end tells this step
    // from any the drag might add.
    ASSERT_TRUE(coordinator.nudgeSelectedImage({1, 0}));
    ASSERT_TRUE(coordinator.beginTransform({150, 125}));
    coordinator.updateTransform({160, 125});
    // The draft goes away while the drag is open. From here on the coordinator must notice that it
    // is gone before each use.
    draft.reset();

    coordinator.updateTransform({170, 125});
    EXPECT_FALSE(coordinator.nudgeSelectedImage({1, 1}));
    // Ending still has to clear the drag and its snapshot, although there is no draft left to
    // record a step for.
    coordinator.endTransform();
    EXPECT_FALSE(coordinator.isTransforming());
    EXPECT_FALSE(coordinator.layoutSnapshot());
    // Only the nudge's step is there. The move to (160, 125) was never completed as an edit.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(coordinator.beginTransform({150, 125}));
    // A step left on the stack by the gone draft does nothing.
    stack.undo();
    stack.redo();
}

} // namespace
} // namespace talvenor
