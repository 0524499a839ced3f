/*
 * Defines the logging category whose name filter rules can match.
 */
#include "providers/ProvidersLogging.h"

Q_LOGGING_CATEGORY(lcProviders, "talvenor.providers")
