/*
 * Defines the logging category whose messages appear under the name "talvenor.history".
 */
#include "history/HistoryLogging.h"

Q_LOGGING_CATEGORY(lcHistory, "talvenor.history")
