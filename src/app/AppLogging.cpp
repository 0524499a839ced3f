/*
 * Defines the log category behind qCWarning(lcApp), which Qt's filter rules match as talvenor.app.
 */
#include "app/AppLogging.h"

Q_LOGGING_CATEGORY(lcApp, "talvenor.app")
