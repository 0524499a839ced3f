#include "onboarding/setup/ClipHotkeyDemoAudio.h"

#include "core/DebugLogger.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"

namespace talvenor {

ClipHotkeyDemoAudio::ClipHotkeyDemoAudio(ThemeEditorPreviewController &preview)
    : m_preview(preview)
{
}

AudioLevelProvider &ClipHotkeyDemoAudio::levels()
{
    return m_preview.level();
}

bool ClipHotkeyDemoAudio::startPreview()
{
    try {
        m_preview.startPreview(true);
    } catch (const ThemeError &error) {
        // The demo shows its own failure text; why the clip failed only goes to the log.
        DebugLogger::shared().log(QStringLiteral("[OnboardingHotkeyDemo] Preview audio unavailable: ") + error.message());
        return false;
    }
    return true;
}

void ClipHotkeyDemoAudio::stopPreview()
{
    m_preview.stopPreview();
}

} // namespace talvenor
