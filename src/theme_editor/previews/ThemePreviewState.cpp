#include "theme_editor/previews/ThemePreviewState.h"

#include "core/LanguageManager.h"

#include "overlay/OverlayStateProvider.h"

namespace talvenor {

namespace themePreviewState {

namespace {

constexpr double kMatrixProgress = 2.0 / 3.0;
constexpr double kMatrixAudioDurationSeconds = 8.0;
constexpr auto kMatrixMicrophoneName = "Preferred";

void fillCommon(OverlayStateProvider &state, const ThemeDefinition &theme)
{
    state.setVisible(true);
    state.setTheme(theme);
}

} // namespace

void fillCapsule(OverlayStateProvider &state, const ThemeDefinition &theme, ThemePreviewPhase phase,
                 double transcriptionProgress, double audioDuration)
{
    fillCommon(state, theme);
    switch (phase) {
    case ThemePreviewPhase::recording:
        state.setMode(OverlayMode::recording());
        break;
    case ThemePreviewPhase::transcribing:
        state.setMode(OverlayMode::transcribing());
        state.setAudioDuration(audioDuration);
        state.setTranscriptionProgress(transcriptionProgress);
        break;
    case ThemePreviewPhase::completed:
        state.setMode(OverlayMode::completed());
        break;
    }
}

ThemePreviewContentOptions capsuleOptions()
{
    return {.microphoneIndicatorEnabledOverride = false, .transcribingHoverOverride = false};
}

void fillMatrixCell(OverlayStateProvider &state, const ThemeDefinition &theme, ThemeCapsulePreviewState cell)
{
    fillCommon(state, theme);
    state.setQueueCount(themeCapsulePreviewState::showsQueue(cell) ? 1 : 0);
    switch (cell) {
    case ThemeCapsulePreviewState::recording:
    case ThemeCapsulePreviewState::recordingQueue:
        state.setMode(OverlayMode::recording());
        break;
    case ThemeCapsulePreviewState::processing:
        state.setMode(OverlayMode::transcribing());
        state.setTranscriptionProgress(kMatrixProgress);
        state.setAudioDuration(kMatrixAudioDurationSeconds);
        break;
    case ThemeCapsulePreviewState::completed:
        state.setMode(OverlayMode::completed());
        break;
    case ThemeCapsulePreviewState::microphone:
    case ThemeCapsulePreviewState::microphoneQueue:
        state.setMode(OverlayMode::recording());
        state.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::resolved(
            RecordingMicrophoneRole::preferred, QString::fromLatin1(kMatrixMicrophoneName)));
        state.setReservesMicrophoneIndicatorWidth(true);
        break;
    case ThemeCapsulePreviewState::failed:
        state.setMode(OverlayMode::transcriptionFailed(std::nullopt));
        break;
    case ThemeCapsulePreviewState::cancel:
        state.setMode(OverlayMode::transcribing());
        state.setAudioDuration(kMatrixAudioDurationSeconds);
        break;
    }
}

ThemePreviewContentOptions matrixCellOptions(ThemeCapsulePreviewState cell)
{
    return {.microphoneIndicatorEnabledOverride = themeCapsulePreviewState::showsMicrophone(cell),
            .transcribingHoverOverride = cell == ThemeCapsulePreviewState::cancel};
}

QString matrixCellInstanceID(ThemeCapsulePreviewState cell)
{
    return QStringLiteral("capsule.") + kThemeCapsulePreviewStateTable.text(cell);
}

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

void copy(const OverlayStateProvider &from, OverlayStateProvider &to)
{
    // The theme first: a new mode with the old theme would lay out once for nothing.
    to.setTheme(from.theme());
    to.setMode(from.mode());
    to.setLiveFinishing(from.isLiveFinishing());
    to.setQualityWaitStage(from.qualityWaitStage());
    to.setQualityWaitSeconds(from.qualityWaitSeconds());
    to.setAiWaitMessageKey(from.aiWaitMessageKey());
    to.setTranscriptionProgress(from.transcriptionProgress());
    to.setAudioDuration(from.audioDuration());
    to.setQueueCount(from.queueCount());
    to.setCompletedMessage(from.completedMessage());
    to.setPendingResultCount(from.pendingResultCount());
    to.setMicrophoneIndicatorState(from.microphoneIndicatorState());
    to.setReservesMicrophoneIndicatorWidth(from.reservesMicrophoneIndicatorWidth());
    to.setFailedHovered(from.isFailedHovered());
    to.setVisible(from.isVisible());
}

} // namespace themePreviewState

} // namespace talvenor
