#pragma once

#include "theme/ThemeTokens.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The one registry of the fonts themes embed. A theme's font is registered with the application
// under a family name of the program's own making ("Talvenor Theme Font " and the first twelve
// hex digits of the font's digest), never under the name the font gives itself: a theme may
// dress the capsule and the result panel, which ask for that family by the name returned here,
// and nothing else. A font that calls itself like the interface font therefore cannot replace
// it. Registered once per content, for as long as a theme of the library carries it.
namespace talvenor {

// Announces, on the main thread, each font the registry has finished registering (or found it
// could not register), so that views drawing in the system font meanwhile draw again.
class ThemeFontRegistrations : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled(const QByteArray &digest);
};

} // namespace talvenor

namespace talvenor::themeEmbeddedFonts {

inline constexpr auto kFamilyPrefix = "Talvenor Theme Font ";

// The family the font is registered under (registering it on first use); empty when its bytes
// are no font the renamer or the font database can take. Any thread; a font already registered
// costs a look-up by its digest, nothing in proportion to its size.
QString family(const ThemeFontAsset &font);
// The same without waiting: the family (empty when the font cannot be registered) once the font's
// registration has settled; none before, with the registration started on a worker and announced
// by registrations(). Any thread.
std::optional<QString> settledFamily(const ThemeFontAsset &font);
// Lives as long as the process, on the main thread.
ThemeFontRegistrations &registrations();
// Registers the fonts not registered yet, each on a worker of the shared thread pool, and
// returns at once: a view about to draw several themes asks first, so that its first paint finds
// them registered (or waits for the one still under way) instead of registering them one after
// another. Any thread.
void registerAhead(const QList<ThemeFontAsset> &fonts);
// The font's digest: the one its check worked out, or (for an asset made by hand) the SHA-256
// of its bytes. Any thread.
QByteArray digestOf(const ThemeFontAsset &font);
// Releases every registered font whose digest is not among `kept`. A family released while a
// view still names it is registered again when the view next asks for it. Any thread.
void releaseAllExcept(const QList<QByteArray> &keptDigests);

// The font with its naming table replaced by one that names `familyName` alone (family, full and
// PostScript name; the style name is kept when the font has one in Unicode), so that no name of
// the font's own survives, in any language. Empty when the bytes are not a TrueType or OpenType
// font whose table directory lies within them. Pure.
QByteArray renamed(const QByteArray &fontData, const QString &familyName);

} // namespace talvenor::themeEmbeddedFonts
