#pragma once

#include "app/OnboardingGate.h"
#include "theme/ThemeDefinition.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QSessionManager;

namespace talvenor {

class AppFocusRegistry;
class AudioFileReader;
class Bundle;
class Clock;
class MotionPreferences;
class PreferenceStore;
class ThemeEditorWindow;
class ThemeFileSystem;
class ThemeGalleryAccess;
class ThemeGalleryChangeListener;
class ThemeGalleryPanel;
class ThemePackageLibrary;
class ThemeStore;
class ThemeTokenMenuPresenter;
class WidgetThemeDialogs;

// The themes, assembled in one place: the library on disk, the gallery with its ways in (the
// status menu's entry, package files opened with the program, other processes' notices), and
// the one editor window. The library is made at once, since the capsule and the result panel
// draw from it; the gallery's ways in open once onboarding's gate exists; the gallery and the
// editor are made on first use. Main thread only.
class ThemesAssembly : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        const Bundle &bundle;
        Clock &clock;
        // The library's selection and the editor's last author; the gallery's window frame is
        // kept with this installation's settings.
        PreferenceStore &shared;
        PreferenceStore &standard;
        const MotionPreferences &motion;
        // Reads the sample recording that animates the gallery's and the editor's previews.
        AudioFileReader &audioFiles;
        AppFocusRegistry &focusRegistry;
        // Names the session-bus notices this program's other processes send.
        QString bundleIdentifier;
        // The installation's support folder, where the themes folder lies.
        QString supportDirectory;
    };

    explicit ThemesAssembly(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemesAssembly() override;

    // None when the Default Theme cannot be read from the resources: then packages are refused
    // as unavailable and the capsule draws from an empty definition.
    ThemeStore *store() const { return m_store.get(); }
    // The library's Default Theme, or an empty definition without a library.
    ThemeDefinition builtInDefaultDefinition() const;

    struct Doors {
        OnboardingGate gate;
        // Package files opened with the program, handed over once each.
        std::function<QList<QUrl>()> takePendingThemePackageUrls;
    };
    // Makes the gallery's ways in and installs the packages handed over before anyone listened.
    void openDoors(Doors doors);
    // Valid once the doors are open.
    ThemeGalleryAccess &gallery() { return *m_gallery; }
    // More packages were opened with the program: installed after the current event.
    void installPendingPackagesSoon();

    // The one editor, made on first use; brought forward as it is when already open.
    void openEditor();
    // Asks about the editor's unsaved changes: false when they are to be kept.
    bool confirmQuit();
    // The quit closes every shown window; the edits were given up (or the quit does not ask), so
    // the editor's close must not ask about them again.
    void prepareForQuit();
    // The gallery and the editor go before the services they call; the library stays for the
    // panels that draw from it.
    void releaseWindows();
    // The session ending: the editor asks when the session manager lets it, and cancelling keeps
    // the session.
    void handleSessionEnding(QSessionManager &manager);

private:
    void createStore();
    std::unique_ptr<ThemeGalleryPanel> makeGalleryPanel();
    // After the current event, as every notification of the shell.
    void announceLibraryChangedSoon(const std::optional<QString> &themeID);

    Dependencies m_dependencies;
    // Where the gallery's and the editor's package dialogs open: the folder last used by either.
    QString m_packageFolder;
    std::unique_ptr<ThemeFileSystem> m_files;
    std::unique_ptr<ThemeStore> m_store;
    std::unique_ptr<WidgetThemeDialogs> m_galleryDialogs;
    std::unique_ptr<ThemePackageLibrary> m_packages;
    std::unique_ptr<ThemeGalleryAccess> m_gallery;
    std::unique_ptr<ThemeGalleryChangeListener> m_changeListener;
    // The editor's window with its own dialogs and token menu; none until first opened.
    std::unique_ptr<WidgetThemeDialogs> m_editorDialogs;
    std::unique_ptr<ThemeTokenMenuPresenter> m_tokenMenu;
    std::unique_ptr<ThemeEditorWindow> m_editor;
};

} // namespace talvenor
