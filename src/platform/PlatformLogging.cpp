/*
 * Defines the platform logging category, which Qt filter rules match by its string.
 */
#include "platform/PlatformLogging.h"

Q_LOGGING_CATEGORY(lcPlatform, "talvenor.platform")
