#pragma once

#include <QObject>

#include <memory>

namespace talvenor {

// Turns the system's requests to end the program (SIGTERM, SIGINT, SIGHUP on Linux) into a
// signal on the main thread, so the program can shut down through its event loop.
class TerminationSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Null (with a logged reason) when the watcher cannot be installed. One per process.
    static std::unique_ptr<TerminationSignalWatcher> create(QObject *parent = nullptr);

Q_SIGNALS:
    void terminationRequested(int signalNumber);

protected:
    using QObject::QObject;
};

} // namespace talvenor
