#pragma once

#include "theme/ThemeDefinition.h"

#include <QString>

namespace talvenor {

// The name the gallery and the editor show for a theme: the Default Theme's English name, which
// its package fixes beside its id, in the interface language; every other name as it is written.
QString themeDisplayName(const ThemeDefinition &definition);

} // namespace talvenor
