#include "dictation/assembly/IdleMemoryRelease.h"

#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "platform/Clock.h"
#include "platform/MemoryRelease.h"

namespace talvenor {

IdleMemoryRelease::IdleMemoryRelease(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_timer(m_dependencies.clock.createTimer(this))
{
    connect(m_timer.get(), &ClockTimer::timedOut, this, &IdleMemoryRelease::release);
    // Each drained queue starts the wait afresh: the last take's work counts from its end.
    connect(&m_dependencies.dictation.queue(), &DictationQueue::drained, this,
            [this] { m_timer->start(m_dependencies.delay); });
    connect(&m_dependencies.dictation.controller(), &DictationController::captureStarting, m_timer.get(),
            &ClockTimer::stop);
}

IdleMemoryRelease::~IdleMemoryRelease() = default;

void IdleMemoryRelease::release()
{
    // A take may have joined the queue without a recording meanwhile (a retry from the history).
    if (!m_dependencies.dictation.isIdleForResults())
        return;
    m_dependencies.releaseUnused();
    m_dependencies.memory.releaseFreeHeap();
    m_dependencies.log(QStringLiteral("[Memory] released idle heap"));
}

} // namespace talvenor
