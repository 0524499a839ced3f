#pragma once

#include "audio/AudioCaptureStartup.h"
#include "audio/AudioRecorderPool.h"
#include "audio/AudioRecorderService.h"
#include "audio/AudioRecordingStartupGate.h"
#include "support/FakeAudioCaptureEngine.h"
#include "support/RoutingFixture.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QtTest/QTest>

#include <atomic>

namespace talvenor::testing {

// The start-up error kind carried by a failed start, if that is what it failed with.
std::optional<AudioRecordingStartupError::Kind> startupErrorKind(const std::exception_ptr &error);

// The engine's clock in tests: timers follow a ManualClock that the test advances on the main
// thread; the engine's own sleeps move a separate offset, safely from its start threads.
class CaptureTestClock final : public Clock {
public:
    MonotonicTime monotonicNow() const override
    {
        return m_timers.monotonicNow() + std::chrono::nanoseconds(m_sleptNs.load());
    }
    QDateTime wallNow() const override { return m_timers.wallNow(); }
    std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override { return m_timers.createTimer(parent); }

    void advanceTimers(std::chrono::milliseconds duration) { m_timers.advance(duration); }
    void sleep(std::chrono::milliseconds duration) { m_sleptNs += std::chrono::nanoseconds(duration).count(); }

private:
    ManualClock m_timers;
    std::atomic<qint64> m_sleptNs{0};
};

// Collects the system-log lines of the audio area while alive.
class AudioSystemLog {
public:
    AudioSystemLog();
    ~AudioSystemLog();
    QStringList lines() const;
    QStringList linesStartingWith(const QString &prefix) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    QtMessageHandler m_previous = nullptr;
};

// Two microphones ("mic-a" preferred, "mic-b" fallback), a built-in default, a fake engine
// factory and a recorder pool with its own start gate.
class CaptureFixture : public RoutingFixture {
protected:
    CaptureFixture();
    ~CaptureFixture() override;

    // Leases a recorder, starts it and waits for the outcome; null error on success.
    std::exception_ptr startAndWait(const std::shared_ptr<AudioRecorderService> &recorder,
                                    std::shared_ptr<AudioCaptureStartup> startup = nullptr);
    std::shared_ptr<AudioRecorderService> lease(AudioInputRouteMode mode = AudioInputRouteMode::configured,
                                                AudioCaptureProcessingMode processing = AudioCaptureProcessingMode::standard)
    {
        return pool->leaseSharedRecorder(processing, mode);
    }
    // Lets running warm-ups finish (turning the main thread for them) and the clean-up run.
    void settle();
    // Feeds a tone on every start (the common healthy microphone).
    void feedToneOnStart(int buffers = 3);

    quint32 micA = 0;
    quint32 micB = 0;
    quint32 builtIn = 0;
    CaptureTestClock engineClock;
    FakeAudioCaptureEngineFactory engines;
    AudioRecordingStartupGate gate;
    std::atomic<bool> isAuthorized{true};
    // The next this many authorisation checks answer "not authorised" (a short loss).
    std::atomic<int> deniedAuthorizationChecks{0};
    QStringList preferredChecks;
    AudioSystemLog systemLog;
    std::unique_ptr<AudioRecorderPool> pool;
};

} // namespace talvenor::testing
