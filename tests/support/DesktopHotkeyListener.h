#pragma once

#include "hotkey/HotkeyService.h"
#include "platform/PreferenceStore.h"
#include "platform/linux/X11KeyEventSources.h"
#include "platform/linux/XkbKeyboardLayout.h"

#include <QTemporaryDir>

#include <memory>

namespace talvenor::testing {

// The hotkey listener as the program runs it on the test desktop, counting the user's keys and
// clicks into `interactions` and telling our own posted keys apart through `record`.
class DesktopHotkeyListener {
public:
    DesktopHotkeyListener(SyntheticKeyEventRecord &record, TextInputInteractionClock &interactions);
    ~DesktopHotkeyListener();

    // Whether the listener runs with its event tap in place.
    [[nodiscard]] bool start();

private:
    TextInputInteractionClock &m_interactions;
    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath("shared.json")};
    X11KeyEventSources m_sources;
    std::unique_ptr<XkbKeyboardLayout> m_layout;
    std::unique_ptr<HotkeyService> m_hotkeys;
};

} // namespace talvenor::testing
