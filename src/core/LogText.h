#pragma once

#include <QString>

namespace talvenor::logText {

// A flag in a log line: "true" or "false".
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace talvenor::logText
