#pragma once

#include "app/OnboardingGate.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class ThemeGalleryPanel;
class ThemePackageLibrary;

// The program's ways into the theme gallery: the status menu's entry, package files opened with
// the program, and the editor's notice that the library changed. The gallery is made on first
// use and kept; each way waits for onboarding (the gate). Installing is the gallery's own flow:
// it asks before a replacement and reports failures itself, one package at a time.
// Main thread only.
class ThemeGalleryAccess {
public:
    struct Dependencies {
        OnboardingGate gate;
        // Reloaded when the editor reports a changed theme library.
        ThemePackageLibrary &themes;
        // Package files opened with the program, handed over once each.
        std::function<QList<QUrl>()> takePendingThemePackageUrls;
        // The gallery needs the theme library: there is no default, and no gallery without it.
        std::function<std::unique_ptr<ThemeGalleryPanel>()> makeThemeGalleryPanel;
    };

    explicit ThemeGalleryAccess(Dependencies dependencies);
    ~ThemeGalleryAccess();

    // Brings the gallery forward as it is.
    void open();
    // Installs the packages opened with the program so far, in the order they were opened;
    // before onboarding is complete they wait (the onboarding window comes forward), and the
    // owner asks again once onboarding has ended.
    void installPendingPackages();
    // The editor added or changed a theme: the library is read again, and the gallery shows the
    // theme named (even the one it already shows).
    void handleLibraryChanged(const std::optional<QString> &themeID);

private:
    ThemeGalleryPanel &gallery();

    Dependencies m_dependencies;
    std::unique_ptr<ThemeGalleryPanel> m_gallery;
};

} // namespace talvenor
