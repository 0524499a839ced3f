#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/views/HotkeyKeycapSequence.h"

#include <QPointer>
#include <QWidget>

namespace talvenor {

class HotkeyKeycapFeedback;
class KeyboardLayout;

// One hotkey drawn as keys, lit up while the user holds exactly that hotkey. It lets go of the
// shared pressed look whenever it can no longer see the release: when it stops showing that
// hotkey, when it is hidden, when a window loses the focus or the program goes inactive.
class HotkeyKeycapGroup : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        HotkeyKeycapFeedback &feedback;
        const KeyboardLayout &keyboardLayout;
        const LanguageManager &language;
        bool reduceMotion = false;
    };

    HotkeyKeycapGroup(HotkeyConfig config, HotkeyKeycapSequence::Style style, Dependencies dependencies,
                      QWidget *parent = nullptr);

    const HotkeyConfig &config() const { return m_config; }
    void setConfig(const HotkeyConfig &config);
    HotkeyKeycapSequence *sequence() const { return m_sequence; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void followFeedback();

    HotkeyConfig m_config;
    Dependencies m_dependencies;
    HotkeyKeycapSequence *m_sequence;
};

} // namespace talvenor
