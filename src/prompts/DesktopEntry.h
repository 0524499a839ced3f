#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvenor {

// The keys of a desktop entry's main group that tell an installed application apart. Nothing
// here is ever run: the Exec line is not even read.
struct DesktopEntry {
    QString type;
    std::optional<QString> name; // the best Name for the locale; none without any Name key
    bool hidden = false;         // Hidden=true: the entry counts as removed
    std::optional<QString> startupWMClass;

    friend bool operator==(const DesktopEntry &, const DesktopEntry &) = default;

    // None when the text is not UTF-8 or has no "[Desktop Entry]" group. `localeName` is a POSIX
    // locale ("de_DE@euro", "zh_CN"); a localised Name is matched as the desktop entry rules say:
    // lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the plain Name.
    static std::optional<DesktopEntry> parse(const QByteArray &content, const QString &localeName);
};

} // namespace talvenor
