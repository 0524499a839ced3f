#pragma once

#include "theme_editor/controls/ThemeEditorFieldContext.h"

namespace talvenor {

class AppFocusRegistry;
class MotionPreferences;
class ThemeEditorDraft;
class ThemeOverlayMemory;

// What every inspector section is built with, handed down by the editor view: the draft the
// controls read and write, the view's overlay memory, the desktop's motion setting and the
// program's focus registry, where the text fields' click-outside anchors register. All four
// outlive the sections the view builds.
struct ThemeInspectorContext {
    ThemeEditorDraft &draft;
    ThemeOverlayMemory &overlayMemory;
    const MotionPreferences &motion;
    AppFocusRegistry &focusRegistry;

    ThemeEditorFieldContext fields() const { return {focusRegistry, motion}; }
};

} // namespace talvenor
