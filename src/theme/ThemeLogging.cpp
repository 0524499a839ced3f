/*
 * Gives lcTheme, which the header declares, its definition and category name.
 */
#include "theme/ThemeLogging.h"

Q_LOGGING_CATEGORY(lcTheme, "talvenor.theme")
