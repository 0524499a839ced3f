/*
 * Reads the few needed keys from the bytes of a desktop entry. The locale name first becomes a
 * ranked list of candidates; a single pass over the lines then follows the groups, stores the
 * plain keys and keeps the best-ranked localised name. The final name is chosen after the loop,
 * because the Name lines may come in any order.
 */
#include "prompts/DesktopEntry.h"

#include <QStringDecoder>
#include <QStringList>

namespace talvenor {

namespace {

// The escapes of a desktop entry's string values: \s \n \t \r \\.
QString unescapedDesktopValue(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': result.append(u' '); break;
        case 'n': result.append(u'\n'); break;
        case 't': result.append(u'\t'); break;
        case 'r': result.append(u'\r'); break;
        case '\\': result.append(u'\\'); break;
        // An unknown escape keeps both characters, so "\;" stays "\;".
        default: result.append(c).append(next); break;
        }
    }
    return result;
}

// The locale keys a Name may carry for `localeName`, best first.
QStringList nameLocaleCandidates(const QString &localeName)
{
    // The modifier is read from the full name, since it follows the encoding: "de_DE.UTF-8@euro"
    // gives "de_DE" here and "euro" below, and so the candidates de_DE@euro, de_DE, de@euro and
    // de.
    QString rest = localeName.section(u'.', 0, 0); // the encoding plays no part
    QString modifier;
    if (const qsizetype at = localeName.indexOf(u'@'); at >= 0) {
        modifier = localeName.mid(at + 1);
        rest = rest.section(u'@', 0, 0);
    }
    const QString lang = rest.section(u'_', 0, 0);
    const QString country = rest.contains(u'_') ? rest.section(u'_', 1) : QString();
    QStringList candidates;
    if (!country.isEmpty() && !modifier.isEmpty())
        candidates << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        candidates << lang + u'_' + country;
    if (!modifier.isEmpty())
        candidates << lang + u'@' + modifier;
    if (!lang.isEmpty())
        candidates << lang;
    return candidates;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &content, const QString &localeName)
{
    // Stateless makes a sequence cut off at the end an error. The decoding itself happens when the
    // QString is built, so hasError must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content);
    if (decoder.hasError())
        return std::nullopt;

    const QStringList candidates = nameLocaleCandidates(localeName);
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    std::optional<QString> plainName;
    std::optional<QString> localisedName;
    // One past the last rank, so that any candidate found beats it.
    qsizetype localisedRank = candidates.size();
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only the first main group counts; what follows it belongs to actions and the like.
            if (inMainGroup)
                break;
            inMainGroup = !sawMainGroup && line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips a line without "=" or with an empty key; the rest of the entry is still read.
        if (equals <= 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        const QString value = unescapedDesktopValue(line.mid(equals + 1).trimmed());
        if (key == u"Type") {
            entry.type = value;
        } else if (key == u"Hidden") {
            // Only the exact lower-case "true" hides the entry.
            entry.hidden = value == u"true";
        } else if (key == u"StartupWMClass") {
            if (!value.isEmpty())
                entry.startupWMClass = value;
        } else if (key == u"Name") {
            plainName = value;
        } else if (key.startsWith(u"Name[") && key.endsWith(u']')) {
            // "Name[" and "]" take 6 characters: "Name[de]" has 8, which leaves the 2 of "de".
            const qsizetype rank = candidates.indexOf(key.mid(5, key.size() - 6).toString());
            // Being strict, this keeps the first of two lines with the same locale, whereas a
            // repeated plain Name overwrites the earlier one.
            if (rank >= 0 && rank < localisedRank) {
                localisedName = value;
                localisedRank = rank;
            }
        }
    }
    if (!sawMainGroup)
        return std::nullopt;
    entry.name = localisedName ? localisedName : plainName;
    return entry;
}

} // namespace talvenor
