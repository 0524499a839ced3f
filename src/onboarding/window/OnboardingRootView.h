#pragma once

#include "onboarding/practice/OnboardingEntrancePhase.h"
#include "onboarding/practice/OnboardingStep.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace talvenor {

class Clock;
class OnboardingAmbientBackdrop;
class OnboardingCoordinator;
class OnboardingEntranceRun;
class OnboardingProgressHeader;
class PreferenceStore;

// The whole content of the onboarding window: owns the window's coordinator, shows the page of
// the current step and plays the entrance between pages (the header slides in and out, the
// backdrop widens for the last page). Sends the user back to the permissions page when a
// required permission is lost.
class OnboardingRootView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{1080, 750};

    // The page widget of a step, or null when that step has none (a plain titled page stands in).
    using PageFactory = std::function<QWidget *(OnboardingStep step, OnboardingCoordinator &coordinator)>;

    struct Dependencies {
        QList<OnboardingStep> steps;
        OnboardingStep startStep;
        PreferenceStore &shared;
        Clock &clock;
        bool reduceMotion = false;
        PageFactory makePage = {};
        std::function<bool()> isPermissionResetUnderWay = [] { return false; };
        // What runs on the pages and must stop when they go.
        std::function<void()> resetHotkeyDemo = [] {};
        std::function<void()> stopPracticeCapture = [] {};
    };

    explicit OnboardingRootView(Dependencies dependencies, QWidget *parent = nullptr);
    ~OnboardingRootView() override;

    OnboardingCoordinator &coordinator() const { return *m_coordinator; }
    OnboardingEntrancePhase entrancePhase() const { return m_phase; }
    OnboardingProgressHeader &header() const { return *m_header; }
    OnboardingAmbientBackdrop &backdrop() const { return *m_backdrop; }
    QWidget *currentPage() const { return m_page; }
    bool isWindowClosed() const { return m_isWindowClosed; }
    int spacerHeight() const;

    // The required permissions changed to `hasRequiredPermissions` (not called for the first value).
    void handlePermissionsChanged(bool hasRequiredPermissions);
    void setReduceMotion(bool reduceMotion);
    // The window is closing: no phase is applied from now on and navigation stops.
    void markWindowClosed();

Q_SIGNALS:
    void entrancePhaseChanged(talvenor::OnboardingEntrancePhase phase);
    // The last page confirmed completion: the window hands over to the main window.
    void completionConfirmed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makePage(OnboardingStep step);
    QWidget *makeCompletionStandIn();
    void showStep();
    void startTransition();
    void applyEntrancePhase(OnboardingEntrancePhase phase);
    void layoutLayers();

    Dependencies m_dependencies;
    std::unique_ptr<OnboardingCoordinator> m_coordinator;
    std::unique_ptr<OnboardingEntranceRun> m_run;
    OnboardingAmbientBackdrop *m_backdrop;
    QWidget *m_pageColumn;
    QWidget *m_page = nullptr;
    OnboardingProgressHeader *m_header;
    OnboardingEntrancePhase m_phase;
    bool m_isWindowClosed = false;
};

} // namespace talvenor
