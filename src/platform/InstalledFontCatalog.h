#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvenor {

// One face of an installed font as the desktop's font configuration lists it.
struct InstalledFontFace {
    QString postScriptName;
    // The face's full name ("Noto Sans Bold"); empty when the font carries none.
    QString fullName;
    QString family;
    QString style;
    // The file the face is read from; empty when the configuration names none.
    QString filePath;
    // Whether that file lies in one of the user's own font folders rather than the system's.
    bool isUserFont = false;
    bool operator==(const InstalledFontFace &) const = default;
};

// The fonts installed on the machine, read from the desktop's font configuration as it was when
// the catalog was made (fonts installed later appear in a new catalog). An instance serves one
// thread at a time; separate instances may run on separate threads.
class InstalledFontCatalog {
public:
    virtual ~InstalledFontCatalog() = default;

    // Every face in the configuration's order; a PostScript name may come more than once.
    virtual QList<InstalledFontFace> faces() const = 0;
    // The first face listed under exactly this PostScript name.
    virtual std::optional<InstalledFontFace> face(const QString &postScriptName) const = 0;
    // The PostScript name of the face the configuration picks for a family; empty when none.
    virtual QString postScriptNameForFamily(const QString &family) const = 0;

    // The user's own font folders: $XDG_DATA_HOME/fonts (~/.local/share/fonts by default) and
    // ~/.fonts, as the environment names them now.
    static QStringList userFontFolders();
    // Whether `path` lies inside one of `folders`.
    static bool isInsideAny(const QString &path, const QStringList &folders);

    // The fontconfig catalog over the configuration the environment names now (FONTCONFIG_FILE
    // included); an empty catalog, with the reason logged, when fontconfig cannot load one.
    static std::unique_ptr<InstalledFontCatalog> create();
};

} // namespace talvenor
