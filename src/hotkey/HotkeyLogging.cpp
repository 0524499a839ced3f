/*
 * Defines the logging category the hotkey code writes to.
 */
#include "hotkey/HotkeyLogging.h"

Q_LOGGING_CATEGORY(lcHotkey, "talvenor.hotkey")
