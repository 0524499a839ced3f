#pragma once

#include "transports/CloudRequestError.h"

namespace talvenor::networkFailureText {

// A short class word for the log: "timeout", "dns", "offline", "network_<code>", or "unknown"
// for anything that is not a network error.
QString networkErrorClass(const CloudRequestError &error);

// What the user sees when a request on the custom-provider route finally fails: a reconnect
// hint for time-outs and unreachable hosts, a configuration hint for everything else. These are
// fixed texts of the program, shown in whatever interface language.
QString customProviderFailureText(const CloudRequestError &error);

} // namespace talvenor::networkFailureText
