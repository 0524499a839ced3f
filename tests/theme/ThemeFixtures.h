#pragma once

#include "theme/ThemeDefinition.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace talvenor::testing {

// The manifest of the default theme the program ships.
QByteArray defaultThemeManifest();
// Its definition, decoded once.
const ThemeDefinition &defaultThemeDefinition();
// A manifest that sets every token, optional ones included, each number distinct.
QByteArray maximalThemeManifest();

nlohmann::json manifestJson(const QByteArray &manifest);
QByteArray manifestBytes(const nlohmann::json &json);

} // namespace talvenor::testing
