#pragma once

#include "theme/ThemeGalleryRefreshState.h"
#include "theme_editor/gallery/ThemeGalleryPlaybackController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace talvenor {

class AlertPresenter;
class MotionPreferences;
class PreferenceStore;
class ThemeDialogs;
class ThemeGalleryView;
class ThemeStore;

struct ThemeGalleryModel {
    ThemeGalleryRefreshState externalRefresh;
    // Rises each time the window stops being seen; each rise stops a playing preview.
    int animationStopGeneration = 0;
};

// The theme gallery's window, created on first use and kept for the rest of the run: a normal
// window of 760 × 620 (at least 620 × 480) whose size is kept in the preference store, its client
// area centred whenever it opens while not visible. Closing only hides it and clears the gallery's
// selection; closing, minimising, hiding and leaving the active window each stop a playing preview
// (X11 reports no occlusion, so a covered but active gallery keeps playing). Main thread only.
class ThemeGalleryPanel : public QObject {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{760, 620};
    static constexpr QSize kMinimumSize{620, 480};

    struct Dependencies {
        ThemeStore &store;
        ThemeDialogs &dialogs;
        const MotionPreferences &motion;
        PreferenceStore &preferences;
        ThemeGalleryPlaybackController::Dependencies playback;
    };

    explicit ThemeGalleryPanel(Dependencies dependencies, QObject *parent = nullptr);
    ~ThemeGalleryPanel() override;

    const ThemeGalleryModel &model() const { return m_model; }
    QWidget *window() const { return m_window; }
    ThemeGalleryView *view() const { return m_view; }

    // Selects the theme in the gallery (a new request even for the same theme) and brings the
    // gallery forward.
    virtual void revealTheme(const QString &themeID);
    // Brings the gallery forward as it is.
    virtual void present();
    // Brings the gallery forward and installs a package file the user opened with the program,
    // landing on its card; the questions and alerts belong to the gallery.
    virtual void installThemePackage(const QString &filePath);

protected:
    // A gallery without a window, for test doubles of the shell.
    ThemeGalleryPanel();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void raiseStopGeneration();
    void saveGeometry();

    PreferenceStore *m_preferences = nullptr;
    ThemeGalleryModel m_model;
    QPointer<QWidget> m_window;
    ThemeGalleryView *m_view = nullptr;
};

// The gallery of a program that has no theme library (its Default Theme is missing): nothing
// opens, and an opened package is refused with the reason.
class UnavailableThemeGalleryPanel final : public ThemeGalleryPanel {
public:
    explicit UnavailableThemeGalleryPanel(AlertPresenter &alerts)
        : m_alerts(alerts)
    {
    }
    void revealTheme(const QString &) override {}
    void present() override {}
    void installThemePackage(const QString &filePath) override;

private:
    AlertPresenter &m_alerts;
};

} // namespace talvenor
