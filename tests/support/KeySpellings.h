#pragma once

// The ways a server repeats a key it was sent, and the check that no piece of a key survived in
// a text whichever way it was written. Every spelling is valid inside a JSON string as it
// stands, so a fake may put it into a body raw.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

namespace talvenor::testing {

// A key made of the characters gateways' keys carry, with a space so that form-encoding
// differs from percent-encoding.
inline const QString kEchoedKey = QStringLiteral("sk-e2e/Secret+Key= Z9y8x7w6v5u4t3==");

struct KeySpelling {
    const char *name;
    std::function<QString(const QString &key)> spell;
};

namespace keySpellingDetail {

inline QString percentEncoded(const QString &key, bool isLowerCase, bool isFormEncoded)
{
    QString out;
    for (QChar c : key) {
        if (isFormEncoded && c == u' ') {
            out += u'+';
            continue;
        }
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        // Only the hex digits change case; a letter left as it is stays as it was.
        out += isLowerCase && encoded.startsWith(u'%') ? encoded.toLower() : encoded;
    }
    return out;
}

inline QString eachNonAlphanumeric(const QString &key, const std::function<QString(QChar)> &spell)
{
    QString out;
    for (QChar c : key)
        out += c.isLetterOrNumber() ? QString(c) : spell(c);
    return out;
}

} // namespace keySpellingDetail

// Spellings of a whole key or of any piece of it (each spells character by character), and the
// two ways a server cuts one.
inline std::vector<KeySpelling> characterSpellings()
{
    using namespace keySpellingDetail;
    return {
        {"verbatim", [](const QString &key) { return key; }},
        {"jsonEscaped",
         [](const QString &key) { return eachNonAlphanumeric(key, [](QChar c) { return c == u'/' ? QStringLiteral("\\/") : QString(c); }); }},
        {"unicodeEscaped",
         [](const QString &key) {
             QString out;
             for (QChar c : key)
                 out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
             return out;
         }},
        {"percentUpperCase", [](const QString &key) { return percentEncoded(key, false, false); }},
        {"percentLowerCase", [](const QString &key) { return percentEncoded(key, true, false); }},
        {"formEncoded", [](const QString &key) { return percentEncoded(key, false, true); }},
        {"htmlEntities",
         [](const QString &key) {
             return eachNonAlphanumeric(key, [](QChar c) {
                 if (c == u'/')
                     return QStringLiteral("&sol;");
                 if (c == u'=')
                     return QStringLiteral("&#x3D;");
                 return QStringLiteral("&#%1;").arg(c.unicode());
             });
         }},
    };
}

inline std::vector<KeySpelling> keySpellings()
{
    std::vector<KeySpelling> spellings = characterSpellings();
    // A JSON line break (an escape, so the spelling stays valid inside a JSON string).
    spellings.push_back({"cutByLineBreak", [](const QString &key) {
                             const qsizetype cut = key.size() / 3;
                             return key.left(cut) + QStringLiteral("\\n  ") + key.mid(cut);
                         }});
    spellings.push_back({"splitInHalves", [](const QString &key) {
                             const qsizetype half = key.size() / 2;
                             return key.left(half) + QStringLiteral(" (ends with ") + key.mid(half) + QLatin1Char(')');
                         }});
    return spellings;
}

// The pieces of `key` that `text` still carries in any spelling: every run of 8 characters.
inline QStringList leakedPieces(const QString &text, const QString &key)
{
    constexpr qsizetype kPiece = 8;
    QStringList leaked;
    for (qsizetype at = 0; at + kPiece <= key.size(); ++at) {
        const QString piece = key.mid(at, kPiece);
        for (const KeySpelling &spelling : characterSpellings()) {
            if (text.contains(spelling.spell(piece)))
                leaked.append(QStringLiteral("%1 %2").arg(QLatin1String(spelling.name), piece));
        }
    }
    return leaked;
}

} // namespace talvenor::testing
