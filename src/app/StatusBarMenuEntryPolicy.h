#pragma once

#include "core/DebugViewMode.h"

#include <QList>

namespace talvenor {

// Which entries the status menu has, in order.
class StatusBarMenuEntryPolicy {
public:
    enum class Entry { dashboard, whisperMode, floatingButton, themes, themeEditor, separator, onboarding, debug, quit };

    static QList<Entry> entries(bool isDeveloper, DebugViewMode mode, bool isOptionHeld);
};

} // namespace talvenor
