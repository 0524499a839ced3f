/*
 * Runs a HotkeyService over X11 key sources and a temporary preference store. start() saves a
 * known hotkey first, then creates the keyboard layout, and only then builds and starts the
 * service on them.
 */
#include "support/DesktopHotkeyListener.h"

#include "hotkey/HotkeyConfig.h"
#include "platform/Clock.h"

namespace talvenor::testing {

DesktopHotkeyListener::DesktopHotkeyListener(SyntheticKeyEventRecord &record, TextInputInteractionClock &interactions)
    : m_interactions(interactions)
    , m_sources(record)
{
}

// Members go in reverse order of declaration, so the service is destroyed before the layout,
// sources and store it was built on.
DesktopHotkeyListener::~DesktopHotkeyListener() = default;

bool DesktopHotkeyListener::start()
{
    HotkeyConfig::save(HotkeyConfig{40, keyflags::kCommand, 0, false, false, QStringLiteral("⌘ K")}, m_store);
    m_layout = XkbKeyboardLayout::createForDisplay();
    if (!m_layout)
        return false;
    m_hotkeys = std::make_unique<HotkeyService>(m_store, m_sources, *m_layout, m_interactions,
                                                SystemClock::instance(), [] { return true; });
    m_hotkeys->setListeningEnabled(true);
    m_hotkeys->start();
    return m_hotkeys->hasEventTap();
}

} // namespace talvenor::testing
