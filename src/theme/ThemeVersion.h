#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

// A theme's version text read for ordering by semantic-version precedence. Looser than the
// definition rules on purpose: leading zeros read as numbers and build metadata is dropped, so
// any version a stored theme carries can still be ordered.
struct ThemeVersion {
    enum class Comparison { less, equal, greater, notComparable };

    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    // Absent, or one or more identifiers (an identifier may be empty).
    std::optional<QStringList> preRelease;

    static std::optional<ThemeVersion> parse(const QString &text);
    // True when a has lower precedence than b.
    static bool precedes(const ThemeVersion &a, const ThemeVersion &b);
    static Comparison compare(const QString &a, const QString &b);
};

} // namespace talvenor
