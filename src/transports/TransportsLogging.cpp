/*
 * Defines the logging category that filter rules address as talvenor.transports.
 */
#include "transports/TransportsLogging.h"

Q_LOGGING_CATEGORY(lcTransports, "talvenor.transports")
