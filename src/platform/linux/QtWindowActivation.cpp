/*
 * Brings a window to the front through Qt and, one grace period later, logs if it is visible but
 * still not active. The request itself returns at once, so callers are not told of a refusal.
 */
#include "platform/WindowActivation.h"

#include "platform/PlatformLogging.h"

#include <QApplication>
#include <QTimer>

namespace talvenor {
namespace {

// How long the window manager gets before its silence counts as a refusal.
constexpr int kActivationGraceMs = 1000;

class DesktopWindowActivation final : public WindowActivation {
public:
    void raiseAndActivate(QWidget &window) override
    {
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
        // With the window as context the timer dies with it, so the check cannot run on a
        // destroyed window.
        QTimer::singleShot(kActivationGraceMs, &window, [target = QPointer<QWidget>(&window)] {
            if (target && target->isVisible() && !target->isActiveWindow())
                qCInfo(lcPlatform).noquote() << "[Window] activation refused by the window manager:"
                                             << target->objectName();
        });
    }
};

} // namespace

std::unique_ptr<WindowActivation> WindowActivation::createDesktop()
{
    return std::make_unique<DesktopWindowActivation>();
}

} // namespace talvenor
