/*
 * Opens the theme gallery, feeds it package files and shows it changed themes, each only once the
 * onboarding gate admits it. The panel is created by the first call that gets through the gate,
 * and later calls reuse it.
 */
#include "app/ThemeGalleryAccess.h"

#include "app/AppLogging.h"
#include "app/ThemePackageLibrary.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"

namespace talvenor {

ThemeGalleryAccess::ThemeGalleryAccess(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

ThemeGalleryAccess::~ThemeGalleryAccess() = default;

ThemeGalleryPanel &ThemeGalleryAccess::gallery()
{
    if (!m_gallery)
        m_gallery = m_dependencies.makeThemeGalleryPanel();
    return *m_gallery;
}

void ThemeGalleryAccess::open()
{
    if (m_dependencies.gate.admits())
        gallery().present();
}

void ThemeGalleryAccess::installPendingPackages()
{
    // The check comes before the packages are taken: they are handed over once, so taking them
    // first would lose them.
    if (!m_dependencies.gate.admits()) {
        qCInfo(lcApp).noquote() << QStringLiteral(
            "[App] Theme packages opened before onboarding is complete wait until it is");
        return;
    }
    const QList<QUrl> packages = m_dependencies.takePendingThemePackageUrls();
    for (const QUrl &package : packages)
        gallery().installThemePackage(package.toLocalFile());
}

void ThemeGalleryAccess::handleLibraryChanged(const std::optional<QString> &themeID)
{
    // The reload does not depend on the gate, and it is requested before the reveal because the
    // named theme may be new to the library.
    m_dependencies.themes.reload();
    if (themeID && m_dependencies.gate.admits())
        gallery().revealTheme(*themeID);
}

} // namespace talvenor
