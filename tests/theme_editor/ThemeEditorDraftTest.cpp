/*
 * Checks the draft's editing rules one by one: which edits share an undo step, what transactions,
 * groups and input sessions do to the history, and what loading or resetting leaves behind. The
 * tests edit through the draft and read the result from its snapshots and from the fixture's undo
 * stack, whose count shows how many steps were registered. Time passes only when a test advances
 * the manual clock, so the merging window is exact. Further tests cover the changed key paths, the
 * names by which edits are told apart for merging.
 */
#include "ThemeEditorDocumentFixture.h"

#include "theme/ThemePackage.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::DraftFixture;
using testing::defaultThemeDefinition;
using testing::pngOfSize;

// GoogleTest builds a new fixture for each test, so each one starts with its own clock, an empty
// stack and a new draft.
class ThemeEditorDraftTest : public ::testing::Test, public DraftFixture {};

// The tokens a run of edits touches.
enum class Token { primaryRed, secondaryGreen };

// The delay passes before the edit, so it is the distance from the previous edit and not from the
// start of the run.
struct TimedEdit {
    std::chrono::milliseconds delay;
    Token token;
};

struct CoalescingCase {
    const char *name;
    std::vector<TimedEdit> edits;
    int expectedSteps;
};

// Runs one list of timed edits per case and compares the number of steps on the stack.
class ThemeEditorDraftCoalescingTest : public ::testing::TestWithParam<CoalescingCase>, public DraftFixture {};

TEST_P(ThemeEditorDraftCoalescingTest, EditsOfOneTokenWithinTheSlidingWindowMakeOneStep)
{
    // The value grows with each edit, because writing an equal value would register nothing and
    // spoil the count.
    double value = 0.3;
    for (const TimedEdit &edit : GetParam().edits) {
        clock.advance(edit.delay);
        value += 0.01;
        // The loop variable hides the fixture's edit(), hence the explicit this.
        this->edit([&](ThemeDefinition &definition) {
            (edit.token == Token::primaryRed ? definition.palette.primary.red : definition.palette.secondary.green) = value;
        });
    }
    EXPECT_EQ(stack.count(), GetParam().expectedSteps);
    // Undoing every step brings the theme as it started.
    while (draft->undo()) {
    }
    EXPECT_EQ(draft->definition(), draft->baseline());
}

// The window is inclusive, so 700 ms still merges and 800 ms does not. In windowSlides the third
// edit comes 1100 ms after the first but 600 ms after the second, which is what counts. In
// backToTheFirstToken the third edit is only 200 ms after the first, yet the other token in
// between has ended that run, so there are 3 steps.
INSTANTIATE_TEST_SUITE_P(
    Window, ThemeEditorDraftCoalescingTest,
    ::testing::Values(
        CoalescingCase{"halfSecondApart", {{0ms, Token::primaryRed}, {500ms, Token::primaryRed}}, 1},
        CoalescingCase{"beyondTheWindow", {{0ms, Token::primaryRed}, {800ms, Token::primaryRed}}, 2},
        CoalescingCase{"exactlyTheWindow", {{0ms, Token::primaryRed}, {700ms, Token::primaryRed}}, 1},
        CoalescingCase{"windowSlides", {{0ms, Token::primaryRed}, {500ms, Token::primaryRed}, {600ms, Token::primaryRed}}, 1},
        CoalescingCase{"twoTokens", {{0ms, Token::primaryRed}, {100ms, Token::secondaryGreen}}, 2},
        CoalescingCase{"backToTheFirstToken",
                       {{0ms, Token::primaryRed}, {100ms, Token::secondaryGreen}, {100ms, Token::primaryRed}}, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// Inside a session neither the clock nor the token splits a step: two different colors changed 5 s
// apart still count as one.
TEST_F(ThemeEditorDraftTest, AnInputSessionMergesUntilItEndsWhateverTheTime)
{
    const QUuid field = QUuid::createUuid();
    draft->beginInputSession(field);
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.5; });
    clock.advance(5s);
    edit([](ThemeDefinition &d) { d.palette.secondary.green = 0.5; });
    EXPECT_EQ(stack.count(), 1);

    // Ending someone else's session changes nothing.
    draft->endInputSession(QUuid::createUuid());
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.6; });
    EXPECT_EQ(stack.count(), 1);

    // Ending a session closes its step for good. The same id begun again does not pick it up, even
    // though no time has passed.
    draft->endInputSession(field);
    draft->beginInputSession(field);
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.7; });
    EXPECT_EQ(stack.count(), 2);
}

// Writing the definition back unchanged must leave both the stack and the time of the last change
// alone.
TEST_F(ThemeEditorDraftTest, AnEqualWriteRegistersNothingAndKeepsTheWindow)
{
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.5; });
    clock.advance(600ms);
    draft->setDefinition(draft->definition());
    EXPECT_EQ(stack.count(), 1);
    // Measured from the first edit, 1 s has passed: had the equal write restarted the window,
    // this would merge.
    clock.advance(400ms);
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.6; });
    EXPECT_EQ(stack.count(), 2);
}

// Undo and redo only move the position in the stack; the count stays at 1 and the step reads the
// same from both sides.
TEST_F(ThemeEditorDraftTest, UndoAndRedoRestoreEachOtherUnderOneNameWithoutAddingSteps)
{
    const ThemeEditorSnapshot before = draft->snapshot();
    edit([](ThemeDefinition &d) { d.capsule.cornerRadius = 12; });
    const ThemeEditorSnapshot after = draft->snapshot();

    ASSERT_TRUE(draft->undo());
    EXPECT_EQ(draft->snapshot(), before);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.redoText(), QStringLiteral("theme.editor.edit_action"));

    ASSERT_TRUE(draft->redo());
    EXPECT_EQ(draft->snapshot(), after);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("theme.editor.edit_action"));

    // An edit right after an undo starts its own step, even within the window.
    ASSERT_TRUE(draft->undo());
    edit([](ThemeDefinition &d) { d.capsule.cornerRadius = 13; });
    // The count stays at 1 because the new step replaces the undone one, which can no longer be
    // redone. The index of 1 shows that the new step is applied.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.index(), 1);
}

// A reset is itself an undoable step, and on a draft that already equals its baseline it registers
// none.
TEST_F(ThemeEditorDraftTest, ResetToBaselineIsOneStepOnlyWhenThereIsSomethingToReset)
{
    draft->resetToBaseline();
    EXPECT_EQ(stack.count(), 0);

    edit([](ThemeDefinition &d) { d.palette.accent.blue = 0.9; });
    draft->setAssets({{ThemeAssetRole::capsuleBackground, pngOfSize(4, 4)}});
    ASSERT_TRUE(draft->isDirty());
    const ThemeEditorSnapshot dirty = draft->snapshot();
    // Counted here so that the check below covers the reset alone, however many steps the two
    // edits made.
    const int steps = stack.count();

    draft->resetToBaseline();
    EXPECT_FALSE(draft->isDirty());
    // The clock has not moved since the edits, so this also shows that a reset does not merge into
    // the step before it.
    EXPECT_EQ(stack.count(), steps + 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("theme.editor.reset"));

    draft->undo();
    EXPECT_EQ(draft->snapshot(), dirty);
}

// An installed theme names its image in its package; the document made from it holds the bytes, so
// that exporting over that very package (or the package changing meanwhile) loses nothing.
TEST_F(ThemeEditorDraftTest, ADocumentOpenedFromAPackageKeepsItsBytesWhenThePackageGoes)
{
    // The layer must be of the image kind and name its role, so that the definition refers to the
    // image stored in the package.
    ThemeDefinition withImage = draft->definition();
    withImage.capsule.foregroundDecoration.kind = ThemeLayerKind::image;
    withImage.capsule.foregroundDecoration.asset = ThemeAssetRole::capsuleForeground;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("leaf.tlvtheme"));
    themePackage::write(withImage, {{ThemeAssetRole::capsuleForeground, pngOfSize(3, 2)}}, std::nullopt, path);
    draft->load(themePackage::read(path), std::nullopt);
    // Must succeed before the bytes are read; with the package still there, the test could not
    // tell held bytes from a later read of the file.
    ASSERT_TRUE(QFile::remove(path));

    const QByteArray image = draft->assets().at(ThemeAssetRole::capsuleForeground).bytes();
    // Decoding the bytes shows that they are a whole image and not merely present; 3 by 2 is the
    // size written above.
    EXPECT_EQ(QImage::fromData(image).size(), QSize(3, 2));
}

// Removing an image changes both the assets and the definition. Alone these are two steps, so it
// takes two undos to get back; a group joins them into one.
TEST_F(ThemeEditorDraftTest, RemovingAnImageIsTwoStepsAloneAndOneInsideAGroup)
{
    ThemeDefinition withImage = draft->definition();
    withImage.capsule.foregroundDecoration.kind = ThemeLayerKind::image;
    withImage.capsule.foregroundDecoration.asset = ThemeAssetRole::capsuleForeground;
    draft->load(testing::recordOf(withImage, {{ThemeAssetRole::capsuleForeground, pngOfSize(2, 2)}}),
                std::nullopt);
    // Setting names registers no step, so the count of 2 below comes from the removal alone.
    draft->setAssetNames({{ThemeAssetRole::capsuleForeground, QStringLiteral("leaf.png")}});

    draft->removeAsset(ThemeAssetRole::capsuleForeground);
    EXPECT_EQ(stack.count(), 2);
    EXPECT_TRUE(draft->assets().empty());
    EXPECT_TRUE(draft->assetNames().empty());
    // The layer keeps its other settings.
    EXPECT_EQ(draft->definition().capsule.foregroundDecoration.asset, std::nullopt);
    // Only the reference to the asset is cleared; the layer remains an image layer that has no
    // image.
    EXPECT_EQ(draft->definition().capsule.foregroundDecoration.kind, ThemeLayerKind::image);

    draft->undo();
    draft->undo();
    EXPECT_EQ(draft->definition(), withImage);
    ASSERT_EQ(draft->assets().size(), 1u);

    // Drops the two undone steps, so the grouped removal is counted from zero.
    stack.clear();
    draft->performGrouped(QStringLiteral("theme.editor.remove_image"),
                          [&] { draft->removeAsset(ThemeAssetRole::capsuleForeground); });
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("theme.editor.remove_image"));
}

// The name edit, the asset name and the open transaction are all there to be swept away: loading
// has to clear each of them along with the stack.
TEST_F(ThemeEditorDraftTest, LoadForgetsTheHistoryAndLeavesACleanDraftWithoutNames)
{
    edit([](ThemeDefinition &d) { d.name = QStringLiteral("Changed"); });
    draft->setAssetNames({{ThemeAssetRole::panelBackground, QStringLiteral("old.png")}});
    draft->beginTransaction();

    ThemeDefinition loaded = defaultThemeDefinition();
    loaded.id = QStringLiteral("forest");
    draft->load(testing::recordOf(loaded, {{ThemeAssetRole::panelBackground, pngOfSize(3, 3)}}),
                QStringLiteral("forest"));

    EXPECT_EQ(stack.count(), 0);
    EXPECT_FALSE(draft->isDirty());
    EXPECT_FALSE(draft->isTransactionOpen());
    EXPECT_TRUE(draft->assetNames().empty());
    EXPECT_EQ(draft->assets().size(), 1u);
    EXPECT_EQ(draft->sourceThemeID(), QStringLiteral("forest"));
    // The loaded definition becomes the new baseline, and from here on dirty is measured against
    // it.
    EXPECT_EQ(draft->baseline(), loaded);

    // Names alone never make the draft dirty.
    draft->setAssetNames({{ThemeAssetRole::panelBackground, QStringLiteral("renamed.png")}});
    EXPECT_FALSE(draft->isDirty());
    EXPECT_EQ(stack.count(), 0);

    // Undoing back to the baseline makes it clean again.
    edit([](ThemeDefinition &d) { d.waveform.barCount = 7; });
    EXPECT_TRUE(draft->isDirty());
    draft->undo();
    EXPECT_FALSE(draft->isDirty());
}

// The color edit beforehand shows that an untitled theme takes its palette from the default and
// not from the draft it replaces.
TEST_F(ThemeEditorDraftTest, UntitledThemesStartFromTheDefaultWithTheAuthor)
{
    edit([](ThemeDefinition &d) { d.palette.primary.red = 1; });
    draft->startUntitled(QStringLiteral("Grace"));
    EXPECT_EQ(draft->definition().id, QStringLiteral("untitled-theme"));
    EXPECT_EQ(draft->definition().name, QStringLiteral("Untitled Theme"));
    EXPECT_EQ(draft->definition().author, QStringLiteral("Grace"));
    EXPECT_EQ(draft->definition().palette, defaultThemeDefinition().palette);
    EXPECT_EQ(draft->sourceThemeID(), std::nullopt);
    EXPECT_EQ(stack.count(), 0);
    // The new name, id and author belong to the baseline too, so a draft just started is not
    // dirty.
    EXPECT_FALSE(draft->isDirty());
}

// The id is stored in lower case whatever the caller passes, and the change can be undone like
// other edits.
TEST_F(ThemeEditorDraftTest, SetThemeIDLowerCasesAndRecords)
{
    draft->setThemeID(QStringLiteral("My-Theme"));
    EXPECT_EQ(draft->definition().id, QStringLiteral("my-theme"));
    EXPECT_EQ(stack.count(), 1);
}

// Covers the ways a transaction can end: a commit with changes, a commit back at the start, a
// revert, and commits with nothing to register. Only the first of these adds a step.
TEST_F(ThemeEditorDraftTest, TransactionsMakeOneStepNoneWhenUnchangedAndRevertWithoutAStep)
{
    const ThemeEditorSnapshot start = draft->snapshot();
    draft->beginTransaction();
    for (int move = 1; move <= 50; ++move) {
        // Each of the 50 moves changes the draft at once, but none reaches the stack before the
        // commit. If the repeated begin took a new starting point, the undo below would go back to
        // a later move instead of the start.
        draft->setImageTransform(ThemeAssetRole::capsuleBackground, 1, ThemeOffset{.x = double(move), .y = 0});
        // A second begin joins the open transaction.
        draft->beginTransaction();
    }
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(draft->isTransactionOpen());
    draft->undo();
    EXPECT_EQ(draft->snapshot(), start);
    stack.clear();

    draft->beginTransaction();
    draft->setImageTransform(ThemeAssetRole::capsuleBackground, 2, ThemeOffset{.x = 9, .y = 9});
    // Brings scale and offset back to their starting values, so the commit compares equal
    // snapshots and registers nothing.
    draft->setImageTransform(ThemeAssetRole::capsuleBackground, 1, ThemeOffset{});
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    EXPECT_EQ(stack.count(), 0);

    draft->beginTransaction();
    draft->setImageTransform(ThemeAssetRole::capsuleBackground, 3, ThemeOffset{.x = 4, .y = 4});
    draft->revertTransaction();
    EXPECT_EQ(draft->snapshot(), start);
    EXPECT_EQ(stack.count(), 0);

    // A commit without an open transaction changes nothing; the first edit after a commit
    // starts its own step.
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.9; });
    // An empty transaction adds no step but still ends merging. Without it the two edits of red,
    // with 0 ms between them, would share one step and the count would be 1.
    draft->beginTransaction();
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.8; });
    EXPECT_EQ(stack.count(), 2);
}

// While a transaction is open the draft refuses both directions and leaves the dragged state as it
// is, even though the stack holds a step that could be undone.
TEST_F(ThemeEditorDraftTest, UndoAndRedoAreRefusedWhileADragIsOpen)
{
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.9; });
    const ThemeEditorSnapshot edited = draft->snapshot();
    draft->beginTransaction();
    draft->setImageTransform(ThemeAssetRole::capsuleBackground, 1.5, ThemeOffset{.x = 10, .y = 0});
    const ThemeEditorSnapshot dragged = draft->snapshot();

    EXPECT_FALSE(draft->canUndo());
    EXPECT_FALSE(draft->undo());
    EXPECT_FALSE(draft->redo());
    EXPECT_EQ(draft->snapshot(), dragged);

    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    EXPECT_EQ(stack.count(), 2);
    // The drag is now a step of its own, so one undo removes it and leaves the earlier color edit
    // in place.
    ASSERT_TRUE(draft->undo());
    EXPECT_EQ(draft->snapshot(), edited);
}

// Undoing on the stack itself passes by the draft's refusal. The draft then gives up the open drag
// and the step is undone, so the result is the start and not a mix of old colors and dragged
// offset.
TEST_F(ThemeEditorDraftTest, AStackUndoneAroundTheDraftDropsTheDragFirst)
{
    const ThemeEditorSnapshot start = draft->snapshot();
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.9; });
    const ThemeEditorSnapshot edited = draft->snapshot();
    draft->beginTransaction();
    draft->setImageTransform(ThemeAssetRole::capsuleBackground, 1.5, ThemeOffset{.x = 10, .y = 0});

    stack.undo();
    EXPECT_FALSE(draft->isTransactionOpen());
    EXPECT_EQ(draft->snapshot(), start);
    // The drag's own commit has nothing left to register.
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    // A step pushed by this late commit would have thrown away the undone color edit. The count of
    // 1 and the redo below show that it is still there.
    EXPECT_EQ(stack.count(), 1);
    ASSERT_TRUE(draft->redo());
    EXPECT_EQ(draft->snapshot(), edited);
}

// paths is the full expected result, comma separated and in name order, so a stray change in
// another layer fails the comparison as well.
struct ImageRoleCase {
    ThemeAssetRole role;
    const char *paths;
};

class ThemeEditorImageTransformTest : public ::testing::TestWithParam<ImageRoleCase>, public DraftFixture {};

TEST_P(ThemeEditorImageTransformTest, TouchesOnlyTheRolesLayerScaleAndOffset)
{
    const ThemeDefinition before = draft->definition();
    // Scale, x and y all get values that differ from the starting ones; an unchanged member would
    // be missing from the list of paths.
    draft->setImageTransform(GetParam().role, 1.75, ThemeOffset{.x = 12, .y = -8});
    EXPECT_EQ(themeDefinition::changedKeyPaths(before, draft->definition()), QString::fromLatin1(GetParam().paths));
}

// One case per image role. The role texts may contain hyphens, which GoogleTest does not accept in
// test names, so they become underscores.
INSTANTIATE_TEST_SUITE_P(
    Roles, ThemeEditorImageTransformTest,
    ::testing::Values(
        ImageRoleCase{ThemeAssetRole::capsuleBackground,
                      ".capsule.background.offset.x,.capsule.background.offset.y,.capsule.background.scale"},
        ImageRoleCase{ThemeAssetRole::capsuleForeground,
                      ".capsule.foregroundDecoration.offset.x,.capsule.foregroundDecoration.offset.y,"
                      ".capsule.foregroundDecoration.scale"},
        ImageRoleCase{ThemeAssetRole::panelBackground,
                      ".resultPanel.background.offset.x,.resultPanel.background.offset.y,.resultPanel.background.scale"},
        ImageRoleCase{ThemeAssetRole::panelForeground,
                      ".resultPanel.foregroundDecoration.offset.x,.resultPanel.foregroundDecoration.offset.y,"
                      ".resultPanel.foregroundDecoration.scale"}),
    [](const auto &info) { return QString(kThemeAssetRoleTable.text(info.param.role)).replace(u'-', u'_').toStdString(); });

// Equal definitions give an empty string. Otherwise the paths are sorted by name and not by the
// order of the writes: scale is set first here but listed after offset.x.
TEST(ThemeDefinitionChangedKeyPathsTest, NamesTheChangedMembersInNameOrder)
{
    const ThemeDefinition base = defaultThemeDefinition();
    EXPECT_EQ(themeDefinition::changedKeyPaths(base, base), QString());

    ThemeDefinition moved = base;
    moved.capsule.background.scale = 1.5;
    moved.capsule.background.offset.x = 3;
    EXPECT_EQ(themeDefinition::changedKeyPaths(base, moved), QStringLiteral(".capsule.background.offset.x,.capsule.background.scale"));

    ThemeDefinition overlaid = base;
    // An optional member that appears or disappears is reported as one path, without its role and
    // opacity, and the result is the same in both directions.
    overlaid.feedback.progress.overlay = ThemeColorOverlay{.role = ThemeColorRole::white, .opacity = 0.2};
    EXPECT_EQ(themeDefinition::changedKeyPaths(base, overlaid), QStringLiteral(".feedback.progress.overlay"));
    EXPECT_EQ(themeDefinition::changedKeyPaths(overlaid, base), QStringLiteral(".feedback.progress.overlay"));
}

// JSON has no NaN, so such a definition cannot be compared through its encoded form. The key is
// then a new random UUID in upper case, and since no two calls return the same one, the edits
// never count as the same token.
TEST_F(ThemeEditorDraftTest, ADefinitionJsonCannotHoldGetsAKeyThatNeverMerges)
{
    ThemeDefinition broken = draft->definition();
    broken.capsule.cornerRadius = std::numeric_limits<double>::quiet_NaN();
    const QString key = themeDefinition::changedKeyPaths(draft->definition(), broken);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(key)
                    .hasMatch())
        << key.toStdString();
    EXPECT_NE(themeDefinition::changedKeyPaths(draft->definition(), broken), key);

    draft->setDefinition(broken);
    clock.advance(100ms);
    broken.capsule.cornerRadius = 4;
    // Moves the NaN to another member, so the second definition cannot be encoded either. The
    // edits are 100 ms apart, well inside the window, and still make two steps.
    broken.capsule.borderWidth = std::numeric_limits<double>::quiet_NaN();
    draft->setDefinition(broken);
    EXPECT_EQ(stack.count(), 2);
}

// The undo stack is optional. Without one the draft still changes, canUndo() is false, and the
// fixture's stack, now detached, stays empty.
TEST_F(ThemeEditorDraftTest, WithoutAnUndoStackEditsApplyAndRegisterNothing)
{
    draft->setUndoStack(nullptr);
    edit([](ThemeDefinition &d) { d.palette.primary.red = 0.2; });
    EXPECT_EQ(draft->definition().palette.primary.red, 0.2);
    EXPECT_FALSE(draft->canUndo());
    EXPECT_EQ(stack.count(), 0);
}

} // namespace
} // namespace talvenor
