#pragma once

#include "screens/main/SidebarTab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace talvenor {

class Bundle;
class CentredWindowPlacement;
class Clock;
class GlossaryTransferDialogs;
class HistoryStore;
class MainWindowNavigation;
class MainWindowRequests;
class FunASRVocabularyStore;
class ManagedEntitlementStore;
class MultimodalConfigStore;
class NavigationViewModel;
class PreferenceStore;
class PromptStore;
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
        // The statistics behind the home dashboard; without it the home tab stays a placeholder.
        HistoryStore *historyStore = nullptr;
        // The dashboard's "now".
        const Clock &clock;
        // Builds the settings pages (input, general settings, labs); a tab it gives no page for,
        // or no function at all, shows the placeholder page.
        std::function<QWidget *(SidebarTab tab)> makeSettingsPage = {};
        // The translate command's card, placed on the AI enhancement tab; none: the tab goes without.
        std::function<QWidget *()> makeTranslationSection = {};
        // The glossary and AI enhancement tabs edit it; none: those tabs stay placeholders.
        PromptStore *promptStore = nullptr;
        // The cloud hot-word vocabulary the glossary and External API tabs bring in line with the
        // glossary each time they come on screen; none: no cloud vocabulary to follow.
        FunASRVocabularyStore *vocabulary = nullptr;
        // The managed allowance; none: the membership tab stays a placeholder and no allowance
        // is known to the AI enhancement tab.
        ManagedEntitlementStore *entitlementStore = nullptr;
        // None: the desktop's file panels and message boxes.
        GlossaryTransferDialogs *glossaryDialogs = nullptr;
        // The legal documents of the membership tab; none: the program's own resources.
        const Bundle *resources = nullptr;
        bool reduceMotion = false;
        // Builds the history tab's page; none: the history tab stays a placeholder.
        std::function<QWidget *()> makeHistoryScreen = {};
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
    // The pages read their texts when they are made: a new interface language makes the page anew.
    void rebuildPage();
    QWidget *makePage(SidebarTab tab);

    Dependencies m_dependencies;
    NavigationViewModel *m_navigation = nullptr;
    MainWindowNavigation *m_windowNavigation = nullptr;
    CentredWindowPlacement *m_placement = nullptr;
    SidebarView *m_sidebar = nullptr;
    QHBoxLayout *m_row = nullptr;
    QPointer<QWidget> m_page;
    std::optional<SidebarTab> m_pageTab;
};

} // namespace talvenor
