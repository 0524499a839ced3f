/*
 * Turns a capsule look, or a cell of the state matrix, into writes on an overlay state. Both ways
 * go through show, which sets the theme, content, progress, quality wait and failed hover each
 * time, so a reused state keeps none of these from an earlier look. What the state does not carry,
 * namely the microphone indicator and the transcribing hover, is returned separately as content
 * options. A matrix cell therefore needs both fillMatrixCell and matrixCellOptions for the same
 * cell.
 */
#include "theme_editor/previews/ThemePreviewState.h"

#include "core/LanguageManager.h"

#include "overlay/OverlayStateProvider.h"

namespace talvenor {

namespace themePreviewState {

namespace {

constexpr double kMatrixProgress = 2.0 / 3.0;
constexpr double kMatrixAudioDurationSeconds = 8.0;
constexpr auto kMatrixMicrophoneName = "Preferred";

// The look each cell shows.
CapsuleLook matrixCellLook(ThemeCapsulePreviewState cell)
{
    using Kind = CapsuleLook::Kind;
    // Shared by the two microphone cells; the queue cell copies it and only adds the count.
    const CapsuleLook microphone{.kind = Kind::recording,
                                 .showsMicrophoneIndicator = true,
                                 .microphoneIndicator = RecordingMicrophoneIndicatorState::resolved(
                                     RecordingMicrophoneRole::preferred, QString::fromLatin1(kMatrixMicrophoneName))};
    switch (cell) {
    case ThemeCapsulePreviewState::recording:
        return {.kind = Kind::recording};
    case ThemeCapsulePreviewState::recordingQueue:
        return {.kind = Kind::recording, .queueCount = 1};
    // Processing and cancel have the same look. They differ in the progress, two thirds against 0,
    // and in the hover override, which is on for cancel alone.
    case ThemeCapsulePreviewState::processing:
    case ThemeCapsulePreviewState::cancel:
        return {.kind = Kind::transcribing, .durationSeconds = kMatrixAudioDurationSeconds};
    case ThemeCapsulePreviewState::completed:
        return {.kind = Kind::completed};
    case ThemeCapsulePreviewState::microphone:
        return microphone;
    case ThemeCapsulePreviewState::microphoneQueue: {
        CapsuleLook queued = microphone;
        queued.queueCount = 1;
        return queued;
    }
    // Leaves the switch for the return below, which also gives a value outside the enum the failed
    // look. Without a default label the compiler can warn when a new cell is not handled.
    case ThemeCapsulePreviewState::failed:
        break;
    }
    return {.kind = Kind::failed};
}

double matrixCellProgress(ThemeCapsulePreviewState cell)
{
    // The cancel cell shows the bar where a take starts, under the pointer's cancel look.
    return cell == ThemeCapsulePreviewState::processing ? kMatrixProgress : 0;
}

} // namespace

void show(OverlayStateProvider &state, const ThemeDefinition &theme, const CapsuleLook &look,
          double transcriptionProgress)
{
    // The theme first: a new mode with the old theme would lay out once for nothing.
    state.setTheme(theme);
    state.setContent(capsuleOverlayContent(look));
    // Any look that is not transcribing writes 0, so a caller may pass its progress along whatever
    // the look is.
    state.setTranscriptionProgress(look.isTranscribing() ? transcriptionProgress : 0);
    // Nothing here counts the wait or follows the pointer.
    state.setQualityWaitSeconds(std::nullopt);
    state.setFailedHovered(false);
}

ThemePreviewContentOptions capsuleOptions()
{
    return {.microphoneIndicatorEnabledOverride = false, .transcribingHoverOverride = false};
}

void fillMatrixCell(OverlayStateProvider &state, const ThemeDefinition &theme, ThemeCapsulePreviewState cell)
{
    show(state, theme, matrixCellLook(cell), matrixCellProgress(cell));
}

// Both overrides hold a value for each cell, so neither is left undecided: microphoneQueue gives
// true and false, cancel gives false and true, completed gives false and false. The indicator is
// read from the cell's look, so the two cannot disagree.
ThemePreviewContentOptions matrixCellOptions(ThemeCapsulePreviewState cell)
{
    return {.microphoneIndicatorEnabledOverride = matrixCellLook(cell).showsMicrophoneIndicator,
            .transcribingHoverOverride = cell == ThemeCapsulePreviewState::cancel};
}

QString matrixCellInstanceID(ThemeCapsulePreviewState cell)
{
    return QStringLiteral("capsule.") + kThemeCapsulePreviewStateTable.text(cell);
}

// The size in the table's type must match its entries, so a new cell needs both a larger size and
// a row here. The table holds keys, not texts, and the lookup runs on each call, so the caption
// follows the current language.
QString matrixCellCaption(ThemeCapsulePreviewState cell)
{
    static constexpr EnumTable<ThemeCapsulePreviewState, 8> kCaptionKeys{{{
        {ThemeCapsulePreviewState::recording, "theme.editor.state.recording"},
        {ThemeCapsulePreviewState::recordingQueue, "theme.editor.state.recording_queue"},
        {ThemeCapsulePreviewState::processing, "theme.editor.state.processing"},
        {ThemeCapsulePreviewState::completed, "theme.editor.state.completed"},
        {ThemeCapsulePreviewState::microphone, "theme.editor.state.microphone"},
        {ThemeCapsulePreviewState::microphoneQueue, "theme.editor.state.microphone_queue"},
        {ThemeCapsulePreviewState::failed, "theme.editor.state.failed"},
        {ThemeCapsulePreviewState::cancel, "theme.editor.state.cancel"},
    }}};
    return localizedString(kCaptionKeys.text(cell));
}

} // namespace themePreviewState

} // namespace talvenor
