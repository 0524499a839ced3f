#pragma once

#include <QLoggingCategory>

// The theme library's lines ("[ThemeStore] ...") go to the system log only, not to the debug log.
Q_DECLARE_LOGGING_CATEGORY(lcTheme)
