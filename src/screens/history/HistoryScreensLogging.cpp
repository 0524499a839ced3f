/*
 * Defines the logging category under which history screen messages are filtered.
 */
#include "screens/history/HistoryScreensLogging.h"

Q_LOGGING_CATEGORY(lcHistoryScreens, "talvenor.screens.history")
