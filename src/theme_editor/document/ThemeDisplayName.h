#pragma once

#include "theme/ThemeDefinition.h"

#include <QString>

namespace talvenor {

// The name the gallery and the editor show for a theme: the English name of a theme the program
// ships, which its package fixes beside its id, in the interface language; every other name (a
// shipped theme renamed, any other theme) as it is written.
QString themeDisplayName(const ThemeDefinition &definition);

} // namespace talvenor
