#pragma once

#include "app/PreferenceBootstrap.h"

namespace talvenor {

// What the launch bootstrap runs for the program's other subsystems: the one-time repair of the
// prompt and provider configurations, the lab reset and the theme-selection migration. A build
// that names no managed service repairs an unreadable provider configuration to speech switched
// off, not to a route nobody answers.
PreferenceBootstrapHooks launchBootstrapHooks(bool isManagedServiceOffered);

} // namespace talvenor
