#pragma once

#include "platform/LocalKeyEventInterceptor.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace talvenor {

class HotkeyKeycapFeedback;

// Follows the release of a hotkey just recorded, so its keys stay lit until they are let go.
// Every key up and modifier change passes on unchanged; destroying the monitor removes it.
class HotkeyCaptureReleaseMonitor : public QObject {
    Q_OBJECT
public:
    // Null when the interceptor cannot take the handler.
    static std::unique_ptr<HotkeyCaptureReleaseMonitor> install(LocalKeyEventInterceptor &interceptor,
                                                                HotkeyKeycapFeedback &feedback);
    ~HotkeyCaptureReleaseMonitor() override;

private:
    HotkeyCaptureReleaseMonitor(LocalKeyEventInterceptor &interceptor, LocalKeyEventInterceptor::Token token);

    QPointer<LocalKeyEventInterceptor> m_interceptor;
    LocalKeyEventInterceptor::Token m_token;
};

} // namespace talvenor
