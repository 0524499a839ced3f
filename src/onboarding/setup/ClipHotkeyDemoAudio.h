#pragma once

#include "onboarding/setup/OnboardingHotkeyDemoController.h"

namespace talvenor {

class AudioLevelProvider;
class ThemeEditorPreviewController;

// The demo capsule's waveform from the theme previews' sample recording, played silently by a
// preview controller of the demo's own; a clip that cannot be read fails the start.
class ClipHotkeyDemoAudio final : public HotkeyDemoAudio {
public:
    explicit ClipHotkeyDemoAudio(ThemeEditorPreviewController &preview);

    AudioLevelProvider &levels();
    bool startPreview() override;
    void stopPreview() override;

private:
    ThemeEditorPreviewController &m_preview;
};

} // namespace talvenor
