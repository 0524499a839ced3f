/*
 * Declares the onboarding logging category for sources that log to it.
 */
#pragma once

#include <QLoggingCategory>

namespace talvenor {

Q_DECLARE_LOGGING_CATEGORY(lcOnboarding)

} // namespace talvenor
