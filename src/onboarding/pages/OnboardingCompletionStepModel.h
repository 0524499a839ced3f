#pragma once

#include "onboarding/pages/OnboardingCompletionTimeline.h"
#include "onboarding/practice/OnboardingCompletionPresentation.h"

#include "platform/Clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace talvenor {

class OnboardingCoordinator;

// The completion page's state apart from its drawing: the presentation, advanced every 16 ms
// on the page's clock while the page shows, and the two actions, which act only once it has
// played to its end. Hiding the page stops the presentation where it is; showing it again
// resumes from there. Reduce motion jumps to the end; a closed onboarding window stops
// everything for good. Main thread.
class OnboardingCompletionStepModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    struct Dependencies {
        OnboardingCoordinator &coordinator;
        Clock &clock;
        // The all-time usage statistics' figures, read once when the page is created.
        OnboardingCompletionCounter counter;
        bool reduceMotion = false;
        // Hands over to the main window on its general settings, after a successful completion.
        std::function<void()> openGeneralSettings;
    };

    explicit OnboardingCompletionStepModel(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingCompletionStepModel() override;

    const OnboardingCompletionPresentation &presentation() const { return m_presentation; }
    OnboardingCompletionTimeline timeline() const { return OnboardingCompletionTimeline(m_presentation); }
    bool isVisible() const { return m_isVisible; }
    bool isWindowClosed() const { return m_isWindowClosed; }
    bool isRunning() const;
    // Onboarding is being completed: the whole page is disabled until its window has closed.
    bool isCompleting() const;
    // The actions act: the presentation has ended, the page shows, its window is open and
    // onboarding is not being completed.
    bool isInteractive() const;

    void setVisible(bool isVisible);
    void setReduceMotion(bool reduceMotion);
    // The onboarding window announced that it closes.
    void handleWindowWillClose();

    void finishOnboarding();
    void practiceAgain();

Q_SIGNALS:
    // The presentation moved, or the page's interactivity may have changed.
    void changed();

private:
    struct Request {
        bool reduceMotion;
        bool closed;
        bool visible;
        bool operator==(const Request &) const = default;
    };

    Request request() const { return {m_reduceMotion, m_isWindowClosed, m_isVisible}; }
    void setRequest(const std::function<void()> &change);
    void runPresentation();
    void advanceFrame();
    void stopTask();
    void cancelPresentation();

    Dependencies m_dependencies;
    OnboardingCompletionPresentation m_presentation;
    bool m_reduceMotion;
    bool m_isWindowClosed = false;
    bool m_isVisible = false;
    std::unique_ptr<ClockTimer> m_frame;
    // The running task's generation, its start and the elapsed time it resumed from.
    int m_taskGeneration = 0;
    MonotonicTime m_taskStart;
    double m_taskBaseMilliseconds = 0;
};

} // namespace talvenor
