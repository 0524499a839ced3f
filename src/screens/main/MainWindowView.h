#pragma once

#include "screens/main/SidebarTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace talvenor {

class MainWindowNavigation;
class MainWindowRequests;
class MultimodalConfigStore;
class NavigationViewModel;
class PreferenceStore;
class ProviderKeyVerifier;
class SidebarView;

// The main window: object name "main-window", title "Talvenor", 900 points wide and at least
// 600 high. Until onboarding is complete it stays empty and opens onboarding instead; then it
// shows the sidebar beside the page of the selected tab, made afresh each time its tab is
// selected.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 900;
    static constexpr int kMinimumContentHeight = 600;
    // A title, a window menu, minimise and close: no maximise.
    static constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

    struct Dependencies {
        // The standard store: the history retention limit lives there.
        PreferenceStore &standard;
        MainWindowRequests &requests;
        MultimodalConfigStore &multimodalStore;
        // May be null: keys cannot be checked then.
        ProviderKeyVerifier *keyVerifier = nullptr;
        std::function<bool()> isOnboardingCompleted;
        std::function<void()> showOnboarding;
        std::function<void()> applyStartHidden;
        QString appVersion;
        QString appBuild;
    };

    explicit MainWindowView(Dependencies dependencies, QWidget *parent = nullptr);
    ~MainWindowView() override;

    // Fixed width, at least the minimum height, no maximise and no full screen.
    static void applyLayoutRule(QWidget *window);

    NavigationViewModel *navigation() const { return m_navigation; }
    SidebarView *sidebar() const { return m_sidebar; }
    QWidget *currentPage() const { return m_page; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildContent();
    void showSelectedPage();
    QWidget *makePage(SidebarTab tab);

    Dependencies m_dependencies;
    NavigationViewModel *m_navigation = nullptr;
    MainWindowNavigation *m_windowNavigation = nullptr;
    SidebarView *m_sidebar = nullptr;
    QHBoxLayout *m_row = nullptr;
    QPointer<QWidget> m_page;
    std::optional<SidebarTab> m_pageTab;
};

} // namespace talvenor
