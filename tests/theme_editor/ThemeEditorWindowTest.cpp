/*
 * Drives the theme editor window as a user would, through its buttons, actions and commands, and
 * checks what comes out: the draft, the status line, the questions asked, the installed themes and
 * the files on disk. The fixture builds the window on a temporary library with scripted dialogs, a
 * recorded menu, and switches for motion, keyboard modifiers and failing writes. A test first
 * queues its dialog answers, then runs the command, since an answer is taken while the command
 * runs and a question without one fails the test. Parameterised suites on the same fixture cover
 * closing, replacing an installed theme and saving before a draft is replaced. Pure rules, the
 * scroll controller and the open button are tested without a window.
 */
#include "../providers/LocalizationFixture.h"
#include "ThemeEditorDocumentFixture.h"
#include "ThemeTestFiles.h"
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/SwitchedMotionPreferences.h"
#include "support/TemporaryThemeLibrary.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "theme_editor/controls/EditorTextField.h"
#include "theme_editor/controls/ThemeEditorCompareControl.h"
#include "theme_editor/controls/ThemeRolePickerControl.h"
#include "theme_editor/document/ThemeTokenInspectionCoordinator.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorDocumentRules.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorInspectorScrollController.h"
#include "theme_editor/editor/ThemeEditorObjectTree.h"
#include "theme_editor/editor/ThemeEditorOpenButton.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/workspace/ThemePreviewCanvas.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"
#include "ui/AppFocusRegistry.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <deque>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using O = ThemeEditorObject;

// Every dialog as a script: each question takes the next answer, everything asked is written down.
class ScriptedDialogs final : public ThemeDialogs {
public:
    // Messages in the order they were shown. Tests compare the whole list, so one alert too many
    // fails as surely as a missing one.
    QStringList errors;
    // One entry per question: message, informative text and button titles joined by a bar. A test
    // that splits an entry back into its parts relies on none of the texts holding a bar
    // themselves.
    QStringList questions;
    // Answers for confirm, taken from the front, so they are queued in the order the questions
    // will come.
    std::deque<bool> confirmations;
    // Answers for ask, each the index of a button. A queued nullopt is a dialog the user
    // dismissed; an empty queue is a question the test did not expect.
    std::deque<std::optional<int>> choices;
    // None means the user cancels. Unlike the queued answers this stays set, so each later choice
    // returns the same file until a test changes it.
    std::optional<QString> chosenPackage;
    std::optional<QString> exportLocation;
    std::optional<QString> chosenImage;
    // Filled before the location is returned, so a cancelled export leaves its proposal here too.
    QStringList proposedNames;
    int packageChoices = 0;

    void showError(const QString &message) override { errors.append(message); }
    // Writes the question down and takes the next answer; true stands for the first button. With
    // no answer queued it records a failure that does not stop the test and answers false, so the
    // code under test goes on as after a cancel and the failure text names the question.
    bool confirm(const QString &message, const QString &informative, const QString &first, const QString &second) override
    {
        questions.append(QStringList{message, informative, first, second}.join(u'|'));
        if (confirmations.empty()) {
            ADD_FAILURE() << "a question nobody expected: " << questions.last().toStdString();
            return false;
        }
        const bool answer = confirmations.front();
        confirmations.pop_front();
        return answer;
    }
    // Works as confirm does, for any number of buttons: with "Export Theme…", "Discard Changes"
    // and "Cancel", an answer of 1 is a discard.
    std::optional<int> ask(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        questions.append((QStringList{message, informative} + buttons).join(u'|'));
        if (choices.empty()) {
            ADD_FAILURE() << "a question nobody expected: " << questions.last().toStdString();
            return std::nullopt;
        }
        // Copied out before the pop, which destroys the front element.
        const std::optional<int> answer = choices.front();
        choices.pop_front();
        return answer;
    }
    std::optional<QString> chooseThemePackage() override
    {
        ++packageChoices;
        return chosenPackage;
    }
    std::optional<QString> chooseExportLocation(const QString &proposedFileName) override
    {
        proposedNames.append(proposedFileName);
        return exportLocation;
    }
    std::optional<QString> chooseImage() override { return chosenImage; }
};

// Records the last menu a right click would have shown; nothing is picked unless a test picks.
class RecordedTokenMenu final : public ThemeTokenMenuPresenter {
public:
    QList<ThemeTokenMenuItem> items;
    // Kept so a test can pick an entry later by calling it with that entry's region id. It is
    // empty until a menu has been asked for, so check it before calling.
    std::function<void(const QString &)> chosen;
    // Returns at once without picking, so the caller must not count on a choice having been made
    // when this comes back.
    void popUp(const QList<ThemeTokenMenuItem> &shown, std::function<void(const QString &)> pick) override
    {
        items = shown;
        chosen = std::move(pick);
    }
};

// The common ground of the window tests. The temporary library is a base class, so its root
// folder, store and preferences exist before the members below and outlive them, the window
// included.
class ThemeEditorWindowTest : public ::testing::Test, protected testing::TemporaryThemeLibrary<> {
protected:
    // `readsInBackground`: the library reads packages on its worker thread, as in the program.
    explicit ThemeEditorWindowTest(bool readsInBackground = false)
        : TemporaryThemeLibrary({.readsInBackground = readsInBackground})
    {
        // 16,000 samples of a constant 0.25, the recording that the window's sampleRecording
        // callback hands out for playback.
        clip = root.filePath(QStringLiteral("asr-verify.wav"));
        testing::WaveFileBytes::write(clip, testing::WaveFileBytes::pcm16(std::vector<float>(16000, 0.25f)));
        // Untitled themes by this author pass the theme rules as they are.
        preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Ada"));
        // Comes last because a new window takes its author from the preferences: written after
        // this line, the name would not reach the first draft.
        makeWindow();
    }

    // Replaces the window with a fresh one. Tests call it again after changing something a window
    // takes up when it is made, such as the last author or the language. References and signal
    // spies taken from the earlier window or its view must not be used afterwards.
    void makeWindow()
    {
        // The old window goes first. Assigning the new one alone would construct it while the old
        // one still lived, with two windows on the same store and focus registry.
        window.reset();
        // The callbacks read the fixture when they are called, not now, so a test can switch
        // modifiers or failingWrite on the running window without building it anew.
        window = std::make_unique<ThemeEditorWindow>(ThemeEditorWindow::Dependencies{
            .clock = clock,
            .audioFiles = *reader,
            .sampleRecording = [this] { return std::optional<QString>(clip); },
            .defaultDefinition = testing::defaultThemeDefinition(),
            .store = store,
            .dialogs = dialogs,
            .preferences = preferences,
            .motion = motion,
            .tokenMenu = tokenMenu,
            .focusRegistry = focusRegistry,
            .keyboardModifiers = [this] { return modifiers; },
            .writePackage = [this](const ThemeDefinition &definition, const ThemeEditorSnapshot::Assets &assets,
                                   const std::optional<ThemeFontAsset> &font, const QString &path) {
                if (failingWrite) {
                    // A late failure, as a full disk gives: part of the file is already there.
                    QFile partial(path);
                    // A check that does not return, so the throw below is reached even if the file
                    // cannot be opened.
                    EXPECT_TRUE(partial.open(QIODevice::WriteOnly));
                    partial.write("PK\x03\x04 partial");
                    partial.close();
                    // This text comes back in the status line, in brackets after the file name,
                    // where the failed-export test looks for it.
                    throw ThemeFileError(QStringLiteral("No space left on device"));
                }
                themePackage::write(definition, assets, font, path);
            }});
    }

    // Shows the window and waits until it is the active one, which focus and playback checks
    // depend on. The assertion ends this helper but not the test that called it; the failure is
    // still recorded.
    void showAndActivate()
    {
        window->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The default definition under another identity, so a test names just what it cares about and
    // the rest passes the theme rules. The author matches the one the fixture puts in the
    // preferences.
    ThemeDefinition definitionOf(const QString &id, const QString &name, const QString &version = QStringLiteral("1.0.0"))
    {
        ThemeDefinition definition = testing::defaultThemeDefinition();
        definition.id = id;
        definition.name = name;
        definition.version = version;
        definition.author = QStringLiteral("Ada");
        return definition;
    }

    // Goes straight to the store, past the editor's own flow, so it needs no dialog answer and
    // does not touch the draft.
    void install(const QString &id, const QString &name, const QString &version = QStringLiteral("1.0.0"))
    {
        store.installTheme(testing::recordOf(definitionOf(id, name, version)), false);
    }

    // Finds a theme by id, null when there is none. The pointer leads into the list the store
    // hands out, so copy the record before anything changes the library, as the test that opens
    // Ink does.
    const ThemeRecord *installed(const QString &id) const
    {
        for (const ThemeRecord &record : store.themes()) {
            if (record.id() == id)
                return &record;
        }
        return nullptr;
    }

    // One edit of the draft's definition, as a control makes it.
    template<typename Change>
    void edit(Change &&change)
    {
        // Works on a copy and hands it back whole, so however many fields the change touches, the
        // draft is given one new definition.
        ThemeDefinition definition = draft().definition();
        change(definition);
        draft().setDefinition(std::move(definition));
    }
    void makeDirty()
    {
        // Appending makes the name differ from what it was, also on a second call, and keeps it
        // one the theme rules accept.
        edit([](ThemeDefinition &d) { d.name += QStringLiteral(" edited"); });
        ASSERT_TRUE(draft().isDirty());
    }

    // These accessors go through the window each time, so after makeWindow they reach the new
    // window's parts.
    ThemeEditorView &view() { return window->view(); }
    ThemeEditorDraft &draft() { return window->draft(); }
    ThemeEditorPreviewController &playback() { return window->previewAudio(); }
    // Turns a missing status into a visible word, so tests can compare plain strings, tell no
    // status from an empty one, and print something readable on failure.
    QString status() { return view().status().value_or(QStringLiteral("<none>")); }

    // The expected sentences below are written out in English.
    testing::ScopedLanguage language{AppLanguage::en};
    // Apart from the library's folder, so a listing of it shows just what the exports and the
    // tests themselves put there.
    QTemporaryDir exports;
    QString clip;
    ScriptedDialogs dialogs;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    testing::SwitchedMotionPreferences motion;
    RecordedTokenMenu tokenMenu;
    AppFocusRegistry focusRegistry;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Makes the next package writes fail partway. It stays on until a test turns it off.
    bool failingWrite = false;
    // Declared last so it is destroyed first, while the dialogs, clock, audio reader, menu and
    // focus registry it was built with still exist.
    std::unique_ptr<ThemeEditorWindow> window;
};

// ---- Window

struct SizeCase {
    // Becomes part of the test's name, so it must be unique in its suite and hold letters and
    // digits only. The same goes for the name in the other case tables.
    const char *name;
    // None when no screen is known; the height then has a lower bound and no upper one.
    std::optional<int> visibleHeight;
    QSize proposed;
    QSize taken;
};

class ThemeEditorSizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ThemeEditorSizeRule, KeepsTheWidthAndBoundsTheHeight)
{
    const SizeCase &row = GetParam();
    EXPECT_EQ(themeEditorDocument::constrainedResizeSize(row.proposed, row.visibleHeight), row.taken);
}

// The width is 1272 whatever is proposed. The height is cut to the screen first and raised to 620
// afterwards, so the minimum wins: 1400 on a 1000 high screen gives 1000, while 900 on a 500 high
// screen is cut to 500 and ends at 620.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThemeEditorSizeRule,
    ::testing::Values(SizeCase{"noScreenBelowMinimum", std::nullopt, {900, 300}, {1272, 620}},
                      SizeCase{"noScreenTall", std::nullopt, {1400, 2000}, {1272, 2000}},
                      SizeCase{"belowMinimum", 1000, {1272, 500}, {1272, 620}},
                      SizeCase{"withinScreen", 1000, {1300, 800}, {1272, 800}},
                      SizeCase{"aboveScreen", 1000, {1272, 1400}, {1272, 1000}},
                      SizeCase{"screenLowerThanMinimum", 500, {1272, 900}, {1272, 620}}),
    [](const auto &info) { return std::string(info.param.name); });

// Redo answers Ctrl+Shift+Z whatever the platform binds, and never lists a key twice (Qt refuses
// to trigger an action whose key is listed twice, as an ambiguous shortcut).
TEST(ThemeEditorRedoKeys, AddCtrlShiftZOnlyWhereThePlatformLacksIt)
{
    const QKeySequence shiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    const QKeySequence ctrlY(Qt::CTRL | Qt::Key_Y);
    // The argument is what the platform binds. Those keys keep their order and the extra one goes
    // last, so a platform with no redo key still gets one.
    EXPECT_EQ(themeEditorDocument::redoShortcuts({shiftZ}), QList<QKeySequence>{shiftZ});
    EXPECT_EQ(themeEditorDocument::redoShortcuts({ctrlY, shiftZ}), (QList<QKeySequence>{ctrlY, shiftZ}));
    EXPECT_EQ(themeEditorDocument::redoShortcuts({ctrlY}), (QList<QKeySequence>{ctrlY, shiftZ}));
    EXPECT_EQ(themeEditorDocument::redoShortcuts({}), QList<QKeySequence>{shiftZ});
}

TEST_F(ThemeEditorWindowTest, TheWindowTakesItsLimitsFromTheScreenAndStartsUntitledByTheLastAuthor)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The width is fixed, minimum equal to maximum, and gives way to a narrower screen. The height
    // does not: on a 1024 by 600 area the window is 1024 wide and 620 high, and taking the larger
    // value for the maximum keeps it from falling below the minimum.
    EXPECT_EQ(window->minimumWidth(), std::min(1272, available.width()));
    EXPECT_EQ(window->maximumWidth(), window->minimumWidth());
    EXPECT_EQ(window->minimumHeight(), 620);
    EXPECT_EQ(window->maximumHeight(), std::max(620, available.height()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Theme Editor"));
    EXPECT_EQ(draft().definition().author, QStringLiteral("Ada"));
    // A stored author is read when a window is made, so the change shows in the next window.
    // Without the key the author starts out empty.
    preferences.remove(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor));
    makeWindow();
    EXPECT_EQ(draft().definition().author, QString());
    EXPECT_EQ(draft().definition().id, QStringLiteral("untitled-theme"));

    preferences.setValue(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor), QStringLiteral("Grace"));
    makeWindow();
    EXPECT_EQ(draft().definition().author, QStringLiteral("Grace"));
    // The author filled in from the preferences belongs to the untitled starting state and does
    // not count as an edit.
    EXPECT_FALSE(draft().isDirty());
}

struct CloseCase {
    const char *name;
    // Whether the draft is edited before the close; a clean one must close without a question.
    bool isDirty;
    std::optional<bool> discards; // none: no question expected
    bool staysOpen;
};

class ThemeEditorGuardedClose : public ThemeEditorWindowTest, public ::testing::WithParamInterface<CloseCase> {};

// Playback serves as a second witness beside visibility: it must stop when the window really
// closes and go on when the user cancels. The spy checks that the closed signal comes once for a
// real close and not at all for a refused one.
TEST_P(ThemeEditorGuardedClose, AsksOnlyForUnsavedChanges)
{
    const CloseCase &row = GetParam();
    showAndActivate();
    if (row.isDirty)
        makeDirty();
    view().documentFlows().startPreview();
    ASSERT_TRUE(playback().isPreviewing());
    // Queued just for the rows that expect a question; in the clean row a question would find the
    // queue empty and fail.
    if (row.discards)
        dialogs.confirmations.push_back(*row.discards);
    QSignalSpy closed(window.get(), &ThemeEditorWindow::closed);

    window->close();
    // Lets events that the close has queued run before the results are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.questions.size(), row.discards ? 1 : 0);
    EXPECT_EQ(window->isVisible(), row.staysOpen);
    EXPECT_EQ(playback().isPreviewing(), row.staysOpen);
    EXPECT_EQ(closed.count(), row.staysOpen ? 0 : 1);
    // Closing never changes the draft.
    EXPECT_EQ(draft().isDirty(), row.isDirty);
}

INSTANTIATE_TEST_SUITE_P(Closes, ThemeEditorGuardedClose,
                         ::testing::Values(CloseCase{"clean", false, std::nullopt, false},
                                           CloseCase{"dirtyCancel", true, false, true},
                                           CloseCase{"dirtyDiscard", true, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeEditorWindowTest, AQuitAsksTheVisibleDirtyEditorAndCancelKeepsIt)
{
    EXPECT_TRUE(window->confirmQuit()); // hidden: nothing to ask
    showAndActivate();
    EXPECT_TRUE(window->confirmQuit()); // clean
    makeDirty();
    view().documentFlows().startPreview();
    // The first attempt is cancelled and the second accepted. Playback follows the answer: it
    // survives the cancel and ends with the quit. The final count of 2 shows that the hidden and
    // the clean window asked nothing.
    dialogs.confirmations = {false, true};
    EXPECT_FALSE(window->confirmQuit());
    EXPECT_TRUE(playback().isPreviewing());
    EXPECT_TRUE(window->confirmQuit());
    EXPECT_FALSE(playback().isPreviewing());
    EXPECT_EQ(dialogs.questions.size(), 2);
}

TEST_F(ThemeEditorWindowTest, AnotherWindowBecomingActiveStopsPlaybackAndEndsComparing)
{
    showAndActivate();
    view().documentFlows().startPreview();
    ASSERT_TRUE(playback().isPreviewing());
    // A plain window of the same program, enough to take activation away from the editor.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(playback().isPreviewing());

    showAndActivate();
    // Comparing locks the side column and the inspection, so the check after the switch looks for
    // both the mode and the lock being lifted.
    view().setComparing(true);
    EXPECT_TRUE(window->compareControl().isComparing());
    EXPECT_FALSE(view().sideColumn().isEnabled());
    EXPECT_FALSE(view().inspection().isEnabled());
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(view().isComparing());
    EXPECT_FALSE(window->compareControl().isComparing());
    EXPECT_TRUE(view().inspection().isEnabled());

    // An image drag in progress is dropped, the image back where the press found it.
    showAndActivate();
    // The draft needs an image layer with an image behind it before there is anything to drag.
    ThemeDefinition definition = draft().definition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    draft().load(testing::recordOf(definition, {{ThemeAssetRole::capsuleBackground, testing::pngOfSize(256, 1)}}),
                 std::nullopt);
    const ThemeOffset start = draft().definition().capsule.background.offset;
    // A region made by hand, so the test does not depend on where the canvas lays out its
    // capsules. It spans 100 to 200 across and 100 to 150 down, which puts the press at (150, 125)
    // on its centre.
    const ThemeInspectionRegion image{.id = QUuid::createUuid(),
                                      .targets = {ThemeInspectorTokenTarget::capsuleBackgroundImage},
                                      .frame = QRectF(100, 100, 100, 50),
                                      .hitShape = ThemeInspectionRectangleHit{},
                                      .hitFrame = std::nullopt,
                                      .instanceID = std::nullopt};
    // Makes the region known to the inspection, then selects it, so the transform below has an
    // object to act on.
    view().inspection().resolveSelection({image});
    view().inspection().selectObject(image);
    view().documentFlows().startPreview();
    ASSERT_TRUE(view().inspection().beginTransform({150, 125}));
    EXPECT_FALSE(playback().isPreviewing()); // a drag ends the playback
    // Twenty to the right of the press and level with it.
    view().inspection().updateTransform({170, 125});
    // Without this, the last comparison would pass for a drag that had moved nothing.
    ASSERT_NE(draft().definition().capsule.background.offset, start);
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_FALSE(view().inspection().isTransforming());
    EXPECT_EQ(draft().definition().capsule.background.offset, start);
}

// ---- Previews and commands

struct BindingCase {
    const char *name;
    // Chooses which capsule layer the image role belongs to and which half of the checks runs.
    bool isForeground;
    // Whether the assets hold an image for that role.
    bool hasImage;
};

class ThemeEditorAssetBinding : public ::testing::TestWithParam<BindingCase> {};

// Both layers start as fills, with a scale, an offset and a colour that differ from the expected
// outcome, so a value merely carried over would show.
TEST_P(ThemeEditorAssetBinding, TurnsFillLayersIntoImageLayersOfTheirOwnRole)
{
    const BindingCase &row = GetParam();
    ThemeDefinition definition = testing::defaultThemeDefinition();
    definition.capsule.background.kind = ThemeLayerKind::fill;
    definition.capsule.background.scale = 2;
    definition.capsule.background.offset = {3, 4};
    definition.capsule.foregroundDecoration.kind = ThemeLayerKind::fill;
    definition.capsule.foregroundDecoration.fill = ThemeColorReference{ThemeColorRole::accent, 0.5, std::nullopt};
    const ThemeAssetRole role = row.isForeground ? ThemeAssetRole::capsuleForeground : ThemeAssetRole::capsuleBackground;
    ThemeEditorSnapshot::Assets assets;
    if (row.hasImage)
        assets[role] = testing::pngOfSize(4, 4);

    const ThemeDefinition bound = themeEditorDocument::assetBoundDefinition(definition, assets);
    // The layer turns into an image layer even when there is no image for it; its asset is then
    // left empty instead of naming a role with nothing behind it.
    const std::optional<ThemeAssetRole> expected = row.hasImage ? std::optional(role) : std::nullopt;
    if (row.isForeground) {
        const ThemeLayerSource &layer = bound.capsule.foregroundDecoration;
        EXPECT_EQ(layer.kind, ThemeLayerKind::image);
        EXPECT_EQ(layer.asset, expected);
        // A foreground image drops the fill, while a background keeps its colour and draws it
        // under the image.
        EXPECT_EQ(layer.fill, std::nullopt);
        EXPECT_FALSE(layer.clipsToShape);
        EXPECT_EQ(layer.scale, 1);
    } else {
        const ThemeBackgroundSource &layer = bound.capsule.background;
        EXPECT_EQ(layer.kind, ThemeLayerKind::image);
        EXPECT_EQ(layer.asset, expected);
        EXPECT_EQ(layer.color, definition.capsule.background.color);
        EXPECT_TRUE(layer.usesColorUnderImage);
        EXPECT_FALSE(layer.clipsToShape);
        EXPECT_EQ(layer.scale, 1);
        // The scale of 2 and the offset of (3, 4) belonged to the fill, so the new image layer
        // starts at 1 and no offset.
        EXPECT_EQ(layer.offset, ThemeOffset{});
    }
    // An image layer is left as it is.
    ThemeDefinition imageLayers = definition;
    // Only the kind changes here, so the scale of 2 and the offset of (3, 4) must come back
    // untouched, whether or not there is an image.
    imageLayers.capsule.background.kind = ThemeLayerKind::image;
    EXPECT_EQ(themeEditorDocument::assetBoundDefinition(imageLayers, assets).capsule.background,
              imageLayers.capsule.background);
}

INSTANTIATE_TEST_SUITE_P(Layers, ThemeEditorAssetBinding,
                         ::testing::Values(BindingCase{"backgroundWithImage", false, true},
                                           BindingCase{"backgroundWithoutImage", false, false},
                                           BindingCase{"foregroundWithImage", true, true},
                                           BindingCase{"foregroundWithoutImage", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeEditorWindowTest, ThePreviewRecordIsTheSavedThemeWhileComparing)
{
    const QString saved = draft().definition().name;
    edit([](ThemeDefinition &d) { d.name = QStringLiteral("Changed"); });
    EXPECT_EQ(view().previewRecord().definition.name, QStringLiteral("Changed"));
    view().setComparing(true);
    // While comparing, the preview shows the state the draft would reset to. The edit is still in
    // the draft and returns as soon as comparing ends.
    EXPECT_EQ(view().previewRecord().definition.name, saved);
    view().setComparing(false);
    EXPECT_EQ(view().previewRecord().definition.name, QStringLiteral("Changed"));
    // The preview record says installed although this untitled draft has not been added to the
    // library.
    EXPECT_EQ(view().previewRecord().provenance, ThemeProvenance::installed);
}

TEST_F(ThemeEditorWindowTest, ThePreviewStartsOnlyForADraftThatPassesTheRules)
{
    // Blanks count as no name. The refusal reaches the user through the status line, without a
    // dialog.
    edit([](ThemeDefinition &d) { d.name = QStringLiteral("  "); });
    view().documentFlows().startPreview();
    EXPECT_FALSE(playback().isPreviewing());
    EXPECT_EQ(status(), QStringLiteral("Theme name and author are required."));

    // An author of blanks previews as "Preview"; the draft keeps its own.
    edit([](ThemeDefinition &d) {
        d.name = QStringLiteral("Ink");
        d.author = QStringLiteral("   ");
    });
    view().documentFlows().startPreview();
    EXPECT_TRUE(playback().isPreviewing());
    // The substitute author goes into the preview's record alone; written into the draft it would
    // appear as an edit the user had not made.
    EXPECT_EQ(draft().definition().author, QStringLiteral("   "));
    view().togglePreview();
    EXPECT_FALSE(playback().isPreviewing());
}

// Takes two routes, the window's actions and the view's own commands, because a disabled action
// guards only the first. The untouched dialog counters show that no file chooser was opened.
TEST_F(ThemeEditorWindowTest, CommandsAreIgnoredWhileComparing)
{
    showAndActivate();
    view().setComparing(true);
    window->previewAction().trigger();
    window->openAction().trigger();
    view().exportCommand();
    view().openCommand();
    view().togglePreview();
    EXPECT_FALSE(playback().isPreviewing());
    EXPECT_EQ(dialogs.packageChoices, 0);
    EXPECT_TRUE(dialogs.proposedNames.isEmpty());
    EXPECT_FALSE(window->exportAction().isEnabled());
    EXPECT_FALSE(window->newAction().isEnabled());
    EXPECT_FALSE(window->addToThemesAction().isEnabled());
    EXPECT_FALSE(window->openButton().isEnabled());

    view().setComparing(false);
    window->previewAction().trigger();
    EXPECT_TRUE(playback().isPreviewing());
    EXPECT_TRUE(window->previewAction().isChecked());
    // The chooser has no package set and so cancels; the count alone shows that the command went
    // through.
    window->openAction().trigger();
    EXPECT_EQ(dialogs.packageChoices, 1);
}

// ---- Object tree and selection

TEST(ThemeEditorObjectTreeRules, RowsShowTheLastPieceOfTheLabel)
{
    // The separator is a slash with a space on each side, so "A / B / Cancel Text" gives its last
    // piece while "A/B" is one name and stays whole.
    EXPECT_EQ(ThemeEditorObjectTree::rowTitle(QStringLiteral("Capsule / Text")), QStringLiteral("Text"));
    EXPECT_EQ(ThemeEditorObjectTree::rowTitle(QStringLiteral("A / B / Cancel Text")), QStringLiteral("Cancel Text"));
    EXPECT_EQ(ThemeEditorObjectTree::rowTitle(QStringLiteral("Capsule")), QStringLiteral("Capsule"));
    EXPECT_EQ(ThemeEditorObjectTree::rowTitle(QStringLiteral("A/B")), QStringLiteral("A/B"));
    // Every object sits in exactly one group.
    QList<ThemeEditorObject> seen;
    for (const ThemeEditorObjectTree::Group &group : ThemeEditorObjectTree::groups())
        seen += group.objects;
    // The two checks work together: the total catches an object listed twice or too many, the
    // count below names the one that is missing or doubled. Adding an object to the tree means
    // changing this number.
    EXPECT_EQ(seen.size(), 19);
    for (ThemeEditorObject object : kThemeEditorObjectTable.allCases())
        EXPECT_EQ(seen.count(object), 1) << themeEditorObject::labelKey(object).toStdString();
}

TEST_F(ThemeEditorWindowTest, EachObjectsSectionHoldsItsControlsAndItsButtonsMoveTheSelection)
{
    showAndActivate();
    view().selectTreeObject(O::capsule);
    // Controls are found by their object names, here and in the tests below, so renaming one in
    // the editor breaks the lookup without a compile error.
    QWidget *width = view().inspectorBody().findChild<QWidget *>(QStringLiteral("capsule-width"));
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(width->isVisible());
    EXPECT_TRUE(view().isActiveWindow());

    // The image button selects as the tree row would, replacing the section it stands in.
    auto *image = view().inspectorBody().findChild<QAbstractButton *>(QStringLiteral("select-capsuleBackgroundImage"));
    ASSERT_NE(image, nullptr);
    image->click();
    // The click replaces the very section its button stands in, so pending events run before the
    // new section is searched.
    QCoreApplication::processEvents();
    EXPECT_EQ(view().selectedObject(), O::capsuleBackgroundImage);
    EXPECT_EQ(view().inspection().selectedObject(), O::capsuleBackgroundImage);
    EXPECT_TRUE(view().inspectorBody().findChild<QWidget *>(QStringLiteral("image-choose")));

    // The shared-font button shows the global sections; coming back shows the same object.
    view().selectTreeObject(O::resultText);
    auto *sharedFont = view().inspectorBody().findChild<QAbstractButton *>(QStringLiteral("shared-font"));
    ASSERT_NE(sharedFont, nullptr);
    sharedFont->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view().isGlobalInspector());
    // The selection survived the time in the global sections: going back to the objects shows the
    // result text again without a new choice.
    view().objectsSegment().click();
    EXPECT_EQ(view().selectedObject(), O::resultText);
    EXPECT_TRUE(view().inspectorBody().findChild<QWidget *>(QStringLiteral("font-size")));
}

TEST_F(ThemeEditorWindowTest, ATreeChoiceClosesTheTreeAndLeavesTheGlobalWorkspace)
{
    showAndActivate();
    EXPECT_EQ(view().treeDisclosure().text(), QStringLiteral("Select an Object"));
    EXPECT_TRUE(view().inspectorBody().findChild<QLabel *>(QStringLiteral("theme-editor-select-hint")));
    // Opens the tree and moves to the global workspace first, so the choice below has both to
    // undo. The tree's disclosure belongs to the object workspace and is hidden meanwhile.
    view().setObjectTreeExpanded(true);
    view().setGlobalInspector(true);
    EXPECT_FALSE(view().treeDisclosure().isVisible());

    view().selectTreeObject(O::capsuleText);
    EXPECT_EQ(view().selectedObject(), O::capsuleText);
    EXPECT_FALSE(view().isGlobalInspector());
    EXPECT_FALSE(view().isObjectTreeExpanded());
    EXPECT_FALSE(view().objectTree().isVisible());
    EXPECT_EQ(view().inspection().selectedObject(), O::capsuleText);
    EXPECT_EQ(view().treeDisclosure().text(), QStringLiteral("Capsule / Text"));
    // The row highlight must belong to the chosen object alone; the capsule is its near neighbour
    // in the labels.
    EXPECT_TRUE(view().objectTree().isRowSelected(O::capsuleText));
    EXPECT_FALSE(view().objectTree().isRowSelected(O::capsule));
    const auto *scope = view().inspectorBody().findChild<QLabel *>(QStringLiteral("theme-editor-scope"));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->text(), QStringLiteral("Applies to the capsule"));
    EXPECT_TRUE(view().inspectorBody().findChild<QWidget *>(QStringLiteral("theme-editor-section")));

    // A click in the tree reaches the same selection.
    view().setObjectTreeExpanded(true);
    view().objectTree().groupButton(1)->click();
    view().objectTree().rowButton(O::resultText)->click();
    EXPECT_EQ(view().selectedObject(), O::resultText);
    EXPECT_FALSE(view().isObjectTreeExpanded());
}

// Whether a drawn symbol shows: some of its pixels are drawn.
bool showsSymbol(const QIcon &icon)
{
    // Draws the icon at 16 by 16 and stops at the first pixel that is not fully transparent. A
    // null icon gives an empty image, the loops do not run and the answer is false.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                return true;
    return false;
}

TEST_F(ThemeEditorWindowTest, AChangeOfSelectionFadesTheInspectorOverUnlessMotionIsReduced)
{
    showAndActivate();
    // Nothing selected: the pointer symbol above the invitation.
    const auto *symbol = view().inspectorBody().findChild<QLabel *>(QStringLiteral("theme-editor-select-hint-symbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(showsSymbol(QIcon(symbol->pixmap())));

    // Animation and overlay are both looked up by name: the first tells whether a fade runs, the
    // second whether its picture still covers the inspector.
    auto *fade = view().findChild<QVariantAnimation *>(QStringLiteral("inspector-selection-fade"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 160);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::InOutQuad);
    auto *picture = view().findChild<QWidget *>(QStringLiteral("theme-editor-inspector-fade"));
    ASSERT_NE(picture, nullptr);

    // Going from nothing selected to an object is a change of selection and starts the fade at
    // once.
    view().selectTreeObject(O::capsuleText);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(picture->isVisible());
    // The fade lasts 160 ms; ten seconds is slack for a busy machine, and the wait ends as soon as
    // the animation does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() != QAbstractAnimation::Running; }, 10000));
    EXPECT_FALSE(picture->isVisible()) << "the old sections' picture stays over the new ones";
    EXPECT_TRUE(view().inspectorBody().findChild<QWidget *>(QStringLiteral("theme-editor-section")));

    // Switching the workspace is not a change of selection.
    view().setGlobalInspector(true);
    EXPECT_NE(fade->state(), QAbstractAnimation::Running);
    view().setGlobalInspector(false);

    // Switched on the running window: the setting must be looked up at the change of selection,
    // not remembered from when the window was made.
    motion.setReduceMotion(true);
    view().selectTreeObject(O::waveform);
    EXPECT_NE(fade->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(picture->isVisible());
}

TEST_F(ThemeEditorWindowTest, TheToolbarsDocumentCommandsShowTheEditorsOwnSymbols)
{
    showAndActivate();
    auto *toolbar = window->findChild<QToolBar *>(QStringLiteral("theme-editor-toolbar"));
    ASSERT_NE(toolbar, nullptr);
    int shown = 0;
    for (QAction *action : toolbar->actions()) {
        // Separators and text-only actions have no symbol to check. The count after the loop keeps
        // the test from passing on a toolbar where nothing had an icon.
        if (action->isSeparator() || action->icon().isNull())
            continue;
        SCOPED_TRACE(action->text().toStdString());
        EXPECT_TRUE(showsSymbol(action->icon()));
        ++shown;
    }
    EXPECT_GE(shown, 3) << "new, export and add to themes";
    const auto *open = window->findChild<ThemeEditorOpenButton *>();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(showsSymbol(open->icon()));
}

// The room a role picker leaves its text: the style's edit field, less the swatch before the text
// and the pixel the label keeps at the start (as the style draws the label, clipped to the field).
int textRoomOf(const ThemeRolePickerControl &picker)
{
    // The style option is filled in by hand, because the combo box's own initStyleOption is
    // protected. It must describe the picker as it is drawn, frame and icon included, or the style
    // would report another edit field.
    QStyleOptionComboBox option;
    option.initFrom(&picker);
    option.frame = picker.hasFrame();
    option.iconSize = picker.iconSize();
    option.currentText = picker.currentText();
    option.currentIcon = picker.itemIcon(picker.currentIndex());
    const QRect field = picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
    // The swatch takes its width plus 4 pixels, if there is one. A field of 150 with a 16 pixel
    // swatch leaves 150 - 20 - 1 = 129 for the text.
    return field.width() - (option.currentIcon.isNull() ? 0 : picker.iconSize().width() + 4) - 1;
}

// Every role's name reads whole at the window's one width, in both languages: in every role picker
// of every object's sections (whichever role it shows) and in the palette's cells.
TEST_F(ThemeEditorWindowTest, EveryRoleNameReadsWholeInBothLanguages)
{
    // Changes of section then happen without the fade, so no picture of the old section is
    // involved while widths are measured.
    motion.setReduceMotion(true);
    for (const AppLanguage shown : appLanguage::kAllCases) {
        SCOPED_TRACE(int(shown));
        // Set before the window is made, so that its texts and layout come up in the language
        // being measured.
        language.set(shown);
        makeWindow();
        showAndActivate();
        // The measurements hold for this width alone. On a screen narrower than 1272 the window
        // would be narrower too, and the test stops here.
        ASSERT_EQ(window->width(), 1272);
        const auto checkPickers = [&](const char *where) {
            for (ThemeRolePickerControl *picker : view().inspectorBody().findChildren<ThemeRolePickerControl *>()) {
                // Hidden pickers are left out, as their size need not be one they are ever shown
                // at.
                if (!picker->isVisible())
                    continue;
                const int room = textRoomOf(*picker);
                // Checks each entry and not just the current one, because the user may pick any of
                // them and the picker stays as wide as it is.
                for (int index = 0; index < picker->count(); ++index) {
                    EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->itemText(index)), room)
                        << where << ": " << picker->accessibleName().toStdString() << " cuts "
                        << picker->itemText(index).toStdString();
                }
            }
        };
        int pickers = 0;
        for (ThemeEditorObject object : kThemeEditorObjectTable.allCases()) {
            view().selectTreeObject(object);
            // The overlay's own picker shows only while an overlay is on.
            for (ThemeColorReferenceEditor *reference : view().inspectorBody().findChildren<ThemeColorReferenceEditor *>())
                reference->setOverlayEnabled(true);
            // Lets the layout settle after the overlays were switched on, so the pickers have
            // their final widths.
            QCoreApplication::processEvents();
            pickers += int(view().inspectorBody().findChildren<ThemeRolePickerControl *>().size());
            checkPickers(QString(kThemeEditorObjectTable.text(object)).toUtf8().constData());
        }
        // Guards against the loop finding no pickers and so checking nothing; the exact number may
        // change with the sections.
        EXPECT_GE(pickers, 20);

        view().setGlobalInspector(true);
        QCoreApplication::processEvents();
        checkPickers("global");
        int titles = 0;
        for (ThemeColorRole role : kThemeColorRoleTable.allCases()) {
            // The palette's labels are recognised by showing a role's title, so the total below
            // also fails if a title is missing or shown twice.
            for (QLabel *label : view().inspectorBody().findChildren<QLabel *>()) {
                if (!label->isVisible() || label->text() != themeColorRoleText::title(role))
                    continue;
                ++titles;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << "the palette cuts " << label->text().toStdString();
                // The width check finds a name cut at the side; a label squeezed by its layout
                // below the height it asks for is cut at the bottom.
                EXPECT_EQ(label->height(), label->sizeHint().height()) << label->text().toStdString() << " is cut below";
            }
        }
        EXPECT_EQ(titles, 8);
        // Destroyed here, before the next round switches the language, so the change does not
        // reach a window that is about to go.
        window.reset();
    }
}

// A click on a recording capsule's waveform selects the capsule: the waveform's region is its
// whole content row and ranks below the capsule's background, so the capsule stays reachable
// across its middle. The waveform is the right-click menu's second row, which selects it.
TEST_F(ThemeEditorWindowTest, AClickOnAWaveformSelectsItsCapsuleAndTheMenuOffersTheWaveformNext)
{
    showAndActivate();
    ThemePreviewCanvas &canvas = view().previewWorkspace().canvas();
    // Looks a region up by capsule and by its exact targets; a region that has the wanted target
    // among others does not match.
    const auto regionOf = [&](const ThemeInspectorTokenTargets &targets) -> std::optional<ThemeInspectionRegion> {
        for (const ThemeInspectionRegion &region : view().inspection().regions()) {
            if (region.instanceID == QStringLiteral("capsule.Recording") && region.targets == targets)
                return region;
        }
        return std::nullopt;
    };
    const std::optional<ThemeInspectionRegion> waveform = regionOf({ThemeInspectorTokenTarget::waveformColor});
    const std::optional<ThemeInspectionRegion> background = regionOf({ThemeInspectorTokenTarget::capsuleBackground});
    ASSERT_TRUE(waveform && background);
    // Both regions must lie under the clicked point, or the click would say nothing about which of
    // them ranks higher.
    ASSERT_TRUE(background->frame.contains(waveform->frame));
    // A point on the bars themselves, at the middle of the row.
    const QPoint bars = waveform->frame.center().toPoint();

    QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, bars);
    EXPECT_EQ(view().selectedObject(), O::capsule);
    // The object could be right for another capsule's region, so the region id is checked as well.
    EXPECT_EQ(view().inspection().selectedRegionID(), background->id);
    EXPECT_TRUE(view().inspectorBody().findChild<QWidget *>(QStringLiteral("capsule-width")));

    QTest::mouseClick(&canvas, Qt::RightButton, Qt::NoModifier, bars);
    QStringList titles;
    for (const ThemeTokenMenuItem &item : tokenMenu.items)
        titles << item.title;
    EXPECT_EQ(titles, (QStringList{localizedString(QStringLiteral("theme.editor.object.capsule")),
                                   localizedString(QStringLiteral("theme.editor.object.waveform"))}));
    ASSERT_EQ(tokenMenu.items.size(), 2);
    ASSERT_TRUE(tokenMenu.chosen);
    // Picks the second entry by the region id it carries, as the presenter would when the user
    // clicks it.
    tokenMenu.chosen(tokenMenu.items.at(1).regionID);
    QCoreApplication::processEvents();
    EXPECT_EQ(view().selectedObject(), O::waveform);
    EXPECT_EQ(view().inspection().selectedRegionID(), waveform->id);
}

// Set against a choice in the tree, which closes the tree: a selection coming from the preview
// leaves the global workspace as well, but the tree stays open.
TEST_F(ThemeEditorWindowTest, APreviewSelectionLeavesTheTreeAsItIs)
{
    showAndActivate();
    view().setObjectTreeExpanded(true);
    view().setGlobalInspector(true);
    view().selectObjectForTargets({ThemeInspectorTokenTarget::waveformColor});
    EXPECT_EQ(view().selectedObject(), O::waveform);
    EXPECT_FALSE(view().isGlobalInspector());
    EXPECT_TRUE(view().isObjectTreeExpanded());
    // Targets naming no object select nothing: the hint shows.
    view().selectObjectForTargets({});
    EXPECT_EQ(view().selectedObject(), std::nullopt);
    EXPECT_TRUE(view().inspectorBody().findChild<QLabel *>(QStringLiteral("theme-editor-select-hint")));
}

TEST_F(ThemeEditorWindowTest, ResetIsOffForACleanDraftAndKeepsTheSelection)
{
    showAndActivate();
    EXPECT_FALSE(view().resetButton().isEnabled());
    view().selectTreeObject(O::waveform);
    const QString original = draft().definition().name;
    edit([](ThemeDefinition &d) { d.name = QStringLiteral("Changed"); });
    EXPECT_TRUE(view().resetButton().isEnabled());
    view().resetButton().click();
    EXPECT_EQ(draft().definition().name, original);
    EXPECT_FALSE(view().resetButton().isEnabled());
    EXPECT_EQ(view().selectedObject(), O::waveform);
    // The reset is itself a step in the undo history, so the discarded edit can be brought back.
    EXPECT_TRUE(draft().canUndo());

    // A save of changed images alone leaves nothing to reset.
    draft().setAssets({{ThemeAssetRole::capsuleBackground, testing::pngOfSize(8, 8)}});
    EXPECT_TRUE(view().resetButton().isEnabled());
    // Saving makes the present images the state to return to, so the button must go off although
    // the definition has not changed.
    draft().markSaved();
    EXPECT_FALSE(view().resetButton().isEnabled());
}

TEST_F(ThemeEditorWindowTest, TheInspectorIsBackAtItsTopAfterASelectionOrWorkspaceChange)
{
    showAndActivate();
    ThemeEditorInspectorScrollController &scroll = view().inspectorScrollController();
    EXPECT_EQ(scroll.scrollView(), &view().inspectorScrollArea());
    // A tall inspector scrolled down.
    QScrollArea tall;
    // The scroll area takes ownership in setWidget, so the content needs no deletion here.
    auto *content = new QWidget;
    content->setMinimumHeight(3000);
    tall.setWidget(content);
    tall.resize(200, 200);
    tall.show();
    scroll.setScrollView(&tall);
    // Checks that the bar really left 0, as each test of the return to the top would otherwise
    // pass without any scrolling.
    const auto scrolledDown = [&tall] {
        tall.verticalScrollBar()->setValue(tall.verticalScrollBar()->maximum());
        ASSERT_GT(tall.verticalScrollBar()->value(), 0);
    };
    scrolledDown();
    view().selectTreeObject(O::capsule);
    EXPECT_EQ(tall.verticalScrollBar()->value(), 0);
    scrolledDown();
    view().setGlobalInspector(true);
    EXPECT_EQ(tall.verticalScrollBar()->value(), 0);
    scrolledDown();
    view().globalSegment().click(); // no change: the position stays
    EXPECT_GT(tall.verticalScrollBar()->value(), 0);
    view().objectsSegment().click();
    EXPECT_EQ(tall.verticalScrollBar()->value(), 0);
}

TEST(ThemeEditorInspectorScrollControllerTest, AnOlderAnchorsRemovalLeavesTheNewerEntry)
{
    ThemeEditorInspectorScrollController controller;
    QObject first;
    QObject second;
    controller.storeAnchor("palette", &first);
    controller.storeAnchor("palette", &second);
    // Removal names the object along with the key. When a section is rebuilt, the new anchor may
    // register before the old one goes, and removing by key alone would then drop the new one.
    controller.removeWeakEntryIfSame("palette", &first);
    EXPECT_EQ(controller.anchor("palette"), &second);
    controller.removeWeakEntryIfSame("palette", &second);
    EXPECT_FALSE(controller.hasAnchorEntry("palette"));

    // An older scroll area's removal keeps a newer registration.
    QScrollArea older;
    QScrollArea newer;
    controller.setScrollView(&older);
    controller.setScrollView(&newer);
    controller.storeAnchor("palette", &first);
    // Removing an area that is no longer the registered one changes nothing, the stored anchors
    // included. Removing the current one clears both the area and its anchors.
    controller.removeScrollView(&older);
    EXPECT_EQ(controller.scrollView(), &newer);
    EXPECT_TRUE(controller.hasAnchorEntry("palette"));
    controller.removeScrollView(&newer);
    EXPECT_EQ(controller.scrollView(), nullptr);
    EXPECT_FALSE(controller.hasAnchorEntry("palette"));
}

// ---- Open menu

// A library longer than the screen is high lists in one scrolling column.
TEST(ThemeEditorOpenButtonTest, ALongLibraryScrollsInOneColumn)
{
    // Fifty-three rows, meant to be more than the screen can show at once; a plain QMenu would
    // break such a list into several columns.
    QList<ThemeRecord> records;
    for (int index = 0; index < 53; ++index) {
        ThemeRecord made;
        made.definition.id = QStringLiteral("theme-%1").arg(index);
        made.definition.name = QStringLiteral("Theme %1").arg(index);
        records.append(made);
    }
    ThemeEditorOpenButton button({.records = [&records] { return records; },
                                  .keyboardModifiers = [] { return Qt::KeyboardModifiers(); }});
    QMenu &menu = button.menu();
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    // Rows of one column share their left edge, so the number of different edges is the number of
    // columns.
    QSet<int> columns;
    for (QAction *action : menu.actions())
        columns.insert(menu.actionGeometry(action).left());
    EXPECT_EQ(columns.size(), 1) << "the menu spreads over " << columns.size() << " columns";
    EXPECT_LE(menu.height(), menu.screen()->availableGeometry().height());
    menu.hide();
}

TEST(ThemeEditorOpenButtonTest, ListsTheLibraryByNameAndIdAndTicksOnlyTheSource)
{
    QList<ThemeRecord> records;
    ThemeEditorOpenButton button({.records = [&records] { return records; },
                                  .keyboardModifiers = [] { return Qt::KeyboardModifiers(); }});
    button.setTitle(QStringLiteral("Open Theme…"));
    const auto titles = [&button] {
        QStringList shown;
        for (QAction *action : button.menu().actions())
            shown.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return shown;
    };
    // With an empty library the menu still offers to open a file, below the separator.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("---"), QStringLiteral("Open Theme…")}));

    const auto record = [](const char *id, const char *name) {
        ThemeRecord made;
        made.definition.id = QString::fromLatin1(id);
        made.definition.name = QString::fromLatin1(name);
        return made;
    };
    // The button reads the list through the captured reference each time the menu is asked for, so
    // the new records show up without telling it.
    records = {record("ink", "Ink"), record("ink-2", "Ink")};
    // The two themes share a name; the id after the dash is what tells them apart.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Ink \u2014 ink"), QStringLiteral("Ink \u2014 ink-2"),
                                     QStringLiteral("---"), QStringLiteral("Open Theme…")}));
    // Reads the theme id from the action's data, which is what identifies a row when the shown
    // names are equal.
    const auto ticked = [&button] {
        QStringList on;
        for (QAction *action : button.menu().actions())
            if (action->isChecked())
                on.append(action->data().toString());
        return on;
    };
    EXPECT_TRUE(ticked().isEmpty());
    button.setSourceThemeID(QStringLiteral("ink-2"));
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("ink-2")});
    // An id that is not in the library ticks nothing, and the tick on the earlier source is taken
    // away.
    button.setSourceThemeID(QStringLiteral("gone"));
    EXPECT_TRUE(ticked().isEmpty());

    QSignalSpy opened(&button, &ThemeEditorOpenButton::openThemeRequested);
    QSignalSpy files(&button, &ThemeEditorOpenButton::openFileRequested);
    // Row 1 is the second theme; after it come the separator and, last, the command that opens a
    // file.
    button.menu().actions().at(1)->trigger();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<ThemeRecord>().id(), QStringLiteral("ink-2"));
    button.menu().actions().last()->trigger();
    EXPECT_EQ(files.count(), 1);
}

TEST_F(ThemeEditorWindowTest, AltOpensTheMenuAndAPlainClickOpensAFile)
{
    showAndActivate();
    ThemeEditorOpenButton &button = window->openButton();
    QMenu &menu = button.menu();
    // Right Alt alone reads as Alt in the keyboard state, as the left one does.
    modifiers = Qt::AltModifier;
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(dialogs.packageChoices, 0);
    menu.hide();

    modifiers = Qt::NoModifier;
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(dialogs.packageChoices, 1);
}

// The editor's open menu lists the library by the names it shows, as the interface language
// sorts them (Chinese by pinyin: jue, mo, shi, shuang, yu), the Default Theme among the others.
TEST_F(ThemeEditorWindowTest, TheOpenMenuListsTheLibraryByTheNamesItShows)
{
    for (const auto &[id, name] :
         {std::pair{"graphite", "Graphite"}, {"cinder", "Cinder"}, {"fern", "Fern"}, {"frost", "Frost"}})
        install(QLatin1String(id), QLatin1String(name));
    // Hides the fixture's member of the same name for the rest of this test; the switch to Chinese
    // below goes through this one.
    testing::ScopedLanguage language{AppLanguage::en};
    const auto listed = [this] {
        QStringList themes;
        for (QAction *action : window->openButton().menu().actions()) {
            // Theme rows carry data, while the separator and the command that opens a file do not,
            // so this leaves just the themes.
            if (action->data().isValid())
                themes.append(action->text());
        }
        return themes;
    };
    EXPECT_EQ(listed(), (QStringList{"Cinder — cinder", "Default Theme — default", "Fern — fern", "Frost — frost",
                                     "Graphite — graphite"}));
    // The window is not rebuilt: the same menu must take both the names and their order from the
    // language of the moment.
    language.set(AppLanguage::zhHans);
    EXPECT_EQ(listed(), (QStringList{"蕨绿 — fern", "默认主题 — default", "石墨 — graphite", "霜白 — frost",
                                     "余烬 — cinder"}));
}

// ---- Document flows

TEST(ThemeEditorAddDecision, FollowsTheIdAndTheVersions)
{
    using D = themeEditorDocument::AddDecision;
    using themeEditorDocument::addDecision;
    // The default id is refused before versions matter, whether or not it is found installed.
    EXPECT_EQ(addDecision(QStringLiteral("default"), QStringLiteral("9.0.0"), std::nullopt), D::refuse);
    EXPECT_EQ(addDecision(QStringLiteral("default"), QStringLiteral("9.0.0"), QStringLiteral("1.0.0")), D::refuse);
    EXPECT_EQ(addDecision(QStringLiteral("ink"), QStringLiteral("1.0.0"), std::nullopt), D::install);
    EXPECT_EQ(addDecision(QStringLiteral("ink"), QStringLiteral("1.1.0"), QStringLiteral("1.2.0")), D::confirmDowngrade);
    EXPECT_EQ(addDecision(QStringLiteral("ink"), QStringLiteral("1.2.0"), QStringLiteral("1.2.0")), D::confirmReplace);
    EXPECT_EQ(addDecision(QStringLiteral("ink"), QStringLiteral("2.0.0"), QStringLiteral("1.2.0")), D::confirmReplace);
    // A version that cannot be compared is not called a downgrade. The user is asked the ordinary
    // question, and it is the theme rules that refuse the version afterwards.
    EXPECT_EQ(addDecision(QStringLiteral("ink"), QStringLiteral("soon"), QStringLiteral("1.2.0")), D::confirmReplace);
}

TEST_F(ThemeEditorWindowTest, AddingANewThemeInstallsItAnnouncesItOnceAndRemembersTheAuthor)
{
    QSignalSpy announced(&view(), &ThemeEditorView::themeLibraryChanged);
    edit([](ThemeDefinition &d) {
        d.id = QStringLiteral("ink");
        d.name = QStringLiteral("Ink");
        d.author = QStringLiteral("Grace");
    });
    view().addToThemesCommand();
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    ASSERT_NE(installed(QStringLiteral("ink")), nullptr);
    EXPECT_TRUE(QFileInfo::exists(QDir(themesFolder()).filePath(QStringLiteral("ink.tlvtheme"))));
    EXPECT_FALSE(draft().isDirty());
    EXPECT_EQ(status(), QStringLiteral("“Ink” was added to your themes."));
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("ink"));
    // Adding a theme does not switch the program to it.
    EXPECT_EQ(store.selectedThemeID(), QStringLiteral("default"));

    // A new untitled draft shows what was remembered: the author of the theme just added. Starting
    // it also clears the status line of the last message.
    view().documentFlows().startUntitledTheme();
    EXPECT_EQ(draft().definition().author, QStringLiteral("Grace"));
    EXPECT_EQ(status(), QStringLiteral("<none>"));
}

struct ReplaceCase {
    const char *name;
    // The draft's version, set against the installed 1.2.0.
    const char *draftVersion;
    bool isDowngrade;
    bool confirms;
    // Kept apart from confirms because a confirmed replacement can still be refused, as the
    // unparsable row shows.
    bool replaces;
    // The alert after the question: the theme rules refuse what the question let through.
    const char *error = nullptr;
};

class ThemeEditorReplace : public ThemeEditorWindowTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ThemeEditorReplace, AsksWithBothVersionsBeforeReplacing)
{
    const ReplaceCase &row = GetParam();
    install(QStringLiteral("ink"), QStringLiteral("Ink"), QStringLiteral("1.2.0"));
    // Listens from after the installation, so it counts just what the command announces.
    QSignalSpy announced(&view(), &ThemeEditorView::themeLibraryChanged);
    edit([&row](ThemeDefinition &d) {
        d.id = QStringLiteral("ink");
        d.name = QStringLiteral("Ink Two");
        d.version = QString::fromLatin1(row.draftVersion);
    });
    dialogs.confirmations.push_back(row.confirms);
    view().addToThemesCommand();
    ASSERT_EQ(dialogs.questions.size(), 1);
    const QStringList question = dialogs.questions.first().split(u'|');
    EXPECT_EQ(question.at(0), row.isDowngrade ? QStringLiteral("Replace the installed theme with an older version?")
                                              : QStringLiteral("A theme with the same ID is already installed. Replace it?"));
    EXPECT_EQ(question.at(1), QStringLiteral("The installed version is 1.2.0; this theme is version %1.")
                                  .arg(QString::fromLatin1(row.draftVersion)));
    EXPECT_EQ(question.at(2), QStringLiteral("Replace"));
    EXPECT_EQ(question.at(3), QStringLiteral("Cancel"));
    ASSERT_NE(installed(QStringLiteral("ink")), nullptr);
    // The two names tell the records apart: "Ink" is the one installed above, "Ink Two" the draft.
    EXPECT_EQ(installed(QStringLiteral("ink"))->definition.name, row.replaces ? "Ink Two" : "Ink");
    EXPECT_EQ(announced.count(), row.replaces ? 1 : 0);
    // The draft counts as saved only once it is in the library; after a cancel or a refusal the
    // edits are still unsaved.
    EXPECT_EQ(draft().isDirty(), !row.replaces);
    EXPECT_EQ(dialogs.errors, row.error ? QStringList{QString::fromLatin1(row.error)} : QStringList{});
}

// Against the installed 1.2.0, 1.1.0 is lower and gets the downgrade wording, while 1.2.0 and
// 2.0.0 get the plain one. "two" cannot be compared and also gets the plain wording; the confirmed
// replacement then ends in the rules' alert and the old theme stays.
INSTANTIATE_TEST_SUITE_P(Versions, ThemeEditorReplace,
                         ::testing::Values(ReplaceCase{"lowerReplaced", "1.1.0", true, true, true},
                                           ReplaceCase{"lowerCancelled", "1.1.0", true, false, false},
                                           ReplaceCase{"equal", "1.2.0", false, true, true},
                                           ReplaceCase{"greater", "2.0.0", false, true, true},
                                           ReplaceCase{"unparsable", "two", false, true, false,
                                                       "Theme version must use SemVer."}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeEditorWindowTest, TheDefaultIdIsRefusedWithoutTouchingTheLibrary)
{
    edit([](ThemeDefinition &d) { d.id = QStringLiteral("default"); });
    view().addToThemesCommand();
    EXPECT_EQ(dialogs.errors, QStringList{QStringLiteral("Default Theme cannot be replaced.")});
    // Passes if the themes folder was not made or holds no files. Hidden files count, so a
    // temporary file left by a half-done installation would be found.
    EXPECT_FALSE(QDir(themesFolder()).exists() && !QDir(themesFolder()).isEmpty(QDir::Files | QDir::Hidden));
    EXPECT_TRUE(draft().isDirty());
}

TEST_F(ThemeEditorWindowTest, ExportProposesASafeFileNameAndWritesAPackageThatReadsBack)
{
    edit([](ThemeDefinition &d) {
        d.id = QStringLiteral("my-theme");
        d.author = QStringLiteral("Grace");
    });
    view().documentFlows().exportTheme(); // cancelled
    EXPECT_EQ(dialogs.proposedNames, QStringList{QStringLiteral("my-theme.tlvtheme")});
    EXPECT_TRUE(draft().isDirty());
    EXPECT_EQ(status(), QStringLiteral("<none>"));

    const QString target = exports.filePath(QStringLiteral("mine.tlvtheme"));
    dialogs.exportLocation = target;
    EXPECT_TRUE(view().documentFlows().exportTheme());
    // Reads the file back through the package reader, which shows that it is a whole package and
    // not merely a file that exists.
    EXPECT_EQ(themePackage::read(target).definition.id, QStringLiteral("my-theme"));
    EXPECT_FALSE(draft().isDirty());
    EXPECT_EQ(status(), QStringLiteral("mine.tlvtheme"));
    EXPECT_EQ(preferences.value(QString::fromLatin1(themeeditorkeys::kLastThemeAuthor)).toString(), QStringLiteral("Grace"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.tlvtheme")});

    // An id the proposal cannot use, for its slash, its emptiness or its capital, falls back to
    // the untitled name; "ok.1" is kept, dot included.
    for (const auto &[id, proposed] : {std::pair{"a/b", "untitled-theme.tlvtheme"}, std::pair{"", "untitled-theme.tlvtheme"},
                                       std::pair{"Caps", "untitled-theme.tlvtheme"}, std::pair{"ok.1", "ok.1.tlvtheme"}})
        EXPECT_EQ(themeEditorDocument::proposedExportFileName(QString::fromLatin1(id)), QString::fromLatin1(proposed)) << id;
}

TEST_F(ThemeEditorWindowTest, AFailedExportKeepsTheEarlierFileAndTheDraftDirty)
{
    const QString target = exports.filePath(QStringLiteral("mine.tlvtheme"));
    dialogs.exportLocation = target;
    ASSERT_TRUE(view().documentFlows().exportTheme());
    // The bytes of the good export, which each failure below must leave as they are.
    const QByteArray earlier = testing::readFileBytes(target);
    makeDirty();
    failingWrite = true;
    EXPECT_FALSE(view().documentFlows().exportTheme());
    EXPECT_EQ(status(), QStringLiteral("The theme could not be exported as “mine.tlvtheme” (No space left on device)."));
    EXPECT_TRUE(draft().isDirty());
    // The failing writer opens the path it is given for writing, which empties it, and leaves part
    // of a file there. The old bytes can survive only if the export writes to another path and
    // moves the result into place; the listing below shows that the partial file was cleared away.
    EXPECT_EQ(testing::readFileBytes(target), earlier);
    EXPECT_EQ(QDir(exports.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mine.tlvtheme")});

    // Something at the place chosen that cannot be replaced: the sentence names it, with the reason.
    failingWrite = false;
    const QString folder = exports.filePath(QStringLiteral("folder.tlvtheme"));
    // A folder with something inside cannot be replaced by a file. The writing itself succeeds
    // this time, so the failure comes at the last step.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    dialogs.exportLocation = folder;
    EXPECT_FALSE(view().documentFlows().exportTheme());
    // The reason in the brackets comes from the system and differs between platforms, so just the
    // text around it is checked.
    EXPECT_TRUE(status().startsWith(QStringLiteral("The theme could not be exported as “folder.tlvtheme” (")))
        << status().toStdString();
    EXPECT_TRUE(status().endsWith(QStringLiteral(").")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(draft().isDirty());
    dialogs.exportLocation = target;

    // A draft the rules refuse says why and writes nothing either.
    failingWrite = false;
    // Refused by the rules, so the status is their sentence alone, without the export wording
    // around it.
    edit([](ThemeDefinition &d) { d.version = QStringLiteral("one"); });
    EXPECT_FALSE(view().documentFlows().exportTheme());
    EXPECT_EQ(status(), QStringLiteral("Theme version must use SemVer."));
    EXPECT_EQ(testing::readFileBytes(target), earlier);
}

struct SaveBeforeCase {
    const char *name;
    std::optional<int> answer; // 0 export, 1 discard, 2 cancel
    // Whether the file chooser that follows an export answer returns a location.
    bool exportChosen;
    bool replaces;
};

class ThemeEditorSaveBeforeReplace : public ThemeEditorWindowTest,
                                     public ::testing::WithParamInterface<SaveBeforeCase> {};

TEST_P(ThemeEditorSaveBeforeReplace, ReplacesOnlyAfterAnExportOrADiscard)
{
    const SaveBeforeCase &row = GetParam();
    edit([](ThemeDefinition &d) { d.name = QStringLiteral("Kept"); });
    // Pushed as it is: in the dismissed row this queues a nullopt, which the dialogs return as an
    // answer and do not mistake for an empty queue.
    dialogs.choices.push_back(row.answer);
    if (row.exportChosen)
        dialogs.exportLocation = exports.filePath(QStringLiteral("kept.tlvtheme"));
    view().documentFlows().newTheme();
    ASSERT_EQ(dialogs.questions.size(), 1);
    // Pins the order of the buttons, since the answers in the table are indexes into it.
    EXPECT_TRUE(dialogs.questions.first().endsWith(QStringLiteral("|Export Theme…|Discard Changes|Cancel")));
    EXPECT_EQ(draft().definition().name, row.replaces ? QStringLiteral("Untitled Theme") : QStringLiteral("Kept"));
    EXPECT_EQ(draft().isDirty(), !row.replaces);
    EXPECT_EQ(QFileInfo::exists(exports.filePath(QStringLiteral("kept.tlvtheme"))), row.exportChosen);
}

// Choosing to export is not enough: in exportCancelled the answer is 0 but no location follows,
// nothing is written, and the draft must stay as after a cancel.
INSTANTIATE_TEST_SUITE_P(Answers, ThemeEditorSaveBeforeReplace,
                         ::testing::Values(SaveBeforeCase{"export", 0, true, true},
                                           SaveBeforeCase{"exportCancelled", 0, false, false},
                                           SaveBeforeCase{"discard", 1, false, true},
                                           SaveBeforeCase{"cancel", 2, false, false},
                                           SaveBeforeCase{"dismissed", std::nullopt, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeEditorWindowTest, OpeningAFileOrALibraryThemeReplacesTheDraftAndSaysWhat)
{
    // A clean draft: no question.
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    // A copy, so the record does not depend on the store's list while the editor works with it.
    const ThemeRecord ink = *installed(QStringLiteral("ink"));
    view().selectTreeObject(O::waveform);
    view().documentFlows().openLibraryTheme(ink);
    EXPECT_EQ(draft().definition().id, QStringLiteral("ink"));
    EXPECT_EQ(draft().sourceThemeID(), QStringLiteral("ink"));
    EXPECT_EQ(status(), QStringLiteral("Ink \u2014 ink"));
    // The selected object belonged to the draft before; opening a theme starts with nothing
    // selected.
    EXPECT_EQ(view().selectedObject(), std::nullopt);
    EXPECT_EQ(window->openButton().menu().actions().at(1)->isChecked(), true); // Default Theme, then Ink

    // A package that fails its checks leaves the draft as it was.
    makeDirty();
    const QString broken = exports.filePath(QStringLiteral("broken.tlvtheme"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Starts with the signature of a ZIP file, so the package looks right at first glance and
    // fails on what follows.
    file.write("PK\x03\x04 not a whole archive");
    file.close();
    dialogs.chosenPackage = broken;
    // The user agrees to discard the edits, yet the draft must survive: it is replaced once the
    // new package has been read, not when the question is answered.
    dialogs.choices.push_back(1);
    const ThemeDefinition before = draft().definition();
    view().openCommand();
    EXPECT_EQ(draft().definition(), before);
    EXPECT_NE(status(), QStringLiteral("<none>"));

    // A file over the package limit is refused before it is read.
    const QString huge = exports.filePath(QStringLiteral("huge.tlvtheme"));
    QFile oversized(huge);
    ASSERT_TRUE(oversized.open(QIODevice::WriteOnly));
    // Sets the size without writing 41 MiB of content, which is enough when it is the size that is
    // refused.
    ASSERT_TRUE(oversized.resize(41 * 1024 * 1024));
    oversized.close();
    dialogs.chosenPackage = huge;
    dialogs.choices.push_back(1);
    view().openCommand();
    EXPECT_EQ(draft().definition(), before);
    EXPECT_EQ(status(), QStringLiteral("Theme package is too large."));

    // A good package: the file name in the status line, no source theme.
    const QString good = exports.filePath(QStringLiteral("fern.tlvtheme"));
    themePackage::write(definitionOf(QStringLiteral("fern"), QStringLiteral("Fern")), {}, std::nullopt, good);
    dialogs.chosenPackage = good;
    // The failed attempts left the draft dirty, so the question comes once more.
    dialogs.choices.push_back(1);
    view().openCommand();
    EXPECT_EQ(draft().definition().id, QStringLiteral("fern"));
    EXPECT_EQ(draft().sourceThemeID(), std::nullopt);
    EXPECT_EQ(status(), QStringLiteral("fern.tlvtheme"));
    EXPECT_FALSE(draft().isDirty());
}

TEST_F(ThemeEditorWindowTest, TheLibraryIsListedByNameWithNumbersByValue)
{
    // Installed out of order on purpose. The expected list puts "Default Theme" first by its name,
    // then the two called "Same" by id, c before d, then "Theme 2" before "Theme 10", because 2 is
    // less than 10 as a number although "1" sorts before "2" as a character.
    install(QStringLiteral("b"), QStringLiteral("Theme 10"));
    install(QStringLiteral("a"), QStringLiteral("Theme 2"));
    install(QStringLiteral("d"), QStringLiteral("Same"));
    install(QStringLiteral("c"), QStringLiteral("Same"));
    QStringList ids;
    for (const ThemeRecord &record : view().documentFlows().libraryThemes())
        ids.append(record.id());
    EXPECT_EQ(ids, (QStringList{QStringLiteral("default"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a"),
                                QStringLiteral("b")}));
}

// ---- Hostile packages in the open path

class ThemeEditorHostileOpenTest : public ThemeEditorWindowTest {
protected:
    // Turns on background reading, so here a package opens on the worker thread and its outcome
    // arrives after the command has returned.
    ThemeEditorHostileOpenTest()
        : ThemeEditorWindowTest(true)
    {
    }

    // What the process has read through read(2) and its kin so far, on every thread.
    static qint64 bytesReadSoFar()
    {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
        }
        return -1;
    }
};

TEST_F(ThemeEditorHostileOpenTest, RefusedFilesLeaveTheDraftAndShowTheCheckWithoutReadingAnOversizedFile)
{
    // Lets the library finish its own loading first, so that its reads do not count among the
    // bytes measured below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return store.isLoaded(); }, 10000));
    makeDirty();
    const ThemeDefinition before = draft().definition();

    const QString whole = exports.filePath(QStringLiteral("whole.tlvtheme"));
    themePackage::write(definitionOf(QStringLiteral("whole"), QStringLiteral("Whole")), {}, std::nullopt, whole);
    const QString truncated = exports.filePath(QStringLiteral("truncated.tlvtheme"));
    // The first half of a good package. A ZIP archive keeps its directory at the end, so the cut
    // takes that away. The helper is the one for wave files, used here to write plain bytes.
    testing::WaveFileBytes::write(truncated, testing::readFileBytes(whole).left(int(QFileInfo(whole).size() / 2)));
    // 256 MiB of zeros behind a manifest that says it holds 1,000 bytes.
    const QString bomb = exports.filePath(QStringLiteral("bomb.tlvtheme"));
    // 256 shifted left by 20 is 268,435,456 bytes, set against the 1,000 the archive claims.
    testing::writeBombArchive(bomb, QStringLiteral("manifest.json"), qint64(256) << 20, 1000);
    // Sparse: the size says 41 MiB, no more than a few bytes may be read of it.
    const QString huge = exports.filePath(QStringLiteral("huge.tlvtheme"));
    {
        QFile oversized(huge);
        ASSERT_TRUE(oversized.open(QIODevice::WriteOnly));
        oversized.write("PK\x03\x04");
        ASSERT_TRUE(oversized.resize(41 * 1024 * 1024));
    }

    // Neighbours differ, so each outcome is a change of the status line.
    struct Case {
        QString file;
        QString sentence;
    };
    const Case cases[] = {
        {truncated, QStringLiteral("Theme package could not be opened.")},
        {huge, QStringLiteral("Theme package is too large.")},
        {bomb, QStringLiteral("Theme manifest is not valid JSON.")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.file.toStdString());
        dialogs.chosenPackage = row.file;
        dialogs.choices.push_back(1); // discard the edits: only a theme that reads replaces them
        const qint64 readBefore = bytesReadSoFar();
        QElapsedTimer elapsed;
        elapsed.start();
        view().openCommand();
        // The command returns before the worker has finished, so the test waits for the sentence
        // itself; the count of bytes is taken after that, when the check is done.
        EXPECT_TRUE(QTest::qWaitFor([&] { return status() == row.sentence; }, 10000)) << status().toStdString();
        const qint64 tookMs = elapsed.elapsed();
        const qint64 read = bytesReadSoFar() - readBefore;
        EXPECT_EQ(draft().definition(), before);
        EXPECT_TRUE(draft().isDirty());
        EXPECT_EQ(view().statusLabel().text(), row.sentence);
        if (row.file == huge) {
            // The count covers the whole process, other threads included, so the limit leaves room
            // for unrelated reads and is still far below the 41 MiB of the file.
            EXPECT_LT(read, qint64(1) << 20) << "read " << read << " bytes of a 41 MiB file";
        }
        // Printed for the reader of the log; the time taken is not checked.
        std::printf("%s: status after %lld ms, %lld bytes read\n", qPrintable(QFileInfo(row.file).fileName()),
                    static_cast<long long>(tookMs), static_cast<long long>(read));
    }
}

// ---- Theme information

TEST_F(ThemeEditorWindowTest, TheInformationSheetWritesAsTypedWithOneUndoStepPerField)
{
    showAndActivate();
    view().themeInfoButton().click();
    ThemeEditorInfoSheet *sheet = view().themeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(sheet->width(), 400);

    QLineEdit &id = sheet->idField().lineEdit();
    id.setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    id.selectAll();
    // Typed with capitals, stored in small letters. The draft is checked while the field still has
    // the focus, and the field's own text once the focus has left.
    QTest::keyClicks(&id, QStringLiteral("My-ABC"));
    EXPECT_EQ(draft().definition().id, QStringLiteral("my-abc"));
    sheet->nameField().lineEdit().setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(id.text(), QStringLiteral("my-abc"));

    QLineEdit &name = sheet->nameField().lineEdit();
    name.selectAll();
    QTest::keyClicks(&name, QStringLiteral(" Spaced "));
    // The blanks around the name are kept as typed, so the field does not trim under the user's
    // hands.
    EXPECT_EQ(draft().definition().name, QStringLiteral(" Spaced "));

    QLineEdit &description = sheet->descriptionField().lineEdit();
    description.setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    description.selectAll();
    // Blanks are a description of their own; emptying the field, as the backspace below does,
    // removes the description instead of storing an empty one.
    QTest::keyClicks(&description, QStringLiteral("  "));
    EXPECT_EQ(draft().definition().themeDescription, QStringLiteral("  "));
    description.selectAll();
    QTest::keyClick(&description, Qt::Key_Backspace);
    EXPECT_EQ(draft().definition().themeDescription, std::nullopt);

    // Ctrl+Z in a field undoes the whole field's typing at once, through the draft.
    const std::optional<QString> shipped = testing::defaultThemeDefinition().themeDescription;
    // The third change in the same visit to the field, after the blanks and the deletion. One undo
    // goes back over all three to the description the draft began with.
    QTest::keyClicks(&description, QStringLiteral("abc"));
    QTest::keyClick(&description, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(draft().definition().themeDescription, shipped);
    EXPECT_EQ(description.text(), shipped.value_or(QString()));
    EXPECT_EQ(draft().definition().name, QStringLiteral(" Spaced "));
    // Fields were edited in the order id, name, description and each made one step. With the
    // description undone above, this takes back the name and the next undo the id.
    window->undoAction().trigger();
    EXPECT_EQ(draft().definition().name, QStringLiteral("Untitled Theme"));
    EXPECT_EQ(name.text(), QStringLiteral("Untitled Theme"));
    window->undoAction().trigger();
    EXPECT_EQ(draft().definition().id, QStringLiteral("untitled-theme"));
    sheet->accept();
}

} // namespace
} // namespace talvenor
