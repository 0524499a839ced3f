/*
 * Assembles the status menu's entries in display order from the developer flag, the debug view
 * mode and the state of the reveal key.
 */
#include "app/StatusBarMenuEntryPolicy.h"

namespace talvenor {

QList<StatusBarMenuEntryPolicy::Entry> StatusBarMenuEntryPolicy::entries(bool isDeveloper, DebugViewMode mode,
                                                                         bool isOptionHeld)
{
    QList<Entry> entries{Entry::dashboard, Entry::whisperMode};
    if (isDeveloper && mode == DebugViewMode::dev)
        entries.append(Entry::floatingButton);
    if (isOptionHeld) {
        entries.append(Entry::themes);
        if (isDeveloper && mode != DebugViewMode::release)
            entries.append(Entry::themeEditor);
    }
    // Without the developer flag but with the key held, the list is dashboard, whisperMode,
    // themes, separator, onboarding, separator, quit.
    entries.append({Entry::separator, Entry::onboarding, Entry::separator});
    if (isDeveloper)
        entries.append(Entry::debug);
    entries.append(Entry::quit);
    return entries;
}

} // namespace talvenor
