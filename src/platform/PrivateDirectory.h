#pragma once

#include <QString>

namespace talvenor {

// Creates `path` and any missing parents. Folders this call creates are private to the user
// (0700) from the moment they exist; a folder that already exists is left as it is. True when
// the folder exists afterwards.
bool createPrivateDirectory(const QString &path);

} // namespace talvenor
