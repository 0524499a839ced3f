#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Fonts made for the tests: minimal TrueType faces and collections of them.
namespace talvenor::testing {

// The names a face carries beside its PostScript name; empty ones are left out.
struct FontNames {
    QString family;
    QString style;
    QString fullName;
};

// A minimal TrueType face with the given PostScript name; with variation axes when asked.
QByteArray trueTypeFont(const QString &postScriptName, bool isVariable = false, const FontNames &names = {});
// A TrueType face whose printable ASCII characters are all one filled box, 0.4 × 0.7 em: text
// drawn in it shows far more ink than in any everyday font.
QByteArray boxGlyphFont(const QString &postScriptName, const FontNames &names = {});
// The minimal face grown to `bytes` bytes (rounded down to four) by a private table of noise,
// as large as a face with many outlines.
QByteArray paddedTrueTypeFont(const QString &postScriptName, qsizetype bytes);
// A TrueType collection ("ttcf") of the given faces.
QByteArray fontCollection(const QList<QByteArray> &faces);

} // namespace talvenor::testing
