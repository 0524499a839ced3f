/*
 * These tests build theme preview widgets offscreen and compare what each shows with the record
 * and phase it was given. The matrix tests read every cell's overlay state, caption and geometry,
 * first at 1200 wide, then in a pane of 400 where columns collapse. The single preview tests feed
 * fields in and read them back from the overlay state and the content widget. All start from the
 * built-in default record, and the audio level provider is created before the widget so that it
 * outlives it.
 */
#include "../providers/LocalizationFixture.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingMicrophoneIndicatorView.h"
#include "overlay/RecordingOverlayContent.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeStore.h"
#include "theme_editor/previews/ThemeCapsulePreview.h"
#include "theme_editor/previews/ThemePreviewState.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// Each call returns a separate record, so a test can alter its own without touching another's. The
// theme file is looked up in the build directory, so it must have been put there before the tests
// run.
ThemeRecord defaultRecord()
{
    return builtInDefaultTheme::record(testing::buildDir() + QStringLiteral("/resources/Themes/default.tlvtheme"));
}

// What one cell should report. namesMicrophone is about the overlay state holding an indicator
// value, showsMicrophone about the content widget really drawing it, so the two are checked apart.
struct MatrixCellCase {
    ThemeCapsulePreviewState state;
    OverlayMode mode;
    int queueCount;
    double progress;
    double duration;
    bool namesMicrophone;
    bool showsMicrophone;
    bool looksHovered;
};

TEST(ThemeStateMatrixPreview, EveryCellDrawsItsOwnFixedStateInDeclarationOrder)
{
    testing::ScopedLanguage language{AppLanguage::en};
    const ThemeRecord record = defaultRecord();
    AudioLevelProvider live;
    ThemeStateMatrixPreview matrix(record, live, Qt::black);
    // Wide enough for four columns of the default capsule.
    matrix.resize(1200, matrix.heightForWidth(1200));
    matrix.show();

    // The order matters, because each case is matched to the cell with the same index. The
    // processing and cancel cells share the transcribing mode and a duration of 8, and differ in
    // progress (2/3 against 0) and in the hover look.
    const std::vector<MatrixCellCase> cases{
        {ThemeCapsulePreviewState::recording, OverlayMode::recording(), 0, 0, 0, false, false, false},
        {ThemeCapsulePreviewState::recordingQueue, OverlayMode::recording(), 1, 0, 0, false, false, false},
        {ThemeCapsulePreviewState::processing, OverlayMode::transcribing(), 0, 2.0 / 3.0, 8, false, false, false},
        {ThemeCapsulePreviewState::completed, OverlayMode::completed(), 0, 0, 0, false, false, false},
        {ThemeCapsulePreviewState::microphone, OverlayMode::recording(), 0, 0, 0, true, true, false},
        {ThemeCapsulePreviewState::microphoneQueue, OverlayMode::recording(), 1, 0, 0, true, true, false},
        {ThemeCapsulePreviewState::failed, OverlayMode::transcriptionFailed(std::nullopt), 0, 0, 0, false, false, false},
        {ThemeCapsulePreviewState::cancel, OverlayMode::transcribing(), 0, 0, 8, false, false, true},
    };
    // This has to stop the test on a mismatch, since the loop indexes the cells by the length of
    // the case list.
    ASSERT_EQ(matrix.cells().size(), qsizetype(cases.size()));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const MatrixCellCase &expected = cases[index];
        const ThemeStateMatrixPreview::Cell &cell = matrix.cells()[qsizetype(index)];
        const QString caption = kThemeCapsulePreviewStateTable.text(expected.state);
        SCOPED_TRACE(caption.toStdString());
        EXPECT_EQ(cell.state, expected.state);
        EXPECT_EQ(cell.caption->text(), caption);
        EXPECT_EQ(cell.instanceID, QStringLiteral("capsule.") + caption);
        // In Chinese the caption is translated; the instance keeps the English one.
        language.set(AppLanguage::zhHans);
        EXPECT_NE(cell.caption->text(), caption);
        EXPECT_EQ(cell.instanceID, QStringLiteral("capsule.") + caption);
        // English must be back before the next round, which compares the caption with the English
        // table text again.
        language.set(AppLanguage::en);
        const OverlayStateProvider &state = *cell.overlayState;
        EXPECT_TRUE(state.isVisible());
        EXPECT_EQ(state.theme(), record.definition);
        EXPECT_EQ(state.mode(), expected.mode);
        EXPECT_EQ(state.queueCount(), expected.queueCount);
        EXPECT_DOUBLE_EQ(state.transcriptionProgress(), expected.progress);
        EXPECT_DOUBLE_EQ(state.audioDuration(), expected.duration);
        EXPECT_EQ(state.microphoneIndicatorState().has_value(), expected.namesMicrophone);
        // The optional is read only when a value is expected. If that value is missing, the check
        // above has already reported it.
        if (expected.namesMicrophone) {
            EXPECT_EQ(*state.microphoneIndicatorState(),
                      RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, "Preferred"));
        }
        EXPECT_EQ(state.reservesMicrophoneIndicatorWidth(), expected.namesMicrophone);
        EXPECT_FALSE(state.completedMessage().has_value());
        EXPECT_FALSE(state.pendingResultCount().has_value());
        EXPECT_FALSE(state.qualityWaitStage().has_value());
        // The indicator shows with no user settings at all (as with the user's setting off).
        EXPECT_EQ(cell.content->showsMicrophoneIndicator(), expected.showsMicrophone);
        // findChild also returns hidden children, so the indicator is expected in all the cells
        // and only its visibility differs.
        const auto *indicator = cell.content->findChild<RecordingMicrophoneIndicatorView *>();
        ASSERT_NE(indicator, nullptr);
        // Visibility is asked relative to the matrix, so a hidden parent between the two would
        // count as well.
        EXPECT_EQ(indicator->isVisibleTo(&matrix), expected.showsMicrophone);
        EXPECT_EQ(cell.content->isCancelHoverActive(), expected.looksHovered);
        // The first row holds the first four states.
        EXPECT_EQ(cell.frame->geometry().top() == matrix.cells()[0].frame->geometry().top(), index < 4);
    }
}

// A pane too narrow for two of the widest capsule (the microphone and queue cell) stacks the
// cells in one column rather than cutting them; a wide one keeps four columns of at least 180.
TEST(ThemeStateMatrixPreview, ColumnsGiveWayInANarrowPaneBeforeACapsuleIsCut)
{
    AudioLevelProvider live;
    ThemeStateMatrixPreview matrix(defaultRecord(), live, Qt::black);
    // The height is asked for at the same width that is then set, so the stacked column gets the
    // room it needs.
    matrix.resize(400, matrix.heightForWidth(400));
    matrix.show();
    // The list is read again after setRecord below, so the frames must survive a change of record.
    const QList<ThemeStateMatrixPreview::Cell> &cells = matrix.cells();
    for (qsizetype index = 0; index < cells.size(); ++index) {
        EXPECT_EQ(cells[index].frame->geometry().left(), 0) << index;
        if (index > 0) {
            // QRect's bottom() is top + height - 1, so a frame from 0 with height 50 ends at 49
            // and the next may start at 50. Touching frames pass, overlapping ones fail.
            EXPECT_GT(cells[index].frame->geometry().top(), cells[index - 1].frame->geometry().bottom()) << index;
        }
    }

    ThemeRecord narrow = defaultRecord();
    // A capsule of 80 is well below 180, so the cell width must come from the minimum and not from
    // the capsule. Four such columns take 720 of the 1200 and leave space for gaps.
    narrow.definition.capsuleSize.width = 80;
    matrix.setRecord(narrow);
    matrix.resize(1200, matrix.heightForWidth(1200));
    for (int index = 0; index < 4; ++index) {
        EXPECT_GE(cells[index].frame->width(), 180) << index;
        EXPECT_EQ(cells[index].frame->geometry().top(), cells[0].frame->geometry().top()) << index;
    }
    // The fifth cell opens the second row, under the first one.
    EXPECT_EQ(cells[4].frame->geometry().left(), cells[0].frame->geometry().left());
    EXPECT_GT(cells[4].frame->geometry().top(), cells[0].frame->geometry().bottom());
}

TEST(ThemeCapsulePreview, OnlyTheTranscribingPhaseCarriesProgressAndDuration)
{
    const ThemeRecord record = defaultRecord();
    AudioLevelProvider level;
    ThemeCapsulePreview preview({.record = record,
                                 .look = {.kind = CapsuleLook::Kind::transcribing, .durationSeconds = 3.5},
                                 .isPlaying = true,
                                 .transcriptionProgress = 0.4},
                                level);
    EXPECT_EQ(preview.state().mode(), OverlayMode::transcribing());
    EXPECT_DOUBLE_EQ(preview.state().transcriptionProgress(), 0.4);
    EXPECT_DOUBLE_EQ(preview.state().audioDuration(), 3.5);

    // Both phases are tried playing and paused, as the zeroed values must not depend on whether
    // the preview animates.
    for (const auto &[phase, mode] : {std::pair{CapsuleLook::Kind::recording, OverlayMode::recording()},
                                      std::pair{CapsuleLook::Kind::completed, OverlayMode::completed()}}) {
        for (const bool playing : {true, false}) {
            // From a transcribing preview, so nothing of the earlier phase may linger.
            preview.setFields({.record = record,
                               .look = {.kind = CapsuleLook::Kind::transcribing, .durationSeconds = 3.5},
                               .isPlaying = true,
                               .transcriptionProgress = 0.4});
            // The duration of 9 and the progress of 0.7 are deliberately not zero. They are passed
            // in and must still read as 0 afterwards, because neither phase uses them.
            preview.setFields({.record = record,
                               .look = {.kind = phase, .durationSeconds = 9},
                               .isPlaying = playing,
                               .transcriptionProgress = 0.7});
            const OverlayStateProvider &state = preview.state();
            EXPECT_EQ(state.mode(), mode);
            EXPECT_TRUE(state.isVisible());
            EXPECT_EQ(state.transcriptionProgress(), 0);
            EXPECT_EQ(state.audioDuration(), 0);
            EXPECT_EQ(state.queueCount(), 0);
            // Playing only switches the continuous animations. The overlay stays visible either
            // way.
            EXPECT_EQ(preview.content().motion().continuousAnimationsEnabled, playing);
            EXPECT_FALSE(preview.content().isCancelHoverActive());
        }
    }
}

TEST(ThemeCapsulePreview, DrawsTheRecordItIsGivenNeverTheMicrophoneIndicator)
{
    ThemeRecord record = defaultRecord();
    record.definition.id = QStringLiteral("ink");
    // The id and one inset are changed so that a preview drawing the unmodified default would fail
    // the comparison.
    record.definition.capsule.contentInsets.leading += 10;
    AudioLevelProvider level;
    // Only the record is given, so the remaining fields take their defaults, which leave the
    // animations off.
    ThemeCapsulePreview preview({.record = record}, level);
    EXPECT_EQ(preview.state().theme(), record.definition);
    EXPECT_FALSE(preview.content().showsMicrophoneIndicator());
    EXPECT_FALSE(preview.content().motion().continuousAnimationsEnabled);
    EXPECT_EQ(preview.sizeHint(), preview.content().sizeHint());
    // Two empty hints would also be equal, so the size is checked on its own.
    EXPECT_FALSE(preview.sizeHint().isEmpty());
}

} // namespace
} // namespace talvenor
