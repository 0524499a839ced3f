/*
 * Builds the theme editor's preview workspace with real widgets, hands it theme records, and
 * checks the result through geometry, reported inspection regions and rendered pixels. A record
 * given to the workspace reaches a grid of capsules and a grid of result panels. Once events have
 * been processed, gathering collects the regions those views report, and the coordinator turns
 * points on the canvas into selections, hovers and image drags that edit the draft. The draft does
 * not reach the workspace by itself here, so a test that needs its edits shown passes the record
 * on and, to look up fresh regions, gathers again. A second fixture adds a window with a text
 * field and feeds events to the inspection monitor.
 */
#include "../providers/LocalizationFixture.h"
#include "ThemeEditorDocumentFixture.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/PixelCounts.h"
#include "theme/ThemeBackgroundWork.h"

#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/QueueBadgeView.h"
#include "overlay/RecordingOverlayContent.h"
#include "result_panel/EditableTextProvider.h"
#include "result_panel/TextEditorContent.h"
#include "theme/ThemeInspectionContext.h"
#include "theme/ThemeImageRefinement.h"
#include "theme/ThemeLayerView.h"
#include "theme/ThemeSurfaceWidget.h"
#include "theme/ThemeTokenResolution.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/previews/ThemePreviewState.h"
#include "theme_editor/previews/ThemeResultPanelStateMatrix.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"
#include "theme_editor/editor/ThemePreviewBackdropSwitch.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"
#include "theme_editor/workspace/ThemePreviewCanvasLayout.h"
#include "theme_editor/workspace/ThemePreviewInspectionMonitor.h"
#include "theme_editor/workspace/ThemePreviewInspectionOverlay.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QFontInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPainter>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <algorithm>

namespace talvenor {
namespace {

using T = ThemeInspectorTokenTarget;
using O = ThemeEditorObject;

// Records what the views offer; gathers on demand.
class RecordingSink final : public ThemeInspectionSink {
public:
    // Runs parallel to `offers`: the widget at an index belongs to the region function at the same
    // index, so both lists have to grow and shrink together.
    QList<QWidget *> sources;
    QList<Regions> offers;
    int changes = 0;

    void addSource(QWidget &source, Regions regions) override
    {
        // The region function is stored and not called here. A test calls it later, as in
        // `sink.offers[0]()`, and so sees the regions as they are at that moment.
        sources.append(&source);
        offers.append(std::move(regions));
    }
    void removeSource(QWidget &source) override
    {
        // A widget that was never added gives -1 and is ignored. Otherwise the same index leaves
        // both lists, which keeps the remaining pairs matched.
        const qsizetype index = sources.indexOf(&source);
        if (index >= 0) {
            sources.removeAt(index);
            offers.removeAt(index);
        }
    }
    void regionsChanged() override { ++changes; }
};

// Takes the place of a popup menu: nothing opens and nothing waits for a choice, so a test can
// read the offered entries right after the right click that asked for them.
class RecordedMenu final : public ThemeTokenMenuPresenter {
public:
    QList<ThemeTokenMenuItem> items;
    std::function<void(const QString &)> chosen;
    void popUp(const QList<ThemeTokenMenuItem> &shown, std::function<void(const QString &)> pick) override
    {
        // Each popup replaces the entries of the one before, so the list describes the latest
        // request alone.
        items = shown;
        chosen = std::move(pick);
    }
};

// The capsule of one matrix cell, on its own state.
struct CapsuleCell {
    // The level and the state are declared before the content because the content is constructed
    // with both of them. Members are destroyed in reverse order, so the content goes first, while
    // the two still exist.
    AudioLevelProvider level;
    OverlayStateProvider state;
    RecordingOverlayContent content;

    // The record is given twice, as the state's built-in default and as the content's override, so
    // the capsule is drawn from this record and needs no theme library. The two per-cell overrides
    // come from the same options function as the matrix cell's, and interactions are off.
    CapsuleCell(const ThemeRecord &record, ThemeCapsulePreviewState cell)
        : state(OverlayStateProvider::ThemeSource{.builtInDefault = record.definition, .selected = {}})
        , content({.audioLevel = level, .overlayState = state, .themeLibrary = {}, .inputDeviceSettings = nullptr},
                  {.recordOverride = record,
                   .microphoneIndicatorEnabledOverride = themePreviewState::matrixCellOptions(cell).microphoneIndicatorEnabledOverride,
                   .transcribingHoverOverride = themePreviewState::matrixCellOptions(cell).transcribingHoverOverride,
                   .interactionsEnabled = false})
    {
        // The state is filled in before the size is asked for, so the hint belongs to this cell's
        // look. Continuous animations are off, because two renderings are compared pixel by pixel
        // and a moving waveform or spinner would make them differ. No layout holds this widget,
        // hence the explicit resize.
        themePreviewState::fillMatrixCell(state, record.definition, cell);
        content.setMotion({.continuousAnimationsEnabled = false, .reduceMotion = true});
        content.resize(content.sizeHint());
    }
};

// Gives the widget's own drawing on a transparent image. The flags leave out the window background
// that Qt would otherwise paint first, so a pixel nothing was drawn on keeps alpha 0, and the
// outline tests rely on that. The image has the widget's logical size, so a point in widget
// coordinates is also a pixel position.
QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

ThemeRecord defaultRecord()
{
    return testing::recordOf(testing::defaultThemeDefinition());
}

// ---- Measures and colours

TEST(ThemePreviewCanvasLayout, TheCanvasFollowsTheColumnUpTo911Points)
{
    struct Case {
        double offered;
        themePreviewCanvas::Width expected;
    };
    // The second number is the side inset, half of what the canvas has beyond 832 points. At 850
    // that is (850 - 832) / 2 = 9, and at the upper limit (911 - 832) / 2 = 39.5. From 832
    // downwards the inset is 0, and a negative offer gives a width of 0 instead of a negative one.
    const Case cases[] = {
        {1200, {911, 39.5}}, {911, {911, 39.5}}, {850, {850, 9}}, {832, {832, 0}},
        {600, {600, 0}},     {0, {0, 0}},        {-40, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(themePreviewCanvas::width(c.offered), c.expected);
    }
}

TEST(ThemePreviewCanvasLayout, LoopingAnimationsRunOnlyWhilePlayingTheSavedVersionIsNotShownAndMotionIsWelcome)
{
    struct Case {
        bool previewing, comparing, reduceMotion, expected;
    };
    // Playing is necessary but not sufficient: in the first row nothing speaks against it and the
    // answer is yes, while comparing, reduced motion or both together turn it to no.
    const Case cases[] = {{true, false, false, true},  {false, false, false, false}, {true, true, false, false},
                          {true, false, true, false},  {true, true, true, false}};
    for (const Case &c : cases)
        EXPECT_EQ(themePreviewCanvas::continuousAnimations(c.previewing, c.comparing, c.reduceMotion), c.expected);
}

class ThemePreviewWorkspaceTest : public ::testing::Test {
protected:
    // The coordinator has its draft before the workspace is built around it. The width of 911 is
    // the widest the canvas becomes, so tests that do not resize see the full layout.
    ThemePreviewWorkspaceTest()
    {
        coordinator.setDraft(fixture.draft.get());
        workspace = std::make_unique<ThemePreviewWorkspace>(defaultRecord(), level, spinnerClock, coordinator);
        workspace->resize(911, 900);
    }

    // The order matters: showing and processing events lets the layouts run, and only then do the
    // views have the frames that gathering reads. Gathering earlier would record positions from
    // before the layout.
    void showAndGather()
    {
        workspace->show();
        QApplication::processEvents();
        canvas().gatherRegions();
    }

    ThemePreviewCanvas &canvas() { return workspace->canvas(); }

    // The gathered region of the instance whose targets lead with `target`.
    std::optional<ThemeInspectionRegion> regionOf(const QString &instance, const ThemeInspectorTokenTargets &targets)
    {
        // The whole target list has to be equal, order included, and the first match is returned.
        // Two elements with the same targets in different previews are told apart by the instance.
        // The search covers what was last gathered, so after a change a test must gather again or
        // it gets the old frame.
        for (const ThemeInspectionRegion &region : canvas().regions()) {
            if (region.instanceID == instance && region.targets == targets)
                return region;
        }
        return std::nullopt;
    }

    // Declared first so that English is already set when the workspace creates its labels, and
    // restored last. Several tests compare label texts literally.
    testing::ScopedLanguage language{AppLanguage::en};
    testing::DraftFixture fixture;
    // Has to precede the coordinator, which is constructed with it and hands it the entries of a
    // right click.
    RecordedMenu menu;
    ThemeTokenInspectionCoordinator coordinator{menu};
    AudioLevelProvider level;
    // Time does not pass by itself on this clock. The tests read how many timers are active on it
    // to tell whether the result panels' spinners are turning.
    testing::ManualClock spinnerClock;
    // Declared last and so destroyed first, while the coordinator, the level and the clock it was
    // constructed with still exist.
    std::unique_ptr<ThemePreviewWorkspace> workspace;
};

TEST_F(ThemePreviewWorkspaceTest, TheBackdropAndEveryLabelFollowTheChosenBackground)
{
    struct Case {
        ThemePreviewCanvasBackground background;
        QColor backdrop;
        QColor label;
        float labelAlpha;
    };
    const Case cases[] = {{ThemePreviewCanvasBackground::dark, QColor(32, 32, 32), Qt::white, 0.9f},
                          {ThemePreviewCanvasBackground::light, QColor(242, 242, 242), Qt::black, 0.85f}};
    for (const Case &c : cases) {
        workspace->setBackground(c.background);
        EXPECT_EQ(workspace->palette().color(QPalette::Window), c.backdrop);
        for (QLabel *title : {&canvas().capsuleTitle(), &canvas().resultTitle()}) {
            const QColor shown = title->palette().color(QPalette::WindowText);
            // `rgb()` leaves the alpha out, so colour and strength are checked separately. The
            // alpha gets a tolerance because a colour stores it in coarser steps than a floating
            // point number.
            EXPECT_EQ(shown.rgb(), c.label.rgb());
            EXPECT_NEAR(shown.alphaF(), c.labelAlpha, 0.01);
        }
        // The state labels take the label colour at 68 %.
        const QColor state = canvas().resultMatrix().cells()[0].label->palette().color(QPalette::WindowText);
        EXPECT_EQ(state.rgb(), c.label.rgb());
        // The two strengths multiply: 0.9 × 0.68 = 0.612 on the dark background and 0.85 × 0.68 =
        // 0.578 on the light one.
        EXPECT_NEAR(state.alphaF(), c.labelAlpha * 0.68, 0.01);
    }
}

TEST_F(ThemePreviewWorkspaceTest, AWideColumnHoldsThe911PointCanvasCentred)
{
    workspace->resize(1300, 900);
    showAndGather();
    const QWidget &host = *canvas().parentWidget();
    EXPECT_EQ(canvas().width(), 911);
    // The rest of the host's width is split evenly. One pixel of tolerance covers the rounding
    // when the difference is odd, since widget positions are whole numbers.
    EXPECT_NEAR(canvas().x(), (host.width() - 911) / 2, 1);
    EXPECT_EQ(canvas().layout()->contentsMargins().left(), 40); // 39.5 rounded
}

TEST_F(ThemePreviewWorkspaceTest, TheGridsTakeNoInputAndAreHiddenFromAssistiveTechnology)
{
    // The two grids are of different classes, so the casts give the list one element type. Being
    // transparent for the mouse, a grid lets clicks fall through to the canvas, which decides by
    // regions what was hit.
    for (QWidget *grid : {static_cast<QWidget *>(&canvas().capsuleMatrix()), static_cast<QWidget *>(&canvas().resultMatrix())}) {
        EXPECT_TRUE(grid->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The interface has to exist and still report itself as invisible and childless. That way
        // a screen reader finds none of the sample capsules and panels, which would otherwise
        // sound like real controls.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(grid);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->childCount(), 0);
        EXPECT_TRUE(accessible->state().invisible);
    }
}

TEST_F(ThemePreviewWorkspaceTest, LoopingAnimationsStayOffUnderReducedMotionAndWhileComparing)
{
    // Answers yes as soon as one cell loops. An expected no therefore covers all the capsules,
    // while an expected yes proves at least one.
    const auto cellsLoop = [this] {
        for (const ThemeStateMatrixPreview::Cell &cell : canvas().capsuleMatrix().cells()) {
            if (cell.content->motion().continuousAnimationsEnabled)
                return true;
        }
        return false;
    };
    // The result panels' spinners (loading and receiving) turn under the same rule.
    const auto spinnersTurn = [this] { return spinnerClock.activeTimerCount() == 2; };
    const auto spinnersStill = [this] { return spinnerClock.activeTimerCount() == 0; };
    workspace->show();
    EXPECT_TRUE(spinnersStill());
    // Reduced motion is set before play starts, so starting must not switch anything on even
    // briefly. Lifting it while still playing then has to start the loops without a second call to
    // play.
    workspace->setReduceMotion(true);
    workspace->setPreviewing(true);
    EXPECT_FALSE(workspace->continuousAnimations());
    EXPECT_FALSE(cellsLoop());
    EXPECT_TRUE(spinnersStill());
    workspace->setReduceMotion(false);
    EXPECT_TRUE(cellsLoop());
    EXPECT_TRUE(spinnersTurn());
    workspace->setComparing(true);
    EXPECT_FALSE(cellsLoop());
    EXPECT_TRUE(spinnersStill());
    // Comparing ends while the previews still play, and playing stops afterwards, so the last
    // checks show that stopping alone is enough to halt both grids.
    workspace->setComparing(false);
    workspace->setPreviewing(false);
    EXPECT_FALSE(cellsLoop());
    EXPECT_TRUE(spinnersStill());
}

// At the editor's width every capsule state lies whole inside its own cell, the cells apart,
// for the narrowest and widest capsules the rules allow, bare or under an unclipped image that
// reaches far past the capsule: nothing a cell's capsule reports leaves its cell.
TEST_F(ThemePreviewWorkspaceTest, EveryCapsuleStateLiesWholeInsideItsOwnCellAtEveryCapsuleWidth)
{
    struct Case {
        double capsuleWidth;
        bool unclippedImage;
        bool fourColumns;
    };
    // A row holds four cells only in the first case, the 80-point capsule without an image. A wide
    // capsule or an image that reaches past its capsule needs broader cells, so the fourth cell
    // moves to another row.
    const Case cases[] = {{80, false, true}, {240, false, false}, {80, true, false}, {240, true, false}};
    showAndGather();
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.capsuleWidth << (c.unclippedImage ? " with image" : ""));
        ThemeDefinition definition = testing::defaultThemeDefinition();
        definition.capsuleSize.width = c.capsuleWidth;
        ThemeEditorSnapshot::Assets assets;
        if (c.unclippedImage) {
            definition.capsule.background.kind = ThemeLayerKind::image;
            definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
            definition.capsule.background.clipsToShape = false;
            // The image is 300 points wide against capsules of 80 and 240, so it sticks out on
            // both sides in either case. With clipping off, the part outside counts as drawn and
            // must still fit the cell.
            assets.emplace(ThemeAssetRole::capsuleBackground, testing::pngOfSize(300, 60));
        }
        // The new record can change cell sizes and the number of columns. Processing events lets
        // the layout settle before the regions are gathered, or they would be compared with frames
        // from two different layouts.
        workspace->setRecord(testing::recordOf(definition, assets));
        QApplication::processEvents();
        canvas().gatherRegions();

        const QList<ThemeStateMatrixPreview::Cell> &cells = canvas().capsuleMatrix().cells();
        QList<QRectF> cellFrames;
        for (const ThemeStateMatrixPreview::Cell &cell : cells)
            cellFrames.append(QRectF(cell.frame->mapTo(&canvas(), QPoint()), cell.frame->size()));
        for (qsizetype index = 0; index < cells.size(); ++index) {
            SCOPED_TRACE(cells[index].instanceID.toStdString());
            // Half a point of slack on each side, because region frames are fractional while cell
            // frames come from whole widget coordinates.
            const QRectF cell = cellFrames[index].adjusted(-0.5, -0.5, 0.5, 0.5);
            int reported = 0;
            double widest = 0;
            for (const ThemeInspectionRegion &region : canvas().regions()) {
                if (region.instanceID != cells[index].instanceID)
                    continue;
                ++reported;
                widest = std::max(widest, region.frame.width());
                EXPECT_TRUE(cell.contains(region.frame)) << region.frame.x() << "," << region.frame.y() << " "
                                                         << region.frame.width() << "x" << region.frame.height();
            }
            // Without this minimum the containment check above would also pass for a cell that
            // reports nothing at all.
            EXPECT_GE(reported, 2);
            // (The cancel look's fill covers the image, which then reports nothing.)
            const bool showsImage = c.unclippedImage && cells[index].state != ThemeCapsulePreviewState::cancel;
            // Containment alone could be met by squeezing the capsule, so the widest region must
            // reach the full width: the image's 300 points where one is shown, and the capsule's
            // own width elsewhere.
            EXPECT_GE(widest, showsImage ? 300 : c.capsuleWidth) << "the capsule is not whole";
            // Starting after the current index checks each pair once. Rectangles that merely share
            // an edge do not count as intersecting.
            for (qsizetype other = index + 1; other < cells.size(); ++other)
                EXPECT_FALSE(cellFrames[index].intersects(cellFrames[other])) << "overlaps " << other;
        }
        // Cell 3 is the fourth. It shares its top with the first cell only when at least four fit
        // in a row.
        EXPECT_EQ(cellFrames[3].top() == cellFrames[0].top(), c.fourColumns);
        EXPECT_LE(cellFrames[1].right(), canvas().width()) << "the grid is wider than the canvas";
    }
}

// Dragging an unclipped image much wider than the capsule moves the image, and the capsule with
// its waveform stays where it was, during the drag and after it.
TEST_F(ThemePreviewWorkspaceTest, DraggingAnUnclippedImageWiderThanTheCapsuleMovesOnlyTheImage)
{
    ThemeDefinition definition = testing::defaultThemeDefinition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.capsule.background.clipsToShape = false;
    // Starts away from 0, so the test also shows that a drag adds to the offset already there: 70
    // plus a pointer movement of 40 gives 110.
    definition.capsule.background.offset = {70, 0};
    fixture.draft->load(testing::recordOf(definition, {{ThemeAssetRole::capsuleBackground, testing::pngOfSize(600, 30)}}),
                        std::nullopt);
    // Plays the editor's part of handing the draft back to the previews. The three steps have to
    // run in this order for `regionOf` to see the new frames.
    const auto follow = [this] {
        workspace->setRecord(testing::recordOf(fixture.draft->definition(), fixture.draft->assets()));
        QApplication::processEvents();
        canvas().gatherRegions();
    };
    // The workspace is the connection's context object, so the connection ends with it. The draft
    // was loaded before this line, which is why the first update is made by hand.
    QObject::connect(fixture.draft.get(), &ThemeEditorDraft::definitionChanged, workspace.get(), follow);
    follow();
    showAndGather();
    const QString cell = QStringLiteral("capsule.Recording");
    // Looks the region up anew on each call. A stored copy would keep its old frame and could not
    // show a movement.
    const auto waveform = [&] { return regionOf(cell, {T::waveformColor}); };
    const auto image = [&] { return regionOf(cell, {T::capsuleBackgroundImage}); };
    ASSERT_TRUE(waveform() && image());
    const QRectF waveformBefore = waveform()->frame;
    const QRectF imageBefore = image()->frame;

    coordinator.selectObject(*image());
    // The grip lies over the waveform, two points above its centre, inside both the capsule and
    // the image. The drag must move the selected image and leave alone what is drawn on top of it.
    const QPointF grip = waveformBefore.center() + QPointF(0, -2);
    ASSERT_TRUE(coordinator.beginTransform(grip));
    coordinator.updateTransform(grip + QPointF(40, 0));
    EXPECT_EQ(fixture.draft->definition().capsule.background.offset.x, 110);
    // Compared exactly, without tolerance: a capsule recentred in its cell because the image now
    // reaches further to one side would show up here.
    EXPECT_EQ(waveform()->frame, waveformBefore) << "the capsule moved during the drag";
    EXPECT_EQ(image()->frame, imageBefore.translated(40, 0));
    coordinator.endTransform();
    // The end of the drag is checked with a fresh record as well, since a layout held still during
    // the drag could otherwise jump when the drag is over.
    follow();
    EXPECT_EQ(waveform()->frame, waveformBefore) << "the capsule moved after the drag";
    EXPECT_EQ(image()->frame, imageBefore.translated(40, 0));
}

// An installed font chosen by its PostScript name dresses the result panels as it dresses the
// capsules: the same family in both grids (a family named like the face's PostScript name is none).
TEST_F(ThemePreviewWorkspaceTest, AnInstalledFontReachesTheResultPanelsAsItReachesTheCapsules)
{
    ThemeDefinition definition = testing::defaultThemeDefinition();
    definition.typography.font = {.kind = ThemeFontSourceKind::system, .postScriptName = QStringLiteral("DejaVuSerif-Bold"),
                                  .format = std::nullopt};
    // `QFontInfo` reports the family that is really used, after any substitution. If the typeface
    // is missing, another family comes back and the test is skipped, because there would be
    // nothing to compare with.
    const QString capsuleFamily = QFontInfo(themeTypography::font(ThemeTextStyleSelector::capsuleText, definition, {})).family();
    if (capsuleFamily != QStringLiteral("DejaVu Serif"))
        GTEST_SKIP() << "DejaVu Serif is not installed";
    workspace->setRecord(testing::recordOf(definition));
    showAndGather();
    const auto &cells = canvas().resultMatrix().cells();
    // The edit cell shows its sample text read-only.
    const QLabel *editText = nullptr;
    // The sample is recognised by its text, not by a name. `isVisibleTo` keeps out labels that are
    // hidden inside the cell but may hold the same text.
    for (const QLabel *label : cells[0].content->findChildren<QLabel *>()) {
        if (label->isVisibleTo(cells[0].content) && label->text() == cells[0].provider->editableText())
            editText = label;
    }
    ASSERT_NE(editText, nullptr);
    EXPECT_EQ(QFontInfo(editText->font()).family(), capsuleFamily);
    EXPECT_EQ(QFontInfo(cells[1].content->streamView()->font()).family(), capsuleFamily);
}

// Where a point falls on an element: its middle, or a place that only it covers.
enum class Spot { centre, justAbove, lowerLeading, lowerMiddle };

// Turns a spot into a canvas point. For a frame from (10, 20) to (110, 60), `justAbove` is (60,
// 19), `lowerMiddle` is (60, 55) and `lowerLeading` is (17, 56). `justAbove` lies outside the
// frame on purpose: a border can be hit from just beyond its edge, where the background does not
// answer.
QPointF spotIn(const QRectF &frame, Spot spot)
{
    switch (spot) {
    case Spot::centre:
        return frame.center();
    case Spot::lowerMiddle:
        return {frame.center().x(), frame.bottom() - 5};
    case Spot::justAbove:
        return {frame.center().x(), frame.top() - 1};
    case Spot::lowerLeading:
        return {frame.left() + 7, frame.bottom() - 4};
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return frame.center();
}

TEST_F(ThemePreviewWorkspaceTest, APointOnEachTaggedElementOfTheTwelvePreviewsFindsItsObjectAndInstance)
{
    showAndGather();
    // The lists name targets in the order the views report them. `regionOf` compares whole lists,
    // so a reordered or added target makes the lookup fail before any point is tried.
    const ThemeInspectorTokenTargets capsuleText{T::capsuleContent, T::fontFamily, T::capsuleFontSize, T::capsuleFontBold};
    const ThemeInspectorTokenTargets resultText{T::resultContent, T::fontFamily, T::resultBodyFontSize, T::resultBodyFontBold};
    const ThemeInspectorTokenTargets capsuleBorder{T::capsuleBorder, T::capsuleBorderEnabled, T::capsuleBorderWidth};
    const ThemeInspectorTokenTargets resultBorder{T::resultBorder, T::resultBorderEnabled, T::resultBorderWidth};
    const ThemeInspectorTokenTargets secondary{T::secondaryBackground, T::secondaryContent, T::secondaryBorder,
                                               T::actionBorderEnabled, T::actionBorderWidth, T::fontFamily,
                                               T::resultActionFontSize, T::resultActionFontBold};
    // The two button styles share their last five targets, so the primary list is a copy with its
    // first three colours exchanged in place.
    ThemeInspectorTokenTargets primary = secondary;
    primary[0] = T::primaryBackground;
    primary[1] = T::primaryContent;
    primary[2] = T::primaryBorder;
    struct Case {
        QString instance;
        ThemeInspectorTokenTargets element;
        Spot spot;
        O expected;
    };
    // Covers the eight capsule states and the four result panels. The element says where to point
    // and the last column says which object must answer, and these can differ: pointing at the
    // waveform finds the capsule.
    const std::vector<Case> cases{
        // The waveform names only a colour; the capsule's background claims the mouse over it.
        {"capsule.Recording", {T::waveformColor}, Spot::centre, O::capsule},
        {"capsule.Recording", capsuleBorder, Spot::justAbove, O::capsule},
        {"capsule.Recording + Queue", {T::capsuleBackground, T::capsuleContent}, Spot::centre, O::queueIndicator},
        {"capsule.Processing", capsuleText, Spot::centre, O::capsuleText},
        {"capsule.Processing", {T::progressColor}, Spot::lowerMiddle, O::progress},
        {"capsule.Completed", {T::success}, Spot::centre, O::success},
        {"capsule.Completed", capsuleText, Spot::centre, O::capsuleText},
        {"capsule.Microphone", {T::capsuleContent}, Spot::centre, O::capsuleIndicator},
        {"capsule.Microphone + Queue", {T::capsuleBackground, T::capsuleContent}, Spot::centre, O::queueIndicator},
        {"capsule.Failed", {T::warning}, Spot::centre, O::warning},
        {"capsule.Failed", capsuleText, Spot::centre, O::capsuleText},
        {"capsule.Cancel", {T::dangerContent, T::fontFamily, T::capsuleFontSize, T::capsuleFontBold}, Spot::centre,
         O::cancelText},
        {"result.Edit", resultText, Spot::centre, O::resultText},
        {"result.Edit", {T::resultBackground}, Spot::lowerLeading, O::result},
        {"result.Edit", resultBorder, Spot::justAbove, O::result},
        {"result.Edit", secondary, Spot::centre, O::secondaryButton},
        {"result.Streaming", resultText, Spot::centre, O::resultText},
        {"result.Reply Loading", resultText, Spot::centre, O::resultText},
        {"result.Error", {T::warning}, Spot::centre, O::warning},
        {"result.Error", resultText, Spot::centre, O::resultText},
        {"result.Error", primary, Spot::centre, O::primaryButton},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.instance + u' ' + kThemeEditorObjectTable.text(c.expected)).toStdString());
        const std::optional<ThemeInspectionRegion> element = regionOf(c.instance, c.element);
        ASSERT_TRUE(element.has_value());
        // The regions under a point come with the preferred one first, and a click acts on that
        // one. Both its instance and its object are checked, since the same object appears in
        // several previews.
        const QList<ThemeInspectionRegion> hits = coordinator.regionsAt(spotIn(element->frame, c.spot));
        ASSERT_FALSE(hits.isEmpty());
        EXPECT_EQ(hits.front().instanceID, c.instance);
        EXPECT_EQ(themeEditorObject::forTargets(hits.front().targets), c.expected);
    }
    // The result grid's divider and activity indicators stand for the result indicator.
    for (const QString &instance : {QStringLiteral("result.Edit"), QStringLiteral("result.Streaming")}) {
        const std::optional<ThemeInspectionRegion> divider = regionOf(instance, {T::resultContent});
        ASSERT_TRUE(divider.has_value());
        const QList<ThemeInspectionRegion> hits = coordinator.regionsAt(divider->frame.center());
        ASSERT_FALSE(hits.isEmpty());
        EXPECT_EQ(themeEditorObject::forTargets(hits.front().targets), O::resultIndicator);
    }
}

TEST_F(ThemePreviewWorkspaceTest, EqualTargetsInTwoPreviewsAreTwoRegionsAndOnlyTheSelectedOneIsOutlined)
{
    workspace->setReduceMotion(true);
    showAndGather();
    const std::optional<ThemeInspectionRegion> first = regionOf("capsule.Completed", {T::success});
    const std::optional<ThemeInspectionRegion> second = regionOf("capsule.Failed", {T::warning});
    const std::optional<ThemeInspectionRegion> recording = regionOf("capsule.Recording", {T::waveformColor});
    const std::optional<ThemeInspectionRegion> queued = regionOf("capsule.Recording + Queue", {T::waveformColor});
    ASSERT_TRUE(first && second && recording && queued);
    // The two waveforms have the same targets, so the ids are what lets a selection mark one of
    // them without the other.
    EXPECT_NE(recording->id, queued->id);

    coordinator.selectObject(*first);
    ASSERT_EQ(coordinator.selectedRegionID(), first->id);
    const QImage outline = rendered(canvas().overlay());
    const QColor accent = canvas().overlay().palette().color(QPalette::Highlight);
    // Reads the middle column in three rows around the frame's top edge and returns the most
    // opaque pixel. With a top of 20.5 these are rows 19, 20 and 21. A thin stroke on a fractional
    // position may be spread over two rows, so a single fixed row could miss it. An alpha of 0
    // means no stroke in any of them.
    const auto strokeIn = [](const QImage &image, const QRectF &frame) {
        // The strongest pixel of the rows the top edge's 1-point stroke may touch.
        QColor strongest(Qt::transparent);
        for (int row = int(std::floor(frame.top())) - 1; row <= int(std::floor(frame.top())) + 1; ++row) {
            const QColor pixel = image.pixelColor(int(frame.center().x()), row);
            if (pixel.alpha() > strongest.alpha())
                strongest = pixel;
        }
        return strongest;
    };
    const auto strokeAt = [&](const QRectF &frame) { return strokeIn(outline, frame); };
    EXPECT_GT(strokeAt(first->frame).alpha(), 100);
    // The tolerance of 40 allows for the stroke being blended at its edges. Comparing with the
    // palette's highlight ties the outline to the desktop's accent colour.
    EXPECT_NEAR(strokeAt(first->frame).red(), accent.red(), 40);
    EXPECT_EQ(strokeAt(second->frame).alpha(), 0);

    // The region under the pointer is outlined at half strength; nothing while comparing.
    coordinator.updateHover(second->frame.center());
    const QImage hovered = rendered(canvas().overlay());
    const int hoverAlpha = strokeIn(hovered, second->frame).alpha();
    EXPECT_GT(hoverAlpha, 20);
    // Half of 255 is 127.5, with a little room for rounding. The lower bound above makes sure that
    // something is drawn.
    EXPECT_LE(hoverAlpha, 130); // half strength at most
    workspace->setComparing(true);
    canvas().gatherRegions();
    // Comparing shows the saved version, so there must be nothing to point at and no outline, even
    // though a region was selected before. The badge appears for the same period and goes when
    // comparing ends.
    EXPECT_TRUE(canvas().regions().isEmpty());
    EXPECT_TRUE(workspace->badge().isVisibleTo(workspace.get()));
    const QImage comparing = rendered(canvas().overlay());
    EXPECT_EQ(strokeIn(comparing, first->frame).alpha(), 0);
    workspace->setComparing(false);
    EXPECT_FALSE(workspace->badge().isVisibleTo(workspace.get()));
}

TEST_F(ThemePreviewWorkspaceTest, TheResultGridKeepsItsFourSampleModelsWhateverComesLater)
{
    ThemeResultPanelStateMatrix &grid = canvas().resultMatrix();
    const ThemeResultPreviewState order[] = {ThemeResultPreviewState::edit, ThemeResultPreviewState::streaming,
                                             ThemeResultPreviewState::replyLoading, ThemeResultPreviewState::failed};
    const bool retries[] = {false, false, true, true};
    const char *labels[] = {"Edit", "Streaming", "Reply Loading", "Error"};
    // Remembers the addresses of the four models. Later checks compare them to prove that a record
    // change and a language switch refresh the same models and do not build new ones.
    std::array<EditableTextProvider *, 4> providers{};
    for (std::size_t index = 0; index < 4; ++index) {
        const auto &cell = grid.cells()[index];
        EXPECT_EQ(cell.state, order[index]);
        EXPECT_EQ(cell.offersRetry, retries[index]);
        EXPECT_EQ(cell.label->text(), QString::fromLatin1(labels[index]));
        providers[index] = cell.provider;
    }
    // Looks for the retry button that is actually in the panel, by its object name. `offersRetry`
    // is the cell's flag, so the two checks together show that the flag reaches the panel.
    const auto hasRetry = [](const ThemeResultPanelStateMatrix::Cell &cell) {
        for (QWidget *button : cell.content->actionButtons()) {
            if (button->objectName() == QStringLiteral("reply.retry"))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(hasRetry(grid.cells()[0]));
    EXPECT_FALSE(hasRetry(grid.cells()[1]));
    EXPECT_TRUE(hasRetry(grid.cells()[3]));
    EXPECT_EQ(grid.cells()[0].provider->editableText(), localizedString("theme.editor.preview_edit_text"));
    EXPECT_TRUE(grid.cells()[1].provider->isStreaming());
    EXPECT_EQ(grid.cells()[2].provider->loadingMessageOverride(), localizedString("theme.editor.preview_loading_text"));

    // Edits and a language switch: the same four models, their samples and the labels in the new
    // language.
    const QString sample = grid.cells()[0].provider->editableText();
    // The edit goes to the draft and then, through the record, to the grid, so the last check of
    // this test can tell whether the grid holds the new colour while its sample texts are kept.
    fixture.edit([](ThemeDefinition &definition) { definition.palette.primary.red = 0.1; });
    workspace->setRecord(testing::recordOf(fixture.draft->definition()));
    language.set(AppLanguage::zhHans);
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(grid.cells()[index].provider, providers[index]);
        EXPECT_NE(grid.cells()[index].label->text(), QString::fromLatin1(labels[index]));
    }
    // The sample must differ from the English one and equal the text in the language now set. The
    // second check alone would also hold if the language switch had changed nothing.
    EXPECT_NE(grid.cells()[0].provider->editableText(), sample);
    EXPECT_EQ(grid.cells()[0].provider->editableText(), localizedString("theme.editor.preview_edit_text"));
    EXPECT_TRUE(grid.cells()[1].provider->isStreaming());
    EXPECT_EQ(grid.record().definition.palette.primary.red, 0.1);
}

// ---- The tags outside and inside the editor

TEST(ThemeInspectionTags, OutsideTheEditorTheViewsDrawTheSameAndReportNothing)
{
    testing::ScopedLanguage language{AppLanguage::en};
    const ThemeRecord record = defaultRecord();
    for (const ThemeCapsulePreviewState state : kThemeCapsulePreviewStateTable.allCases()) {
        SCOPED_TRACE(kThemeCapsulePreviewStateTable.text(state).toStdString());
        CapsuleCell cell(record, state);
        // Drawn before any inspection context exists, as the capsule looks outside the editor. The
        // rendering made with a context must match it in every pixel, so tagging must not affect
        // drawing.
        const QImage without = rendered(cell.content);
        EXPECT_TRUE(cell.content.inspectionRegions().isEmpty());
        RecordingSink sink;
        cell.content.setInspection(ThemeInspectionContext{.sink = &sink, .instanceID = QStringLiteral("capsule.x")});
        ASSERT_EQ(sink.sources.size(), 2); // the capsule and its surface
        EXPECT_FALSE(sink.offers[0]().isEmpty());
        EXPECT_EQ(rendered(cell.content), without);
        // Taking the context away has to withdraw both sources, so that the sink is no longer
        // asked for regions of views that left inspection.
        cell.content.setInspection(std::nullopt);
        EXPECT_TRUE(sink.sources.isEmpty());
    }
    for (const ThemeResultPreviewState state : {ThemeResultPreviewState::edit, ThemeResultPreviewState::streaming,
                                                ThemeResultPreviewState::replyLoading, ThemeResultPreviewState::failed}) {
        auto provider = themeResultPreview::makeProvider(state);
        testing::ManualClock clock;
        // The return type is written out because a lambda without it would return a copy, and a
        // reference to that copy would not outlive the call. As written, the content reads the
        // record of this test. The empty actions stand for the three buttons' handlers.
        TextEditorContent content(*provider, [&record]() -> const ThemeRecord & { return record; }, clock,
                                  {.onClose = [] {}, .onCopy = [] {}, .onApply = [] {}}, true);
        content.resize(content.sizeHint());
        const QImage without = rendered(content);
        RecordingSink sink;
        content.setInspection(ThemeInspectionContext{.sink = &sink, .instanceID = QStringLiteral("result.x")});
        ASSERT_EQ(sink.sources.size(), 1);
        EXPECT_FALSE(sink.offers[0]().isEmpty());
        EXPECT_EQ(rendered(content), without);
    }
}

TEST(ThemeInspectionTags, ATokenTagWithoutTargetsReportsNothingWhileABorderTagStillDoes)
{
    // No sink is needed here: the tag is asked directly and takes just the instance's name from
    // the context.
    const ThemeInspectionContext context{.sink = nullptr, .instanceID = QStringLiteral("capsule.Recording")};
    const ThemeInspectionTag tag;
    // Two separate reasons for reporting nothing: an element without targets has no setting to
    // lead to, and a frame without width cannot be pointed at.
    EXPECT_FALSE(tag.region({}, QRectF(0, 0, 100, 40), context).has_value());
    EXPECT_FALSE(tag.region({T::success}, QRectF(0, 0, 0, 40), context).has_value());
    // A border reports itself even with an empty target list. Corner radius 12 and width 2 travel
    // into the hit shape, so the border can be hit along its line and not over the whole frame.
    const ThemeInspectionRegion border = tag.borderRegion({}, QRectF(0, 0, 100, 40), 12, 2, context);
    EXPECT_EQ(border.id, tag.id);
    EXPECT_EQ(border.hitShape, ThemeInspectionHitShape(ThemeInspectionBorderHit{12, 2}));
    EXPECT_EQ(border.instanceID, context.instanceID);
    // Each tag gets its own id when it is made. Regions are told apart by it, so two tags with
    // equal content must not share one.
    EXPECT_NE(ThemeInspectionTag().id, tag.id);
}

// ---- Image layers

TEST(ThemeLayerInspection, AFillLayerWithoutFillOrAssetDrawsAndReportsNothing)
{
    QPainterPath shape;
    shape.addRect(0, 0, 40, 20);
    const ThemeLayerView layer{ThemeLayerSource{}, std::nullopt, shape, testing::defaultThemeDefinition().palette};
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The image and an untouched one are compared as a whole below, so a single painted pixel
    // would fail the test. The painter is ended first, so that all its drawing has reached the
    // image.
    layer.paint(painter, QRectF(0, 0, 40, 20));
    painter.end();
    QImage empty(40, 20, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    EXPECT_EQ(image, empty);
    EXPECT_FALSE(themeInspection::imageLayerRegion({}, layer.source, layer.imageData, QRectF(0, 0, 40, 20), {}));
}

TEST(ThemeLayerInspection, AnImageThatDoesNotDecodeDrawsItsFillAndReportsNoRegion)
{
    QPainterPath shape;
    shape.addRect(0, 0, 40, 20);
    ThemeLayerSource source;
    source.kind = ThemeLayerKind::image;
    source.fill = ThemeColorReference{};
    source.asset = ThemeAssetRole::capsuleBackground;
    const ThemeColorPalette &palette = testing::defaultThemeDefinition().palette;
    const ThemeLayerView layer{source, QByteArray("not an image at all"), shape, palette};
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layer.paint(painter, QRectF(0, 0, 40, 20));
    painter.end();
    // The middle of the layer shows the fill's colour, so unreadable bytes fall back to the fill
    // and do not leave a hole. There is still no image region, as no image is there to select or
    // drag.
    EXPECT_EQ(image.pixelColor(20, 10).rgb(), themeColor::toQColor(themeColor::entryValue(palette, *source.fill)).rgb());
    EXPECT_FALSE(themeInspection::imageLayerRegion({}, source, layer.imageData, QRectF(0, 0, 40, 20), {}));
}

TEST(ThemeLayerInspection, AClippedImageIsHitOnlyWhereItIsSeenWhileItsFrameStaysWhole)
{
    ThemeLayerSource source;
    source.kind = ThemeLayerKind::image;
    source.asset = ThemeAssetRole::panelForeground;
    // Pushes the 100-point image 80 to the right within bounds of 100. The frame runs from 80 to
    // 180, but clipping leaves 80 to 100 visible, which makes a hit frame 20 wide. The full frame
    // is kept because outline and handles belong to the image, not to its visible part.
    source.offset = {80, 0};
    const QByteArray png = testing::pngOfSize(100, 50);
    const QRectF bounds(0, 0, 100, 50);
    source.clipsToShape = true;
    const auto clipped = themeInspection::imageLayerRegion({}, source, png, bounds, {});
    ASSERT_TRUE(clipped.has_value());
    EXPECT_EQ(clipped->frame, QRectF(80, 0, 100, 50));
    EXPECT_EQ(clipped->hitFrame, QRectF(80, 0, 20, 50));
    EXPECT_EQ(clipped->targets, ThemeInspectorTokenTargets{T::resultForeground});
    source.clipsToShape = false;
    EXPECT_EQ(themeInspection::imageLayerRegion({}, source, png, bounds, {})->hitFrame, QRectF(80, 0, 100, 50));
}

TEST(ThemeLayerInspection, TwoScaleChangesInQuickSuccessionRefineOnceForTheLastScale)
{
    ThemeSurfaceView view;
    view.theme = testing::defaultThemeDefinition();
    view.surface = view.theme.capsule;
    view.surface.background.kind = ThemeLayerKind::image;
    view.surface.background.asset = ThemeAssetRole::capsuleBackground;
    // A size no other test uses, so the process-wide cache starts without it.
    const QByteArray png = testing::pngOfSize(73, 29);
    view.assets = {{ThemeAssetRole::capsuleBackground, png}};
    ThemeSurfaceWidget surface;
    // Part of the key under which a refined image is cached. The lookups below must use the
    // widget's own value, or they would find nothing on a scaled display.
    const double displayScale = surface.devicePixelRatioF();
    // Both scales are set with no event processing between them, as happens while a slider moves.
    // The second has to replace the pending work of the first.
    view.surface.background.scale = 0.5;
    surface.setSurface(view, QSizeF(200, 36));
    view.surface.background.scale = 0.75;
    surface.setSurface(view, QSizeF(200, 36));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return themeImageRefinement::cachedRefinedImage(png, 0.75, displayScale).has_value(); }, 10000));
    // Waits for all the background work before looking for the 0.5 version. Without this, work
    // still running could store it after the check and the test would pass wrongly.
    themeBackgroundWork::pool().waitForDone();
    EXPECT_FALSE(themeImageRefinement::cachedRefinedImage(png, 0.5, displayScale).has_value());
}

TEST(ThemeLayerInspection, TheDecodedImageCacheTellsApartImagesThatDifferOnlyInTheirLastBytes)
{
    // Two uncompressed 2 × 1 images of equal length: only the last pixel's blue differs.
    const QByteArray header("P6\n2 1\n255\n");
    // The length is given explicitly so that the pixel data is taken as six bytes. Both images are
    // 17 bytes long and agree in the first 16, so a cache that compared length and beginning alone
    // would return the first image for the second.
    const QByteArray first = header + QByteArray("\x10\x20\x30\x40\x50\x60", 6);
    const QByteArray second = header + QByteArray("\x10\x20\x30\x40\x50\x61", 6);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(themeDecodedImage(first).pixelColor(1, 0).blue(), 0x60);
    EXPECT_EQ(themeDecodedImage(second).pixelColor(1, 0).blue(), 0x61);
}

TEST(ThemeLayerInspection, AnImagesSizeAndPixelsFollowItsBytesWhenTheyChangeInPlace)
{
    struct Case {
        const char *name;
        bool wrapsRawBytes;
    };
    for (const Case &c : {Case{"owned bytes", false}, Case{"raw bytes wrapped in place", true}}) {
        SCOPED_TRACE(c.name);
        // An uncompressed 2 × 1 image; the same length again reads 1 × 2.
        char storage[] = "P6\n2 1\n255\n\x10\x20\x30\x40\x50\x60";
        // Leaves out the terminating zero that the literal adds, so the data has exactly the
        // header and two pixels.
        const qsizetype length = qsizetype(sizeof(storage) - 1);
        // `fromRawData` does not copy: the byte array points into `storage`, and later writes
        // there change its content while its address and length stay the same. The other form owns
        // a copy.
        QByteArray bytes = c.wrapsRawBytes ? QByteArray::fromRawData(storage, length) : QByteArray(storage, length);
        EXPECT_EQ(themeImagePixelSize(bytes), QSizeF(2, 1));
        EXPECT_EQ(themeDecodedImage(bytes).size(), QSize(2, 1));
        // The two digits at positions 3 and 5 are the width and the height, so "2 1" becomes "1 2"
        // at equal length. For the wrapped case the write goes to `storage` itself, because
        // writing through the byte array would make it copy the data first and the in-place change
        // would not happen.
        if (c.wrapsRawBytes) {
            storage[3] = '1';
            storage[5] = '2';
        } else {
            bytes[3] = '1';
            bytes[5] = '2';
        }
        EXPECT_EQ(themeImagePixelSize(bytes), QSizeF(1, 2)) << "a stale size for changed bytes";
        EXPECT_EQ(themeDecodedImage(bytes).size(), QSize(1, 2)) << "a stale decoded image for changed bytes";
    }
}

// ---- The selected image and the window's events

class ThemePreviewPointingTest : public ThemePreviewWorkspaceTest {
protected:
    ThemePreviewPointingTest()
    {
        ThemeDefinition definition = fixture.draft->definition();
        definition.capsule.background.kind = ThemeLayerKind::image;
        definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
        definition.capsule.background.clipsToShape = false;
        // The assets are set before the definition that refers to them, so the draft does not name
        // an image it lacks.
        fixture.draft->setAssets({{ThemeAssetRole::capsuleBackground, testing::pngOfSize(100, 50)}});
        fixture.draft->setDefinition(definition);
        // Closes the open edit step and then empties the stack. The tests can count undo steps
        // from 0, and the first drag cannot merge into this preparation.
        fixture.draft->endCoalescing();
        fixture.stack.clear();
        workspace->setReduceMotion(true);
        workspace->setRecord(testing::recordOf(fixture.draft->definition(), fixture.draft->assets()));
        auto *stack = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        stack->addWidget(field);
        // Adding the workspace to the layout makes it a child of the window, although the
        // fixture's smart pointer still owns it. The destructor below has to undo this.
        stack->addWidget(workspace.get());
        window.resize(960, 900);
        window.show();
        window.activateWindow();
        // Keys are sent to the focused widget, and a widget holds the application's focus only in
        // an active window, so the tests wait for activation before they begin.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QApplication::processEvents();
        canvas().gatherRegions();
    }

    // The window is destroyed before the base fixture's members and would delete its child widgets
    // with it. Taking the workspace out first leaves its deletion to the smart pointer and
    // prevents it from happening twice.
    ~ThemePreviewPointingTest() override { workspace->setParent(nullptr); }

    // Must be called when the region is known to be gathered, since the result is taken out of the
    // optional without a check. The frame is the one from the last gathering.
    ThemeInspectionRegion image() { return *regionOf("capsule.Recording", {T::capsuleBackgroundImage}); }

    ThemeOffset offset() const { return fixture.draft->definition().capsule.background.offset; }

    bool send(QEvent &event, QObject *receiver = nullptr)
    {
        // Calls the monitor directly and returns whether it consumed the event. The event is not
        // delivered to any widget, so a result of false means that it would have gone on to its
        // receiver.
        return workspace->monitor().handle(receiver ? receiver : &canvas(), &event);
    }
    bool key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent event(type, code, modifiers);
        // Sent to whichever widget has the focus, and to the window if none has, as Qt does with
        // real keys. The monitor can therefore treat a focused text field differently.
        return send(event, QApplication::focusWidget() ? QApplication::focusWidget() : &window);
    }
    bool mouse(QEvent::Type type, QPointF canvasPoint, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF global = canvas().mapToGlobal(canvasPoint);
        // The canvas point serves as both local and window position, while the global one is
        // computed from it. For a move, the changed button is none and the held buttons are passed
        // separately, which is how a drag differs from a hover.
        QMouseEvent event(type, canvasPoint, canvasPoint, global, button, buttons, Qt::NoModifier);
        return send(event);
    }

    QWidget window;
    QLineEdit *field = nullptr;
};

TEST_F(ThemePreviewPointingTest, ASelectedImageShowsItsOutlineAndFourHandlesOnItsCorners)
{
    const ThemeInspectionRegion region = image();
    EXPECT_EQ(region.frame.size(), QSizeF(100, 50));
    coordinator.selectObject(region);
    const QImage drawn = rendered(canvas().overlay());
    const QPointF corners[] = {region.frame.topLeft(), region.frame.topRight(), region.frame.bottomLeft(),
                               region.frame.bottomRight()};
    for (const QPointF &corner : corners) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        // White inside the 7 × 7 square around the corner, nothing a little beyond it.
        EXPECT_EQ(drawn.pixelColor((corner + QPointF(-1, -1)).toPoint()), QColor(Qt::white));
        // A handle reaches 3.5 points from its corner, so one point away is inside it and six
        // points away is outside. The probes lie on the diagonal, where they miss the straight
        // lines of the outline as well.
        EXPECT_EQ(drawn.pixelColor((corner + QPointF(1, 1)).toPoint()), QColor(Qt::white));
        EXPECT_EQ(drawn.pixelColor((corner + QPointF(-6, -6)).toPoint()).alpha(), 0);
        EXPECT_EQ(drawn.pixelColor((corner + QPointF(6, 6)).toPoint()).alpha(), 0);
    }
    coordinator.selectObject(std::nullopt);
    EXPECT_EQ(rendered(canvas().overlay()).pixelColor(region.frame.topLeft().toPoint()).alpha(), 0);
}

TEST_F(ThemePreviewPointingTest, DraggingTheImageIsOneUndoStepAndCtrlZOrEscapeMidDragOnlyCancelsIt)
{
    const QPointF start = image().frame.center();
    // Press, drag 40 to the right, release: one step, undone by Ctrl+Z.
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton));
    EXPECT_TRUE(workspace->monitor().isDraggingImage());
    EXPECT_TRUE(mouse(QEvent::MouseMove, start + QPointF(40, 0), Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(offset().x, 40);
    EXPECT_TRUE(mouse(QEvent::MouseButtonRelease, start + QPointF(40, 0), Qt::LeftButton, Qt::NoButton));
    // Press, move and release together make one step. The undo that follows must bring the offset
    // from 40 back to 0 in one go.
    EXPECT_EQ(fixture.stack.count(), 1);
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(offset().x, 0);

    // Mid-drag, Ctrl+Z and Escape each put the image back, are consumed and leave no step.
    for (const Qt::Key cancel : {Qt::Key_Z, Qt::Key_Escape}) {
        // After the undo above, the stack holds one step and stands at index 0. Both must be
        // unchanged after a cancelled drag, so the undone move can still be redone.
        const int steps = fixture.stack.count();
        const int index = fixture.stack.index();
        // The image went back to its old place, so the regions are gathered again before its
        // centre is used for the next press.
        canvas().gatherRegions();
        EXPECT_TRUE(mouse(QEvent::MouseButtonPress, image().frame.center(), Qt::LeftButton, Qt::LeftButton));
        EXPECT_TRUE(mouse(QEvent::MouseMove, image().frame.center() + QPointF(25, 0), Qt::NoButton, Qt::LeftButton));
        EXPECT_EQ(offset().x, 25);
        EXPECT_TRUE(key(cancel, cancel == Qt::Key_Z ? Qt::ControlModifier : Qt::NoModifier));
        EXPECT_EQ(offset().x, 0);
        EXPECT_FALSE(workspace->monitor().isDraggingImage());
        EXPECT_EQ(fixture.stack.count(), steps);
        EXPECT_EQ(fixture.stack.index(), index);
        // Cancelling a drag keeps the image selected. Escape outside a drag is different and
        // clears the selection.
        EXPECT_TRUE(coordinator.selectedRegionID().has_value());
    }
}

// Counts the paint events of every widget and the largest area the selection layer repaints.
class PaintRecorder final : public QObject {
public:
    // Installed on the application, the filter sees the events of every object before their
    // receivers do, so no widget has to be named beforehand. It must be removed in the destructor,
    // at the end of the test's scope.
    PaintRecorder() { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    template<typename View>
    int paintsOf() const
    {
        // Adds up the paints of all the recorded widgets of this class, subclasses included. The
        // cast looks into each stored object, so the recorded widgets have to be alive when the
        // count is taken.
        int count = 0;
        for (const auto &[widget, paints] : m_paints)
            count += qobject_cast<View *>(widget) ? paints : 0;
        return count;
    }
    qint64 largestOverlayArea = 0;
    int layoutRequestsTo(QObject *receiver) const
    {
        // An object that never received a layout request is not in the map and counts as 0.
        // Searching instead of indexing also lets the method be const.
        const auto found = m_layoutRequests.find(receiver);
        return found == m_layoutRequests.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++m_layoutRequests[watched];
        if (event->type() == QEvent::Paint) {
            ++m_paints[watched];
            if (qobject_cast<ThemePreviewInspectionOverlay *>(watched)) {
                // The area repainted, not its bounding box: with the states laid out in rows, an
                // outline's pieces in cells far apart span most of the canvas between them.
                qint64 area = 0;
                for (const QRect &piece : static_cast<QPaintEvent *>(event)->region())
                    area += qint64(piece.width()) * piece.height();
                // Keeps the largest single paint event and not a sum, because the question is how
                // much one drag step repaints.
                largestOverlayArea = std::max(largestOverlayArea, area);
            }
        }
        // The base filter returns false, so the events go on to their receivers and the recorder
        // changes nothing it measures.
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<QObject *, int> m_paints;
    std::map<QObject *, int> m_layoutRequests;
};

TEST_F(ThemePreviewPointingTest, ADragStepRepaintsTheCapsulesAndTheOutlineButNeitherTheResultPanelsNorTheWholeCanvas)
{
    const QPointF start = image().frame.center();
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton));
    // The editor hands every change of the draft to the previews.
    const auto follow = [this] {
        workspace->setRecord(testing::recordOf(fixture.draft->definition(), fixture.draft->assets()));
        QApplication::processEvents();
    };
    // Brings the previews up to date with the press before the recorder exists, so what selecting
    // the image repaints is not counted as part of the steps.
    follow();
    PaintRecorder paints;
    for (int dx = 1; dx <= 5; ++dx) {
        // Five moves of 4 points each, up to 20. Events are processed after every move, because Qt
        // would otherwise merge the pending paints and the count could stay below the number of
        // steps.
        ASSERT_TRUE(mouse(QEvent::MouseMove, start + QPointF(4 * dx, 0), Qt::NoButton, Qt::LeftButton));
        follow();
    }
    EXPECT_GE(paints.paintsOf<ThemeSurfaceWidget>(), 5) << "the dragged image was not drawn again";
    EXPECT_EQ(paints.paintsOf<TextEditorContent>(), 0) << "the result panels were repainted for the capsule's image";
    EXPECT_EQ(paints.paintsOf<QueueBadgeView>(), 0) << "the queue badges were repainted for the capsule's image";
    // A moved image moves no cell: the grid is not laid out again, so the regions are gathered
    // once a step and not a second time for the layout's echo.
    EXPECT_EQ(paints.layoutRequestsTo(&canvas()), 0) << "a drag step laid the capsule grid out again";
    EXPECT_GT(paints.largestOverlayArea, 0);
    EXPECT_LT(paints.largestOverlayArea, qint64(canvas().width()) * canvas().height() / 4)
        << "the outline repainted the whole canvas";
    ASSERT_TRUE(mouse(QEvent::MouseButtonRelease, start + QPointF(20, 0), Qt::LeftButton, Qt::NoButton));

    // An edit the panels show repaints them.
    ThemeDefinition definition = fixture.draft->definition();
    // The counterpart to the zero above: a change that the panels do show must raise the same
    // counter. Otherwise the zero could just mean that their paints are not recorded.
    definition.resultPanel.cornerRadius += 3;
    fixture.draft->setDefinition(definition);
    follow();
    EXPECT_GT(paints.paintsOf<TextEditorContent>(), 0);
}

// What the previews keep between the steps of an edit must never stand in for the edit: after an
// image drag and a border fade, every capsule of the grid draws what a capsule made afresh for the
// edited theme draws, and no longer what it drew before.
TEST_F(ThemePreviewPointingTest, AfterAnImageDragAndABorderFadeEveryCapsuleDrawsWhatAFreshCapsuleDraws)
{
    QImage halves(100, 50, QImage::Format_ARGB32);
    // Two plainly different halves make a shift visible: with a single colour the moved and the
    // unmoved image would look alike wherever the image covers the capsule.
    halves.fill(QColor(220, 40, 40));
    // The temporary painter ends with this statement, so its drawing is finished before the image
    // is saved.
    QPainter(&halves).fillRect(50, 0, 50, 50, QColor(30, 60, 230));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    halves.save(&buffer, "PNG");
    ThemeDefinition definition = fixture.draft->definition();
    definition.capsule.background.clipsToShape = true;
    definition.capsule.borderEnabled = true;
    definition.capsule.borderWidth = 2;
    fixture.draft->setAssets({{ThemeAssetRole::capsuleBackground, png}});
    fixture.draft->setDefinition(definition);
    const auto follow = [this] {
        workspace->setRecord(testing::recordOf(fixture.draft->definition(), fixture.draft->assets()));
        QApplication::processEvents();
    };
    follow();
    canvas().gatherRegions();
    const auto drawnCells = [this] {
        QList<QImage> images;
        for (const ThemeStateMatrixPreview::Cell &cell : canvas().capsuleMatrix().cells())
            images.append(rendered(*cell.content));
        return images;
    };
    // Taken after the first update and before any edit, so it holds what a capsule would still
    // show if something kept from earlier were drawn.
    const QList<QImage> before = drawnCells();

    const QPointF start = image().frame.center();
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton));
    // Six steps of 3 points give the offset of 18. Updating after each one gives the previews the
    // chance to keep intermediate results, which is where stale drawing could come from.
    for (int step = 1; step <= 6; ++step) {
        ASSERT_TRUE(mouse(QEvent::MouseMove, start + QPointF(3 * step, 0), Qt::NoButton, Qt::LeftButton));
        follow();
    }
    ASSERT_TRUE(mouse(QEvent::MouseButtonRelease, start + QPointF(18, 0), Qt::LeftButton, Qt::NoButton));
    ASSERT_EQ(offset().x, 18);
    for (const double opacity : {0.8, 0.5, 0.3}) {
        // Read from the draft anew each time, so the fade is added to the dragged offset. Reusing
        // the definition from before the drag would put the image back.
        definition = fixture.draft->definition();
        definition.capsule.border.opacity = opacity;
        fixture.draft->setDefinition(definition);
        follow();
    }

    const ThemeRecord edited = testing::recordOf(fixture.draft->definition(), fixture.draft->assets());
    const QList<QImage> after = drawnCells();
    const QList<ThemeStateMatrixPreview::Cell> &cells = canvas().capsuleMatrix().cells();
    for (qsizetype index = 0; index < cells.size(); ++index) {
        SCOPED_TRACE(cells[index].instanceID.toStdString());
        CapsuleCell fresh(edited, cells[index].state);
        // A difference of 2 per channel is allowed for rounding on different drawing paths. The
        // check after it demands more than 30 against the earlier picture, so the two cannot both
        // pass for an unchanged capsule.
        EXPECT_LE(testing::largestChannelDifference(after[index], rendered(fresh.content)), 2);
        EXPECT_GT(testing::largestChannelDifference(after[index], before[index]), 30) << "the edit is not shown";
    }
}

TEST_F(ThemePreviewPointingTest, KeysAreConsumedOrPassedByTheStateTheyMeet)
{
    coordinator.selectObject(image());
    struct Case {
        const char *name;
        bool enabled;
        bool fieldFocused;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        double offsetAfter;
        bool selectedAfter;
    };
    // Every case starts with the image selected at offset 0, so the offset column is also the
    // distance moved. "Consumed" is what the monitor returns: arrows count as used only when they
    // nudge, while Escape clears the selection and is still passed on.
    const Case cases[] = {
        {"left arrow nudges 1", true, false, Qt::Key_Left, Qt::NoModifier, true, -1, true},
        {"shift right nudges 10", true, false, Qt::Key_Right, Qt::ShiftModifier, true, 10, true},
        {"control arrow passes", true, false, Qt::Key_Right, Qt::ControlModifier, false, 0, true},
        {"arrow in a field passes", true, true, Qt::Key_Left, Qt::NoModifier, false, 0, true},
        {"escape in a field passes and keeps the selection", true, true, Qt::Key_Escape, Qt::NoModifier, false, 0, true},
        {"a letter passes", true, false, Qt::Key_A, Qt::NoModifier, false, 0, true},
        {"escape clears the selection and still reaches the window", true, false, Qt::Key_Escape, Qt::NoModifier,
         false, 0, false},
        {"disabled: arrows pass", false, false, Qt::Key_Left, Qt::NoModifier, false, 0, true},
        {"disabled: ctrl+z is swallowed", false, false, Qt::Key_Z, Qt::ControlModifier, true, 0, true},
        {"disabled: ctrl+shift+z is swallowed", false, true, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true,
         0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case moved, and closing the step keeps this reset from merging
        // with the nudge that follows.
        fixture.draft->setImageTransform(ThemeAssetRole::capsuleBackground, 1, {0, 0});
        fixture.draft->endCoalescing();
        const int index = fixture.stack.index();
        // Selected again for every case, since the plain Escape case leaves nothing selected. This
        // comes before the coordinator may be disabled.
        coordinator.selectObject(image());
        coordinator.setEnabled(c.enabled);
        if (c.fieldFocused)
            field->setFocus();
        else
            workspace->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(key(c.key, c.modifiers), c.consumed);
        EXPECT_EQ(offset().x, c.offsetAfter);
        EXPECT_EQ(coordinator.selectedRegionID().has_value(), c.selectedAfter);
        // While disabled, the undo key is consumed without undoing anything, so the position in
        // the stack must not move.
        if (!c.enabled) {
            EXPECT_EQ(fixture.stack.index(), index);
        }
        coordinator.setEnabled(true);
    }
    // A disabled coordinator ignores the mouse; the shortcut of Ctrl+Z is claimed either way.
    coordinator.setEnabled(false);
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, image().frame.center(), Qt::LeftButton, Qt::LeftButton));
    // Qt asks with this event whether a widget wants a key before a shortcut takes it. Claiming
    // Ctrl+Z here makes it arrive as a key press, which the monitor can then handle. A plain
    // letter is left alone.
    EXPECT_TRUE(key(Qt::Key_Z, Qt::ControlModifier, QEvent::ShortcutOverride));
    EXPECT_FALSE(key(Qt::Key_A, Qt::NoModifier, QEvent::ShortcutOverride));
}

TEST_F(ThemePreviewPointingTest, CtrlZInAFocusedFieldUndoesTheDraftAndNotTheField)
{
    field->setFocus();
    // Gives the field an undo history of its own, so the key has two possible targets. The rename
    // that follows is the newest step of the draft.
    QTest::keyClicks(field, QStringLiteral("abc"));
    fixture.edit([](ThemeDefinition &definition) { definition.name = QStringLiteral("Renamed"); });
    fixture.draft->endCoalescing();
    ASSERT_EQ(fixture.draft->definition().name, QStringLiteral("Renamed"));
    // Sent through Qt's normal delivery and not through the helper, so the test also needs the
    // monitor to be installed and to get the key before the field does.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(fixture.draft->definition().name, QStringLiteral("Renamed"));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
}

TEST_F(ThemePreviewPointingTest, ARightClickListsEveryObjectUnderThePointerOnce)
{
    const ThemeInspectionRegion region = image();
    EXPECT_TRUE(mouse(QEvent::MouseButtonPress, region.frame.center(), Qt::RightButton, Qt::RightButton));
    QStringList titles;
    for (const ThemeTokenMenuItem &item : menu.items)
        titles << item.title;
    EXPECT_TRUE(titles.contains(localizedString(QStringLiteral("theme.editor.object.capsuleBackgroundImage"))));
    EXPECT_TRUE(titles.contains(localizedString(QStringLiteral("theme.editor.object.capsule"))));
    // A set drops repeated titles, so equal sizes mean that no object is listed twice, even where
    // several regions under the pointer stand for the same one.
    EXPECT_EQ(titles.size(), QSet<QString>(titles.begin(), titles.end()).size());
    // Moves are never consumed; they follow the hover.
    EXPECT_FALSE(mouse(QEvent::MouseMove, region.frame.center(), Qt::NoButton, Qt::NoButton));
    EXPECT_TRUE(coordinator.activeRegionID().has_value());
}

TEST_F(ThemePreviewPointingTest, MovingTheCanvasToAnotherWindowFollowsItAndRestoresTheFirst)
{
    ThemePreviewInspectionMonitor &monitor = workspace->monitor();
    EXPECT_EQ(monitor.monitoredWindow(), &window);
    // Without mouse tracking Qt reports moves only while a button is held, and hovering would not
    // work. The monitor turns it on for the window it watches.
    EXPECT_TRUE(window.hasMouseTracking());
    QWidget other;
    other.setMouseTracking(false);
    workspace->setParent(&other);
    // Giving a widget a new parent hides it, so it has to be shown again.
    workspace->show();
    other.show();
    QApplication::processEvents();
    EXPECT_EQ(monitor.monitoredWindow(), &other);
    EXPECT_TRUE(other.hasMouseTracking());
    // The first window did not track the mouse before it was monitored and must be left that way,
    // or it would go on receiving moves that nothing uses.
    EXPECT_FALSE(window.hasMouseTracking());
    EXPECT_TRUE(canvas().hasMouseTracking());
    // `other` is destroyed when this test body ends, before the fixture's destructor runs, and
    // would delete the workspace that the smart pointer owns. It is therefore taken out here.
    workspace->setParent(nullptr);
}

// The play and stop symbols take the palette's button text: on a dark desktop the style's black
// media icons could not be seen.
TEST(ThemePreviewToolbarTest, ThePlayAndStopSymbolsAreDrawnInTheButtonTextColour)
{
    const QPalette before = QApplication::palette();
    for (const QPalette &palette : {testing::darkDesktopPalette(), QPalette(Qt::white)}) {
        // Set before the symbol is made, because the action's icon takes its colour when it is
        // created. The palette is the application's, so the old one is put back at the end for the
        // tests that follow.
        QApplication::setPalette(palette);
        const QColor text = palette.color(QPalette::ButtonText);
        for (const bool isPreviewing : {false, true}) {
            QAction action;
            themePreviewToolbar::showPreviewState(action, isPreviewing);
            const QImage symbol = action.icon().pixmap(16, 16).toImage();
            ASSERT_FALSE(symbol.isNull());
            // The middle of either symbol is solid.
            EXPECT_EQ(symbol.pixelColor(8, 8).rgb(), text.rgb()) << text.name().toStdString() << " " << isPreviewing;
            // The corner stays empty, so the symbol is a shape on a clear background and not a
            // filled square that would pass the check of the middle as well.
            EXPECT_EQ(symbol.pixelColor(0, 0).alpha(), 0);
        }
    }
    QApplication::setPalette(before);
}
} // namespace
} // namespace talvenor
