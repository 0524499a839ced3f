/*
 * Defines the logging category that main-screen messages are filtered by.
 */
#include "screens/main/MainLogging.h"

namespace talvenor {

Q_LOGGING_CATEGORY(lcMainScreens, "talvenor.screens.main")

} // namespace talvenor
