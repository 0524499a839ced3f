#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "session/CapsuleLook.h"
#include "theme/ThemeInspection.h"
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

// The capsule state of one preview: a look of the capsule (the one vocabulary the panel uses),
// with the theme the preview draws and where its progress bar stands, written over whatever the
// state showed before; every field is written and only those that differ are announced, so a
// preview whose inputs did not move costs no redraw. Main thread (the provider is a QObject of
// the main thread).
namespace themePreviewState {

// Shows `look` in `theme`; the progress counts only while the look is transcribing.
void show(OverlayStateProvider &state, const ThemeDefinition &theme, const CapsuleLook &look,
          double transcriptionProgress);
// The card preview of the gallery: no microphone indicator, no hover look.
ThemePreviewContentOptions capsuleOptions();

// Shows the look of one cell of the state matrix in `theme`, its progress bar where the cell
// keeps it.
void fillMatrixCell(OverlayStateProvider &state, const ThemeDefinition &theme, ThemeCapsulePreviewState cell);
ThemePreviewContentOptions matrixCellOptions(ThemeCapsulePreviewState cell);
// "capsule." followed by the cell's caption: the preview instance of its inspection regions.
QString matrixCellInstanceID(ThemeCapsulePreviewState cell);
// The cell's caption as the interface language shows it (the instance keeps the English one).
QString matrixCellCaption(ThemeCapsulePreviewState cell);

} // namespace themePreviewState

} // namespace talvenor
