#pragma once

#include "theme/ThemeGalleryRefreshState.h"
#include "theme/ThemeRecord.h"
#include "theme_editor/gallery/ThemeGalleryPlaybackController.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace talvenor {

class MotionPreferences;
class ThemeDialogs;
class ThemeGalleryCard;
class ThemeGalleryGrid;
class ThemeStore;

// The gallery's content: the header with New Theme and Import, and a card per installed theme in the store's
// order. It owns the playback controller for its whole life and is its only caller; the library
// is the store's. Main thread only.
//
// Flows: a card click selects the card and plays its preview (only selects under reduce
// motion, and reduce motion turned on stops a playing preview); Apply asks the store to select the theme (a failure is silent); remove asks first,
// then removes and stops that theme's preview; Import opens the file dialog and installs the
// chosen package, selecting the new card without applying it.
class ThemeGalleryView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        ThemeStore &store;
        ThemeDialogs &dialogs;
        const MotionPreferences &motion;
        ThemeGalleryPlaybackController::Dependencies playback;
    };

    explicit ThemeGalleryView(Dependencies dependencies, QWidget *parent = nullptr);
    ~ThemeGalleryView() override;

    ThemeGalleryPlaybackController &playback() { return m_playback; }
    ThemeGalleryGrid &grid() const { return *m_grid; }
    QPushButton &importButton() const { return *m_import; }
    QPushButton &newThemeButton() const { return *m_newTheme; }

    // A new refresh request: fresh cards, and the requested theme selected (and played).
    void handleRefresh(const ThemeGalleryRefreshState &refresh);
    // The window stopped being seen: the preview stops, the selection stays.
    void handleStopRequest();
    // The window was closed: no preview, no selection.
    void handleDisappeared();

    void selectCard(const QString &themeID);
    void applyTheme(const QString &themeID);
    void removeTheme(const QString &themeID);
    void importPackage();
    // Installs a package file and selects its card; `done` (optional) gets the id installed, or
    // none (an alert said why, or the user declined).
    void installFromFile(const QString &filePath,
                         std::function<void(const std::optional<QString> &installedThemeID)> done = {});

Q_SIGNALS:
    // "New Theme" was pressed: the editor opens (the program decides how).
    void newThemeRequested();

private:
    ThemeGalleryCard *makeCard(const ThemeRecord &record, QWidget *parent);
    void showCard(ThemeGalleryCard &card) const;
    void showCards();
    void showRecords(bool freshCards);
    // The header's texts in the interface language.
    void showTexts();
    bool reduceMotion() const;

    Dependencies m_dependencies;
    ThemeGalleryPlaybackController m_playback;
    ThemeGalleryGrid *m_grid = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_newTheme = nullptr;
};

} // namespace talvenor
