/*
 * Keeps recorders with built engines between captures, so that a later capture can start on one. A
 * recorder leaves the idle map through leaseSharedRecorder and returns through parkRecorder, or
 * enters it from a warm-up thread through adoptWarmedRecorder. Both ways in compare the cache
 * generation, which keeps out a recorder begun before an invalidation. Engines are torn down with
 * m_lock released, because their clean-up calls back into the pool. Startups are numbered at
 * registration, so that a new start can wait for earlier cancelled ones.
 */
#include "audio/AudioRecorderPool.h"

#include "audio/AudioCaptureInvalidation.h"
#include "audio/AudioCaptureStartup.h"
#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupGate.h"
#include "audio/AudioRecorderService.h"
#include "core/MainThreadQueue.h"
#include "platform/Clock.h"

namespace talvenor {

namespace {

// Several of these delays may overlap, one for each finished capture or invalidation;
// scheduleWarmUpTask turns away the surplus requests.
constexpr std::chrono::milliseconds kRewarmDelay{250};

} // namespace

AudioRecorderPool::AudioRecorderPool(AudioCaptureEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

// The order matters: start threads end first because they still call into the pool, then the
// warm-ups, then the idle recorders they may have added, and last the clean-up jobs.
AudioRecorderPool::~AudioRecorderPool()
{
    {
        std::unique_lock lock(m_lock);
        m_startThreadHoldsEnded.wait(lock, [this] { return m_startThreadHolds == 0; });
    }
    std::vector<WarmUpThread> threads;
    QHash<AudioRecorderPreparationKey, std::shared_ptr<AudioRecorderService>> idle;
    std::map<AudioRecorderService *, PendingStartup> registrations;
    {
        // The threads are asked to stop under the lock but joined outside it: a warm-up takes
        // m_lock to hand over its recorder and to clear its entry, so a join under the lock would
        // deadlock.
        std::lock_guard lock(m_lock);
        if (m_pendingWarmUp)
            m_pendingWarmUp->stopSource.request_stop();
        for (auto &warmUp : m_warmUpThreads)
            warmUp.thread.request_stop();
        threads.swap(m_warmUpThreads);
    }
    threads.clear(); // joins
    {
        // Emptied only after the join, since a warm-up that was just finishing may still have
        // parked a recorder here.
        std::lock_guard lock(m_lock);
        idle.swap(m_idleRecorders);
        registrations.swap(m_pendingStartups);
    }
    registrations.clear();
    for (const auto &recorder : std::as_const(idle))
        recorder->cleanupEngine();
    idle.clear();
    // Jobs queued earlier own recorders that refer to this pool, so they must end before its
    // members do.
    m_cacheCleanupQueue.waitUntilIdle();
}

AudioRecordingStartupGate &AudioRecorderPool::gate() const
{
    return m_environment.gate;
}

void AudioRecorderPool::runOnMainThread(std::function<void()> work)
{
    MainThreadQueue::shared().post(this, std::move(work));
}

// --- Leases ---

std::shared_ptr<AudioRecorderService> AudioRecorderPool::leaseSharedRecorder(AudioCaptureProcessingMode processingMode,
                                                                             AudioInputRouteMode inputRouteMode)
{
    std::lock_guard lock(m_lock);
    // Remembered for scheduleRewarm, which prepares a recorder of the same route mode after this
    // capture.
    m_lastCaptureRouteMode = inputRouteMode;
    // Taking the entry out keeps two leases from sharing a recorder; a second lease of the same
    // key gets a new one.
    std::shared_ptr<AudioRecorderService> recorder = m_idleRecorders.take({processingMode, inputRouteMode});
    if (!recorder)
        recorder = std::make_shared<AudioRecorderService>(*this, processingMode, inputRouteMode);
    const QUuid leaseID = QUuid::createUuid();
    m_activeLeaseIDs.insert(leaseID);
    // The lease carries the generation of this moment. One taken at generation 3 can no longer be
    // parked once an invalidation has raised the count to 4.
    recorder->m_cacheLease = AudioRecorderService::CacheLease{leaseID, m_cacheGeneration};
    return recorder;
}

// Numbers rise from 1 in the order of registration, which is how runStartupTask tells an earlier
// start from a later one.
quint64 AudioRecorderPool::registerStartup(AudioRecorderService *recorder, std::shared_ptr<AudioCaptureStartup> startup)
{
    std::lock_guard lock(m_lock);
    const quint64 number = ++m_startupRegistrationCount;
    m_pendingStartups[recorder] = PendingStartup{number, std::move(startup)};
    return number;
}

std::shared_ptr<void> AudioRecorderPool::holdForStartThread()
{
    {
        std::lock_guard lock(m_lock);
        ++m_startThreadHolds;
    }
    // The pointer owns no object; it exists for its deleter, which also runs for null and gives
    // the hold back when the last copy goes.
    return std::shared_ptr<void>(nullptr, [this](void *) {
        // Notified under the lock: the waiting destructor may end the pool as soon as it wakes.
        std::lock_guard lock(m_lock);
        --m_startThreadHolds;
        m_startThreadHoldsEnded.notify_all();
    });
}

void AudioRecorderPool::runStartupTask(quint64 registrationNumber, AudioRecorderService &recorder,
                                       std::stop_token token)
{
    std::vector<std::shared_ptr<AudioCaptureStartup>> earlierCancelled;
    {
        std::lock_guard lock(m_lock);
        for (const auto &[owner, pending] : m_pendingStartups) {
            // With start 1 cancelled, start 2 still active and this being start 3, only start 1 is
            // waited for. The wait itself is outside the lock, because a clean-up is marked done
            // under m_lock.
            if (pending.registrationNumber < registrationNumber && pending.startup->isCancelled())
                earlierCancelled.push_back(pending.startup);
        }
    }
    // A start never overlaps the tear-down of an earlier cancelled one.
    for (const auto &startup : earlierCancelled) {
        startup->cancel();
        startup->waitUntilCleanedUp();
    }
    recorder.startEngine(token);
}

// The caller holds m_lock. Removing the registration also reports the clean-up as done, so the
// engine must already be torn down or ready for parking. Returns null for a recorder without a
// registration, such as one that was only warmed up.
std::shared_ptr<AudioCaptureStartup> AudioRecorderPool::removePendingStartupLocked(AudioRecorderService &recorder)
{
    const auto entry = m_pendingStartups.find(&recorder);
    if (entry == m_pendingStartups.end())
        return nullptr;
    std::shared_ptr<AudioCaptureStartup> startup = std::move(entry->second.startup);
    m_pendingStartups.erase(entry);
    startup->markCleanupDone();
    return startup;
}

void AudioRecorderPool::releaseLease(AudioRecorderService &recorder)
{
    // Dropped after the lock: it may be the startup's last owner, which waits for its start.
    std::shared_ptr<AudioCaptureStartup> registration;
    // Declared after registration and therefore destroyed before it, which opens the lock before
    // the startup is dropped.
    std::lock_guard lock(m_lock);
    registration = removePendingStartupLocked(recorder);
    if (recorder.m_cacheLease) {
        m_activeLeaseIDs.remove(recorder.m_cacheLease->id);
        recorder.m_cacheLease.reset();
    }
}

// False means that the recorder did not enter the pool and the caller must tear down its engine.
// The registration and the lease are gone in either case.
bool AudioRecorderPool::parkRecorder(const std::shared_ptr<AudioRecorderService> &recorder)
{
    std::shared_ptr<AudioRecorderService> displaced;
    std::shared_ptr<AudioCaptureStartup> registration; // dropped after the lock, as in releaseLease
    {
        std::lock_guard lock(m_lock);
        registration = removePendingStartupLocked(*recorder);
        if (!recorder->m_cacheLease)
            return false;
        const AudioRecorderService::CacheLease lease = *recorder->m_cacheLease;
        recorder->m_cacheLease.reset();
        // The ID is removed before the generations are compared, so an outdated lease ends too and
        // stops holding back warm-ups.
        if (!m_activeLeaseIDs.remove(lease.id) || lease.generation != m_cacheGeneration)
            return false;
        const AudioRecorderPreparationKey key{recorder->processingMode(), recorder->inputRouteMode()};
        // Two captures of the same key can be out at once; the one parked last stays and the
        // other's engine is discarded.
        displaced = m_idleRecorders.value(key);
        m_idleRecorders.insert(key, recorder);
    }
    if (displaced && displaced != recorder)
        disposeOnCleanupQueue({displaced});
    return true;
}

void AudioRecorderPool::disposeOnCleanupQueue(std::vector<std::shared_ptr<AudioRecorderService>> recorders)
{
    if (recorders.empty())
        return;
    // The job owns the recorders, which keeps them alive until their engines are torn down.
    m_cacheCleanupQueue.async([recorders = std::move(recorders)] {
        for (const auto &recorder : recorders)
            recorder->cleanupEngine();
    });
}

// Recorders on lease are left running; the raised generation makes parkRecorder refuse them later.
// It also turns away a warm-up that finishes despite the stop request.
void AudioRecorderPool::invalidatePreparedCache(const QString &reason)
{
    std::vector<std::shared_ptr<AudioRecorderService>> taken;
    {
        std::lock_guard lock(m_lock);
        if (m_pendingWarmUp) {
            m_pendingWarmUp->stopSource.request_stop();
            // Cleared at once instead of by the warm-up's thread, so that a new warm-up can be
            // admitted while the old one is still ending.
            m_pendingWarmUp.reset();
        }
        ++m_cacheGeneration;
        m_warmedKeys.clear();
        for (const auto &recorder : std::as_const(m_idleRecorders))
            taken.push_back(recorder);
        m_idleRecorders.clear();
    }
    const auto count = taken.size();
    disposeOnCleanupQueue(std::move(taken));
    audioLog::systemLine(
        QStringLiteral("[AudioRecorder] Prepared cache invalidated reason=%1 count=%2").arg(reason).arg(count));
    scheduleRewarm();
}

void AudioRecorderPool::scheduleRewarm()
{
    runOnMainThread([this] {
        m_environment.clock.singleShot(kRewarmDelay, this, [this] {
            AudioInputRouteMode routeMode;
            bool hasActiveLease = false;
            {
                // Read when the timer fires, not when it is set: a capture begun within the 250 ms
                // suppresses the warm-up. The lock is released before warmUp, which takes it
                // again.
                std::lock_guard lock(m_lock);
                routeMode = m_lastCaptureRouteMode;
                hasActiveLease = !m_activeLeaseIDs.isEmpty();
            }
            if (!hasActiveLease)
                warmUp(std::nullopt, routeMode);
        });
    });
}

// --- Warm-up ---

void AudioRecorderPool::warmUp(std::optional<AudioCaptureProcessingMode> processingMode,
                               AudioInputRouteMode inputRouteMode, std::function<void()> completion)
{
    if (m_environment.isMicrophoneAuthorized && !m_environment.isMicrophoneAuthorized())
        return;
    const AudioCaptureProcessingMode mode = processingMode.value_or(
        m_environment.isWhisperModeEnabled && m_environment.isWhisperModeEnabled() ? AudioCaptureProcessingMode::whisper
                                                                                   : AudioCaptureProcessingMode::standard);
    if (inputRouteMode == AudioInputRouteMode::configured && m_environment.checkPreferredDevice)
        m_environment.checkPreferredDevice(QStringLiteral("warmup"));
    scheduleWarmUpTask({mode, inputRouteMode}, std::move(completion));
}

// Admits one warm-up at a time and none during a lease. A refused request is not queued, and its
// completion is dropped.
void AudioRecorderPool::scheduleWarmUpTask(const AudioRecorderPreparationKey &key, std::function<void()> completion)
{
    std::lock_guard lock(m_lock);
    if (m_pendingWarmUp || m_idleRecorders.contains(key) || !m_activeLeaseIDs.isEmpty() || m_warmedKeys.contains(key))
        return;
    // Noted on admission, not on success. A cancelled warm-up takes its key back, while one that
    // failed leaves it, so the key is not tried again within this generation.
    m_warmedKeys.insert(key);
    // Threads of warm-ups that ended are joined here rather than by themselves.
    std::erase_if(m_warmUpThreads, [](const WarmUpThread &warmUp) { return warmUp.isFinished->load(); });
    const QUuid identifier = QUuid::createUuid();
    const quint64 generation = m_cacheGeneration;
    auto isFinished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([this, key, generation, completion = std::move(completion), identifier,
                         isFinished](std::stop_token token) {
        runWarmUpTask(key, generation, completion, identifier, token);
        // Set after the thread's last use of m_lock, so that joining a finished thread under the
        // lock cannot block on it.
        isFinished->store(true);
    });
    // The new thread cannot clear this entry before it is stored, since clearPendingWarmUp needs
    // the lock held here.
    m_pendingWarmUp = PendingWarmUp{identifier, thread.get_stop_source()};
    m_warmUpThreads.push_back(WarmUpThread{std::move(isFinished), std::move(thread)});
}

void AudioRecorderPool::runWarmUpTask(AudioRecorderPreparationKey key, quint64 generation,
                                      std::function<void()> completion, QUuid identifier, std::stop_token token)
{
    auto recorder = std::make_shared<AudioRecorderService>(*this, key.processingMode, key.inputRouteMode);
    try {
        recorder->prepareWithoutCapture(token);
        // Catches a stop that arrived after the last check inside the preparation.
        if (token.stop_requested())
            throw AudioCaptureCancelled();
        if (adoptWarmedRecorder(generation, key, recorder)) {
            if (completion)
                runOnMainThread(std::move(completion));
        } else {
            recorder->cancelCapture();
        }
    } catch (const AudioCaptureCancelled &) {
        recorder->cancelCapture();
        forgetWarmedKey(generation, key);
    } catch (...) {
        const QString description = describeCaptureError(std::current_exception());
        recorder->cancelCapture();
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Warmup failed: ") + description);
    }
    // Dropped before the pending entry is cleared, so that the next warm-up is not admitted while
    // this thread may still be destroying a recorder.
    recorder.reset();
    clearPendingWarmUp(identifier);
}

bool AudioRecorderPool::adoptWarmedRecorder(quint64 generation, const AudioRecorderPreparationKey &key,
                                            const std::shared_ptr<AudioRecorderService> &recorder)
{
    std::lock_guard lock(m_lock);
    // Repeats the checks made on admission, because the lock was free during the build and a
    // capture or an invalidation may have come in between.
    if (generation != m_cacheGeneration || !m_activeLeaseIDs.isEmpty() || m_idleRecorders.contains(key))
        return false;
    m_idleRecorders.insert(key, recorder);
    return true;
}

void AudioRecorderPool::forgetWarmedKey(quint64 generation, const AudioRecorderPreparationKey &key)
{
    std::lock_guard lock(m_lock);
    // After an invalidation the same key may already belong to a newer warm-up, whose mark must
    // stay.
    if (generation == m_cacheGeneration)
        m_warmedKeys.remove(key);
}

void AudioRecorderPool::clearPendingWarmUp(const QUuid &identifier)
{
    std::lock_guard lock(m_lock);
    // The ID is compared because an invalidation may have made room for a newer warm-up, whose
    // entry must not be cleared by the old thread.
    if (m_pendingWarmUp && m_pendingWarmUp->id == identifier)
        m_pendingWarmUp.reset();
}

// Asks without waiting. The entry stays until the warm-up's thread clears it, and until then no
// other warm-up is admitted.
void AudioRecorderPool::cancelPendingWarmUp()
{
    std::lock_guard lock(m_lock);
    if (m_pendingWarmUp)
        m_pendingWarmUp->stopSource.request_stop();
}

// --- Topology ---

int AudioRecorderPool::addTopologyObserver(std::function<void()> observer)
{
    std::lock_guard lock(m_observerLock);
    const int id = m_nextObserverID++;
    m_topologyObservers.emplace(id, std::move(observer));
    return id;
}

void AudioRecorderPool::removeTopologyObserver(int observerID)
{
    std::lock_guard lock(m_observerLock);
    m_topologyObservers.erase(observerID);
}

void AudioRecorderPool::notifyInputTopologyChanged()
{
    // Called from a copy, so that an observer may add or remove observers without a deadlock. One
    // removed meanwhile can still be called once; the recorders meet this with weak pointers and a
    // session check.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(m_observerLock);
        for (const auto &[id, observer] : m_topologyObservers)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        observer();
}

// --- Inspection ---

quint64 AudioRecorderPool::cacheGeneration() const
{
    std::lock_guard lock(m_lock);
    return m_cacheGeneration;
}

bool AudioRecorderPool::hasIdleRecorder(const AudioRecorderPreparationKey &key) const
{
    std::lock_guard lock(m_lock);
    return m_idleRecorders.contains(key);
}

qsizetype AudioRecorderPool::idleRecorderCount() const
{
    std::lock_guard lock(m_lock);
    return m_idleRecorders.size();
}

qsizetype AudioRecorderPool::activeLeaseCount() const
{
    std::lock_guard lock(m_lock);
    return m_activeLeaseIDs.size();
}

bool AudioRecorderPool::hasPendingWarmUp() const
{
    std::lock_guard lock(m_lock);
    return m_pendingWarmUp.has_value();
}

bool AudioRecorderPool::wasWarmed(const AudioRecorderPreparationKey &key) const
{
    std::lock_guard lock(m_lock);
    return m_warmedKeys.contains(key);
}

// Differs from hasPendingWarmUp after an invalidation: the entry is gone at once, but the thread
// may still run.
bool AudioRecorderPool::hasRunningWarmUp() const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_warmUpThreads.begin(), m_warmUpThreads.end(),
                       [](const WarmUpThread &warmUp) { return !warmUp.isFinished->load(); });
}

void AudioRecorderPool::waitUntilQuiet()
{
    std::vector<WarmUpThread> threads;
    // Repeats because another warm-up may be admitted while these are joined without the lock.
    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_warmUpThreads.empty())
                break;
            threads.swap(m_warmUpThreads);
        }
        // Joined explicitly: a jthread's destructor would first ask the warm-up to stop.
        for (auto &warmUp : threads)
            warmUp.thread.join();
        threads.clear();
    }
    m_cacheCleanupQueue.waitUntilIdle();
}

} // namespace talvenor
