#pragma once

#include "audio/AudioCaptureEnvironment.h"
#include "audio/AudioInputRouteRecords.h"
#include "audio/AudioRecordingStartupMetrics.h"
#include "audio/WhisperGainProcessor.h"
#include "core/SerialQueue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace talvenor {

class AudioCaptureStartup;
class AudioRecorderService;

// The process's idle recorders with their parked engines ("fast start"), the leases of the
// recorders in use, warm-up admission and invalidation. One per process, made by the
// composition root.
//
// Thread contract: leaseSharedRecorder, warmUp and notifyInputTopologyChanged are called on
// the main thread, invalidatePreparedCache from any thread. Every piece of pool state is
// guarded by m_lock (the serial "warm-up queue"), held only for short bookkeeping steps and
// never while an engine is built, started or torn down. Discarded engines are torn down on
// the clean-up queue; warm-ups run on threads of their own.
class AudioRecorderPool : public QObject {
    Q_OBJECT
public:
    explicit AudioRecorderPool(AudioCaptureEnvironment environment, QObject *parent = nullptr);
    // Cancels a pending warm-up and waits for it, for every start thread that still holds a
    // recorder of this pool, and for the clean-up queue.
    ~AudioRecorderPool() override;

    // The recorder for the next capture, holding a fresh lease: the idle one of this key with
    // its parked engine, else a new one.
    std::shared_ptr<AudioRecorderService> leaseSharedRecorder(AudioCaptureProcessingMode processingMode,
                                                              AudioInputRouteMode inputRouteMode);
    // Prepares an idle recorder with a parked engine. An absent processing mode follows the
    // whisper switch. `completion` runs on the main thread only when a recorder entered the pool.
    void warmUp(std::optional<AudioCaptureProcessingMode> processingMode, AudioInputRouteMode inputRouteMode,
                std::function<void()> completion = {});
    // Discards every parked engine and starts a new cache generation. Any thread.
    void invalidatePreparedCache(const QString &reason);
    // Connect AudioInputDeviceMonitor::audioInputTopologyDidChange here. Main thread.
    void notifyInputTopologyChanged();

    const AudioCaptureEnvironment &environment() const { return m_environment; }
    AudioRecordingStartupGate &gate() const;

    // Inspection, for tests and logs.
    quint64 cacheGeneration() const;
    bool hasIdleRecorder(const AudioRecorderPreparationKey &key) const;
    qsizetype idleRecorderCount() const;
    qsizetype activeLeaseCount() const;
    bool hasPendingWarmUp() const;
    bool wasWarmed(const AudioRecorderPreparationKey &key) const;
    bool hasRunningWarmUp() const;
    // Blocks until no warm-up runs and the clean-up queue is empty (tests). A warm-up may
    // need the main thread, so a main-thread caller waits for hasRunningWarmUp() first.
    void waitUntilQuiet();

private:
    friend class AudioRecorderService;

    struct PendingStartup {
        quint64 registrationNumber = 0;
        std::shared_ptr<AudioCaptureStartup> startup;
    };
    struct PendingWarmUp {
        QUuid id;
        std::stop_source stopSource;
    };

    // Called by the recorders.
    quint64 registerStartup(AudioRecorderService *recorder, std::shared_ptr<AudioCaptureStartup> startup);
    // Held by a start's thread for as long as it holds a recorder: a start cleaned up on its own
    // thread still returns to the pool after its lease went back, and the pool waits for it.
    std::shared_ptr<void> holdForStartThread();
    void runStartupTask(quint64 registrationNumber, AudioRecorderService &recorder, std::stop_token token);
    void releaseLease(AudioRecorderService &recorder);
    bool parkRecorder(const std::shared_ptr<AudioRecorderService> &recorder);
    void cancelPendingWarmUp();
    void scheduleRewarm();
    void disposeOnCleanupQueue(std::vector<std::shared_ptr<AudioRecorderService>> recorders);
    int addTopologyObserver(std::function<void()> observer);
    void removeTopologyObserver(int observerID);
    // Queues work for the main thread (through MainThreadQueue), run there while the pool lives.
    void runOnMainThread(std::function<void()> work);

    // Warm-up.
    void scheduleWarmUpTask(const AudioRecorderPreparationKey &key, std::function<void()> completion);
    void runWarmUpTask(AudioRecorderPreparationKey key, quint64 generation, std::function<void()> completion,
                       QUuid identifier, std::stop_token token);
    bool adoptWarmedRecorder(quint64 generation, const AudioRecorderPreparationKey &key,
                             const std::shared_ptr<AudioRecorderService> &recorder);
    void forgetWarmedKey(quint64 generation, const AudioRecorderPreparationKey &key);
    void clearPendingWarmUp(const QUuid &identifier);
    // The removed registration, for the caller to drop once the lock is released.
    std::shared_ptr<AudioCaptureStartup> removePendingStartupLocked(AudioRecorderService &recorder);

    AudioCaptureEnvironment m_environment;

    mutable std::mutex m_lock;
    AudioInputRouteMode m_lastCaptureRouteMode = AudioInputRouteMode::configured; // guarded by m_lock, as below
    QHash<AudioRecorderPreparationKey, std::shared_ptr<AudioRecorderService>> m_idleRecorders;
    QSet<QUuid> m_activeLeaseIDs;
    quint64 m_cacheGeneration = 0;
    QSet<AudioRecorderPreparationKey> m_warmedKeys;
    std::optional<PendingWarmUp> m_pendingWarmUp;
    std::map<AudioRecorderService *, PendingStartup> m_pendingStartups;
    quint64 m_startupRegistrationCount = 0;
    struct WarmUpThread {
        std::shared_ptr<std::atomic<bool>> isFinished;
        std::jthread thread;
    };
    std::vector<WarmUpThread> m_warmUpThreads; // guarded by m_lock
    int m_startThreadHolds = 0;                 // guarded by m_lock
    std::condition_variable m_startThreadHoldsEnded;

    std::mutex m_observerLock;
    std::map<int, std::function<void()>> m_topologyObservers; // guarded by m_observerLock
    int m_nextObserverID = 1;

    SerialQueue m_cacheCleanupQueue;
};

} // namespace talvenor
