/*
 * Creates the theme store, the gallery access, the editor and the bus listener, and connects them.
 * The constructor tries to make the store, and openDoors must follow before packages or change
 * notices can reach the gallery. Without a store, the unavailable library and gallery panel take
 * over and the editor does not open. Library changes from the editor and from the bus share one
 * queued path into the gallery.
 */
#include "app/ThemesAssembly.h"

#include "app/AppLogging.h"
#include "app/SampleRecording.h"
#include "app/ThemeGalleryAccess.h"
#include "app/ThemeGalleryChangeListener.h"
#include "app/ThemePackageLibrary.h"
#include "platform/Bundle.h"
#include "theme/ThemeError.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSessionManager>

namespace talvenor {

ThemesAssembly::ThemesAssembly(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    createStore();
}

ThemesAssembly::~ThemesAssembly()
{
    // The windows go first, while the store, dialogs and token menu they were given still exist,
    // whatever order the members are destroyed in.
    releaseWindows();
}

void ThemesAssembly::releaseWindows()
{
    // Calls already queued may still run after this, which is why they test m_gallery. A repeated
    // release does nothing.
    m_gallery.reset();
    m_editor.reset();
}

void ThemesAssembly::createStore()
{
    ThemeRecord defaultTheme;
    try {
        defaultTheme = builtInDefaultTheme::record(builtInDefaultTheme::packagePath(m_dependencies.bundle));
    } catch (const ThemeError &error) {
        qCWarning(lcApp).noquote() << QStringLiteral("[ThemeStore] ") + error.message();
        // Leaves m_store null, the state that the other methods test for before they use the
        // store.
        return;
    }
    // The store is handed this object by dereference, so it has to be created first.
    m_files = std::make_unique<ThemeFileSystem>();
    m_store = std::make_unique<ThemeStore>(ThemeStore::Dependencies{
        .defaults = m_dependencies.shared,
        .files = *m_files,
        .themesDirectory = ThemeStore::defaultThemesDirectory(m_dependencies.supportDirectory),
        .defaultTheme = std::move(defaultTheme),
        .preinstallPackages = ThemeStore::builtInPackagePaths(m_dependencies.bundle),
        .resetsEarlierScheme = true,
        .now = [] { return QDateTime::currentDateTime(); },
        // The folder is read on the library's worker: the first window never waits for it.
        .readsInBackground = true,
    });
}

ThemeDefinition ThemesAssembly::builtInDefaultDefinition() const
{
    if (m_store) {
        // Searches for the built-in theme by its id. With no store or no match, the caller gets a
        // default-constructed definition.
        for (const ThemeRecord &record : m_store->themes()) {
            if (record.id() == QLatin1String(ThemeStore::kDefaultThemeId))
                return record.definition;
        }
    }
    return {};
}

void ThemesAssembly::openDoors(Doors doors)
{
    // Must exist before the gallery access, whose factory dereferences it when the first panel is
    // made.
    m_galleryDialogs = std::make_unique<WidgetThemeDialogs>(m_packageFolder);
    if (m_store)
        m_packages = std::make_unique<StoreThemePackageLibrary>(*m_store);
    else
        m_packages = std::make_unique<UnavailableThemePackageLibrary>();
    // Keeps a reference to *m_packages, so the library is chosen above and must not be replaced
    // while this object lives. The panel itself is not built here: the factory runs on first use.
    m_gallery = std::make_unique<ThemeGalleryAccess>(ThemeGalleryAccess::Dependencies{
        .gate = std::move(doors.gate),
        .themes = *m_packages,
        .takePendingThemePackageUrls = std::move(doors.takePendingThemePackageUrls),
        .makeThemeGalleryPanel = [this] { return makeGalleryPanel(); },
    });
    // The handler only queues the work, so the listener can go on with its next signal before the
    // library is reloaded.
    m_changeListener = std::make_unique<ThemeGalleryChangeListener>(
        m_dependencies.bundleIdentifier,
        [this](const std::optional<QString> &themeID) { announceLibraryChangedSoon(themeID); });
    // Packages the system handed over before anyone listened.
    m_gallery->installPendingPackages();
}

void ThemesAssembly::installPendingPackagesSoon()
{
    // Queued, so the caller returns before any gallery work starts. With this object as context,
    // the call is dropped if the assembly is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Null if openDoors has not run yet or releaseWindows ran while the call was waiting.
            if (m_gallery)
                m_gallery->installPendingPackages();
        },
        Qt::QueuedConnection);
}

void ThemesAssembly::announceLibraryChangedSoon(const std::optional<QString> &themeID)
{
    // The id is captured by value because the caller's reference may be gone when the event loop
    // gets here. When the editor announces a change, its signal has also returned before the
    // reload begins.
    QMetaObject::invokeMethod(
        this,
        [this, themeID] {
            if (m_gallery)
                m_gallery->handleLibraryChanged(themeID);
        },
        Qt::QueuedConnection);
}

std::unique_ptr<ThemeGalleryPanel> ThemesAssembly::makeGalleryPanel()
{
    // Returns before the connection below, so this panel offers no way into the editor.
    if (!m_store)
        return std::make_unique<UnavailableThemeGalleryPanel>(*m_galleryDialogs);
    auto panel = std::make_unique<ThemeGalleryPanel>(ThemeGalleryPanel::Dependencies{
        .store = *m_store,
        .dialogs = *m_galleryDialogs,
        .motion = m_dependencies.motion,
        .preferences = m_dependencies.standard,
        .playback = {.clock = m_dependencies.clock,
                     .reader = m_dependencies.audioFiles,
                     .audioURLProvider = sampleRecordingLocation(m_dependencies.bundle)}});
    // Ties the gallery's request for a new theme to the editor, which is created only when first
    // asked for.
    connect(panel->view(), &ThemeGalleryView::newThemeRequested, this, &ThemesAssembly::openEditor);
    return panel;
}

void ThemesAssembly::openEditor()
{
    if (!m_store)
        return;
    // The editor is built once and then kept, so a later request presents the same window with its
    // draft. As no editor exists inside this branch, replacing the dialogs and the token menu
    // cannot pull them from under one.
    if (!m_editor) {
        m_editorDialogs = std::make_unique<WidgetThemeDialogs>(m_packageFolder);
        m_tokenMenu = std::make_unique<ThemeTokenPopupMenuPresenter>();
        m_editor = std::make_unique<ThemeEditorWindow>(ThemeEditorWindow::Dependencies{
            .clock = m_dependencies.clock,
            .audioFiles = m_dependencies.audioFiles,
            .sampleRecording = sampleRecordingLocation(m_dependencies.bundle),
            .defaultDefinition = builtInDefaultDefinition(),
            .store = *m_store,
            .dialogs = *m_editorDialogs,
            .preferences = m_dependencies.shared,
            .motion = m_dependencies.motion,
            .tokenMenu = *m_tokenMenu,
            .focusRegistry = m_dependencies.focusRegistry});
        // The program's own announcement; the session-bus listener stays for other processes.
        connect(&m_editor->view(), &ThemeEditorView::themeLibraryChanged, this,
                [this](const QString &themeID) { announceLibraryChangedSoon(themeID); });
    }
    m_editor->present();
}

bool ThemesAssembly::confirmQuit()
{
    // With no editor there is nothing to ask, and quitting is allowed. Otherwise the editor's
    // answer decides.
    return !m_editor || m_editor->confirmQuit();
}

void ThemesAssembly::prepareForQuit()
{
    // Only hides the window: the editor object stays until releaseWindows, so pointers to it
    // remain valid during the quit.
    if (m_editor)
        m_editor->hide();
}

void ThemesAssembly::handleSessionEnding(QSessionManager &manager)
{
    // The user is asked only if the editor is on screen with unsaved changes. In all other cases
    // the session end goes on untouched.
    if (!m_editor || !m_editor->isVisible() || !m_editor->draft().isDirty())
        return;
    // A dialog may be shown only with the session manager's permission. If it is denied, the
    // method returns without cancelling.
    if (!manager.allowsInteraction())
        return;
    const bool isQuitting = m_editor->confirmQuit();
    // Gives back the interaction right obtained above, whatever the answer was, so that other
    // programs can have their turn. A refusal to quit then asks the manager to cancel the session
    // end.
    manager.release();
    if (!isQuitting)
        manager.cancel();
}

} // namespace talvenor
