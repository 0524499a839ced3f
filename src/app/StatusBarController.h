#pragma once

#include "app/FoundationRuntimeMode.h"
#include "app/StatusBarMenuEntryPolicy.h"
#include "app/StatusItem.h"
#include "core/DebugViewMode.h"
#include "session/AppState.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;

namespace talvenor {

// Owns the status item: its icon follows the dictation state, a primary click opens the main
// window, a context click (or Control-click) opens the menu, which is built anew each time so
// its entries and check marks are current. Holding Shift while opening adds the theme gallery.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    // Supplied by the root view model; each holds it weakly.
    struct Actions {
        std::function<void()> onOpenMainWindow = [] {};
        std::function<void()> onOpenDashboard = [] {};
        std::function<void()> prepareForPermissionReset = [] {};
        std::function<void()> onOpenOnboarding = [] {};
        std::function<bool()> isWidgetVisible = [] { return false; };
        std::function<void(bool)> setWidgetVisible = [](bool) {};
        std::function<bool()> isWhisperModeEnabled = [] { return false; };
        std::function<void(bool)> setWhisperModeEnabled = [](bool) {};
        std::function<void()> openThemeGallery; // optional
        std::function<DebugViewMode()> getDebugViewMode = [] { return DebugViewMode::alpha; };
        std::function<void(DebugViewMode)> setDebugViewMode = [](DebugViewMode) {};
        std::function<FoundationRuntimeMode()> getFoundationRuntimeMode;
        std::function<void(FoundationRuntimeMode)> setFoundationRuntimeMode;
        // Ends the program through the quit confirmation.
        std::function<void()> quit = [] {};
    };

    static constexpr auto kToolTip = "Talvenor";

    StatusBarController(StatusItem &item, Actions actions, QObject *parent = nullptr);
    ~StatusBarController() override;

    void updateIcon(const AppState &state);
    std::optional<QRect> statusItemScreenFrame() const { return m_item.screenFrame(); }

    void handleStatusItemClick(StatusItem::Click click);
    // Builds and pops up the menu; returns it (it stays alive until the next opening).
    QMenu *showMenu();
    // The menu of the last opening, while it exists.
    QMenu *currentMenu() const { return m_menu.get(); }
    // The symbol the icon shows for a state.
    static QString symbolName(const AppState &state);

private:
    std::unique_ptr<QMenu> buildMenu(bool isRevealKeyHeld);

    StatusItem &m_item;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace talvenor
