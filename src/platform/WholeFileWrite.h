#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvenor {

// Replaces the file at `path` with `contents`, all or nothing: a reader finds the earlier file
// or the whole new one, never an empty or cut-off file. None when the file is in place, else
// the system's reason (a full disk, a read-only folder, …). Any thread.
std::optional<QString> writeWholeFile(const QString &path, const QByteArray &contents);

} // namespace talvenor
