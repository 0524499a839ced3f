#pragma once

namespace talvenor {

class MotionPreferences;
class ThemeEditorDraft;
class ThemeOverlayMemory;

// What every inspector section is built with, handed down by the editor view: the draft the
// controls read and write, the view's overlay memory and the desktop's motion setting. The
// view owns all three and outlives the sections it builds.
struct ThemeInspectorContext {
    ThemeEditorDraft &draft;
    ThemeOverlayMemory &overlayMemory;
    const MotionPreferences &motion;
};

} // namespace talvenor
