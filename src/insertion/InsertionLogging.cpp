/*
 * Defines the logging category whose name, talvenor.insertion, logging filter rules can match.
 */
#include "insertion/InsertionLogging.h"

Q_LOGGING_CATEGORY(lcInsertion, "talvenor.insertion")
