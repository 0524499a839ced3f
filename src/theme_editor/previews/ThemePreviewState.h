#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemePreviewAudio.h"
#include "theme/ThemeRecord.h"

#include <optional>

namespace talvenor {

class OverlayStateProvider;

// What a preview tells the capsule content beside its state: the record whose images and font
// it draws, whether the microphone indicator and the transcribing capsule's hovered look show
// whatever the user and the pointer do, and that taps do nothing.
struct ThemePreviewContentOptions {
    std::optional<bool> microphoneIndicatorEnabledOverride;
    std::optional<bool> transcribingHoverOverride;
};

// The capsule state of one preview, written afresh from the preview's inputs each time they
// change: a provider that starts from its initial values and gets only the fields listed. Pure
// apart from the provider it fills; main thread (the provider is a QObject of the main thread).
namespace themePreviewState {

// The card preview in one phase of the simulated dictation; progress and duration count only
// while transcribing.
void fillCapsule(OverlayStateProvider &state, const ThemeDefinition &theme, ThemePreviewPhase phase,
                 double transcriptionProgress, double audioDuration);
ThemePreviewContentOptions capsuleOptions();

// One cell of the state matrix.
void fillMatrixCell(OverlayStateProvider &state, const ThemeDefinition &theme, ThemeCapsulePreviewState cell);
ThemePreviewContentOptions matrixCellOptions(ThemeCapsulePreviewState cell);
// "capsule." followed by the cell's caption: the preview instance of its inspection regions.
QString matrixCellInstanceID(ThemeCapsulePreviewState cell);
// The cell's caption as the interface language shows it (the instance keeps the English one).
QString matrixCellCaption(ThemeCapsulePreviewState cell);

// Copies every field the views read from `from` to `to`; `to` announces each one that differs,
// so a preview whose inputs did not move costs no redraw.
void copy(const OverlayStateProvider &from, OverlayStateProvider &to);

} // namespace themePreviewState

} // namespace talvenor
