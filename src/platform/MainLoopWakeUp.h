#pragma once

#include <QObject>

#include <memory>

namespace talvenor {

// Wakes the event loop of the thread it was made on from any other thread, without posting
// anything through Qt's event queue: `wake` may be called from any thread, `woken` is emitted
// on the owning thread. Several wakes before the loop runs give one `woken` or more, never none.
class MainLoopWakeUp : public QObject {
    Q_OBJECT
public:
    // Null (with a logged reason) when the system gives no wake-up channel.
    static std::unique_ptr<MainLoopWakeUp> create(QObject *parent = nullptr);

    // Any thread.
    virtual void wake() = 0;

Q_SIGNALS:
    void woken();

protected:
    using QObject::QObject;
};

} // namespace talvenor
