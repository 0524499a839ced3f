#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)

namespace talvenor::audioLog {

// Writes "[AudioInputDevice] <event>" to the debug log: directly on the logger's thread,
// handed over to it from any other thread.
void inputDeviceEvent(const QString &event);
// Writes "[AudioInputDevice] <event>" to the system log only.
void inputDeviceSystemLine(const QString &event);

// Writes a line of the capture engine ("[AudioRecorder] ", "[StartupLatency] ") to the system
// log only, exactly as given.
void systemLine(const QString &line);

} // namespace talvenor::audioLog
