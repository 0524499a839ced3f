#pragma once

#include "theme/ThemeDefinition.h"
#include "theme/ThemeRecord.h"

#include <QList>
#include <QString>

namespace talvenor {

// The name the gallery and the editor show for a theme: the English name of a theme the program
// ships, which its package fixes beside its id, in the interface language; every other name (a
// shipped theme renamed, any other theme) as it is written.
QString themeDisplayName(const ThemeDefinition &definition);

// The records in the order the gallery and the editor's open menu list them: by the names they
// show, as the interface language sorts names (simplified Chinese by pinyin), case aside and
// digit runs by value ("Theme 2" before "Theme 10"); records showing the same name by id, the
// same way.
QList<ThemeRecord> inDisplayOrder(QList<ThemeRecord> records);

} // namespace talvenor
