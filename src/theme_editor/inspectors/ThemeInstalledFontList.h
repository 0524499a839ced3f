#pragma once

#include "theme_editor/inspectors/ThemeInstalledFontChoice.h"

#include <QObject>

#include <functional>
#include <memory>

namespace talvenor {

// The installed fonts the font pickers offer, built once and kept: a font installed or removed
// while the program runs shows after a restart. Building reads every face of the font
// configuration, which takes long on machines with thousands of fonts, so load() builds on one
// worker thread with one catalog of its own and hands the list to the main thread, announcing it
// with loaded(); pickers shown before then fill when it arrives. Main thread only, apart from the
// worker, which touches nothing of this object.
class ThemeInstalledFontList final : public QObject {
    Q_OBJECT
public:
    using CatalogFactory = std::function<std::unique_ptr<InstalledFontCatalog>()>;

    // `systemFontFamily`: the family of the desktop's interface font, whose face is the theme's
    // system-font reference.
    ThemeInstalledFontList(CatalogFactory makeCatalog, QString systemFontFamily, QObject *parent = nullptr);

    // The program's list, over the desktop's font configuration, made by the first picker.
    static ThemeInstalledFontList &shared();

    // Starts the one build; later calls do nothing.
    void load();
    // Builds on the calling thread unless the list is already there (tests, benchmarks).
    void loadNow();
    bool isLoaded() const { return m_isLoaded; }
    const QList<ThemeInstalledFontChoice> &choices() const { return m_choices; }
    // The face the configuration picks for the interface font's family; none before loading or
    // when it has none.
    const std::optional<InstalledFontFace> &systemFace() const { return m_systemFace; }

Q_SIGNALS:
    void loaded();

private:
    struct Built {
        QList<ThemeInstalledFontChoice> choices;
        std::optional<InstalledFontFace> systemFace;
    };
    static Built build(const CatalogFactory &makeCatalog, const QString &systemFontFamily);
    void take(Built built);

    CatalogFactory m_makeCatalog;
    QString m_systemFontFamily;
    std::optional<InstalledFontFace> m_systemFace;
    bool m_isStarted = false;
    bool m_isLoaded = false;
    QList<ThemeInstalledFontChoice> m_choices;
};

} // namespace talvenor
