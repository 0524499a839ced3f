#pragma once

#include <QObject>

#include <functional>

namespace talvenor {

class MainWindowRequests;
class NavigationViewModel;
class PreferenceStore;

// What a main window's content does with the program's tab requests and its own appearance:
// consumes the pending destination when a consuming notification arrives or the content comes
// on screen (whichever comes first; nothing before onboarding is complete), selects the tab a
// notification names, gives the start-hidden setting its chance, and keeps the selection on a
// listed tab when the history retention limit changes. Main thread.
class MainWindowNavigation : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        NavigationViewModel &navigation;
        MainWindowRequests &requests;
        // The store holding the history retention limit (watched for changes).
        PreferenceStore &defaults;
        std::function<bool()> isOnboardingCompleted;
        // Hides the main window once per process when the start-hidden setting is on.
        std::function<void()> applyStartHidden;
    };

    explicit MainWindowNavigation(Dependencies dependencies, QObject *parent = nullptr);

    void consumePendingDestination();
    void handleTabRequest(const QString &name);
    // The content came on screen.
    void contentAppeared();

private:
    void handleRetentionChanged();

    Dependencies m_dependencies;
};

} // namespace talvenor
