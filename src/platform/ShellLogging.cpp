/*
 * Defines the Qt logging category that filter rules address as talvenor.platform.shell.
 */
#include "platform/ShellLogging.h"

Q_LOGGING_CATEGORY(lcShell, "talvenor.platform.shell")
