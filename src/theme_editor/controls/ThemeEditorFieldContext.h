#pragma once

namespace talvenor {

class AppFocusRegistry;
class MotionPreferences;

// What every editor field is built with besides its binding: the program's focus registry, where
// its click-outside anchor registers, and the desktop's motion setting, which stills the chrome's
// hover and focus animations. Both outlive the fields.
struct ThemeEditorFieldContext {
    AppFocusRegistry &focusRegistry;
    const MotionPreferences &motion;
};

} // namespace talvenor
