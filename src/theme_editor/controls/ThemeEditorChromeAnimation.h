#pragma once

#include "theme_editor/controls/ThemeEditorFieldChrome.h"

#include <QEvent>
#include <QObject>

#include <optional>

class QVariantAnimation;
class QWidget;

namespace talvenor {

class MotionPreferences;

// The field chrome's look as one control shows it: a change of hover or focus eases from the
// look shown to the new one over 0.12 s (ease-out); the desktop's reduce motion, and every other
// change (enabled, window activation, palette), switch it at once. The control paints
// `shownLook()` and is repainted while the look moves. Main thread only.
class ThemeEditorChromeAnimation final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMilliseconds = 120;

    ThemeEditorChromeAnimation(QWidget &control, const MotionPreferences &motion);

    // The control's state now; a new look is shown (or eased towards) when it differs.
    void follow(const themeEditorFieldChrome::State &state, const QPalette &palette);
    const themeEditorFieldChrome::Look &shownLook() const { return m_shown; }
    // The look the chrome is heading for.
    const themeEditorFieldChrome::Look &targetLook() const { return m_target; }
    // Whether a change event (enabled, window activation, palette) can change the control's look.
    static bool changesLook(QEvent::Type type)
    {
        return type == QEvent::EnabledChange || type == QEvent::ActivationChange || type == QEvent::PaletteChange;
    }

private:
    void showAt(double progress);

    QWidget &m_control;
    const MotionPreferences &m_motion;
    QVariantAnimation *m_ease;
    std::optional<themeEditorFieldChrome::State> m_state;
    themeEditorFieldChrome::Look m_from;
    themeEditorFieldChrome::Look m_target;
    themeEditorFieldChrome::Look m_shown;
};

} // namespace talvenor
