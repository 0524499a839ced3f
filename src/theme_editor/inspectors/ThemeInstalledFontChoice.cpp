/*
 * Turns the faces of a font catalog into a sorted list of choices without duplicates, and filters
 * choices by a search text. Each face passes through one lookup that shares a set of the names
 * already taken, so the first face with a name wins. Sorting comes last, over the display names.
 */
#include "theme_editor/inspectors/ThemeInstalledFontChoice.h"

#include <QCollator>

#include <algorithm>

namespace talvenor {

std::optional<ThemeInstalledFontChoice> themeInstalledFonts::lookup(const InstalledFontFace &face, QSet<QString> &seen)
{
    // A face without a PostScript name is left out, as it would have no identity in the list.
    if (face.postScriptName.isEmpty() || seen.contains(face.postScriptName))
        return std::nullopt;
    seen.insert(face.postScriptName);
    QString displayName = face.fullName;
    // Family "Example" with style "Bold" gives "Example Bold".
    if (displayName.isEmpty() && !face.family.isEmpty())
        displayName = face.style.isEmpty() ? face.family : face.family + QLatin1Char(' ') + face.style;
    if (displayName.isEmpty())
        displayName = face.postScriptName;
    return ThemeInstalledFontChoice{
        .postScriptName = face.postScriptName,
        .displayName = displayName,
        .filePath = face.filePath.isEmpty() ? std::nullopt : std::optional<QString>(face.filePath),
        .isSystem = face.filePath.isEmpty() || !face.isUserFont,
    };
}

QList<ThemeInstalledFontChoice> themeInstalledFonts::resolveAll(const QList<InstalledFontFace> &faces,
                                                                QSet<QString> &seen)
{
    QList<ThemeInstalledFontChoice> choices;
    choices.reserve(faces.size());
    for (const InstalledFontFace &face : faces) {
        if (std::optional<ThemeInstalledFontChoice> choice = lookup(face, seen))
            choices.append(std::move(*choice));
    }
    return choices;
}

QList<ThemeInstalledFontChoice> themeInstalledFonts::installedChoices(const InstalledFontCatalog &catalog)
{
    QSet<QString> seen;
    QList<ThemeInstalledFontChoice> choices = resolveAll(catalog.faces(), seen);
    QCollator collator;
    collator.setNumericMode(true);
    // Numeric mode puts "Font 2" before "Font 10". Ignoring case makes "Sans" and "SANS" compare
    // equal, which is where the stable sort keeps their order.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(choices.begin(), choices.end(),
                     [&collator](const ThemeInstalledFontChoice &a, const ThemeInstalledFontChoice &b) {
                         return collator.compare(a.displayName, b.displayName) < 0;
                     });
    return choices;
}

bool themeInstalledFonts::matches(const ThemeInstalledFontChoice &choice, const QString &query)
{
    // The query is matched as one piece of text: "sans b" finds "Example Sans Bold", "bold sans"
    // does not.
    return query.isEmpty() || choice.displayName.contains(query, Qt::CaseInsensitive) ||
           choice.postScriptName.contains(query, Qt::CaseInsensitive);
}

} // namespace talvenor
