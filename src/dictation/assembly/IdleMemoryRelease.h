#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;
class Dictation;
class MemoryRelease;

// Once the dictation has been idle for a moment after its last take (nothing recorded, no take
// queued or processed), what the takes left behind goes back to the system: the libraries they
// loaded and the heap's free pages. A recording that starts meanwhile calls it off, and the
// release itself checks the dictation is still idle, so it never competes with a take's work.
// Main thread only.
class IdleMemoryRelease final : public QObject {
public:
    struct Dependencies {
        Dictation &dictation;
        Clock &clock;
        MemoryRelease &memory;
        // Unloads what the takes loaded for themselves; runs before the heap's pages go back.
        std::function<void()> releaseUnused = [] {};
        std::function<void(const QString &)> log = [](const QString &) {};
        // The take's after-work (its history row, audio file and context memory) settles meanwhile.
        std::chrono::milliseconds delay = std::chrono::seconds(2);
    };

    explicit IdleMemoryRelease(Dependencies dependencies, QObject *parent = nullptr);
    ~IdleMemoryRelease() override;

private:
    void release();

    Dependencies m_dependencies;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace talvenor
