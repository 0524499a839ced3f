/*
 * Builds the world in which recorder tests run: fake devices and engines, clocks that move without
 * real sleeping, and a recorder pool wired to them through an environment of callbacks. Those
 * callbacks point back into the fixture and may run on start threads, so the pool has to be quiet
 * and gone before the rest is torn down. The message collector keeps its lines in one global list
 * behind a mutex, so only one may be alive at a time.
 */
#include "support/CaptureFixture.h"

#include "audio/AudioLogging.h"
#include "core/DebugLogger.h"
#include "support/CaptureWaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <thread>

namespace talvenor::testing {

// An empty result means either no error or an error of another type, so it does not prove that a
// start succeeded.
std::optional<AudioRecordingStartupError::Kind> startupErrorKind(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AudioRecordingStartupError &startupError) {
        return startupError.kind();
    } catch (...) {
    }
    return std::nullopt;
}

namespace {
QMutex logMutex;
QStringList *collected = nullptr;
} // namespace

AudioSystemLog::AudioSystemLog()
{
    // The lock covers the installation too, so a message from another thread waits until the list
    // and the previous handler are in place.
    QMutexLocker lock(&logMutex);
    collected = new QStringList;
    m_previous = qInstallMessageHandler(&AudioSystemLog::handler);
}

AudioSystemLog::~AudioSystemLog()
{
    // The handler goes first and the list second. A call already under way on another thread then
    // either appends before the delete or finds null and drops its line.
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&logMutex);
    delete collected;
    collected = nullptr;
}

void AudioSystemLog::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&logMutex);
    if (collected)
        collected->append(message);
}

QStringList AudioSystemLog::lines() const
{
    QMutexLocker lock(&logMutex);
    return collected ? *collected : QStringList();
}

QStringList AudioSystemLog::linesStartingWith(const QString &prefix) const
{
    QStringList result;
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

CaptureFixture::CaptureFixture()
{
    // The debug logger lives on the thread that first asks for it; starts log from their own
    // threads, so it must be made here, on the main thread.
    DebugLogger::shared();
    micA = catalog.addDevice("mic-a", "Mic A", "Acme");
    micB = catalog.addDevice("mic-b", "Mic B", "Other");
    builtIn = catalog.addDevice("builtin", "Built-in", "", transportType::kBuiltIn);
    catalog.setDefaultInputDevice(builtIn);
    // Preferred, selected and default are three different devices, so the bound device tells which
    // choice was used.
    settings.setPreferredAudioInputDeviceId("mic-a");
    settings.setPreferredAudioInputDeviceName("Mic A");
    settings.setSelectedAudioInputDeviceId("mic-b");
    // Route stability waits advance the routing clock without sleeping; they run on start
    // threads, so they must not fire main-thread timers: the routing clock has none here.
    routing.setSleeper([this](std::chrono::milliseconds, std::stop_token) { ++sleeps; });
    AudioCaptureEnvironment environment{routing, devices, engines, engineClock, gate};
    environment.isMicrophoneAuthorized = [this] {
        // A failed exchange reloads the count, so concurrent checks each use up one denial. With a
        // count of 2, two checks answer false and the third returns isAuthorized.
        for (int denied = deniedAuthorizationChecks.load(); denied > 0;) {
            if (deniedAuthorizationChecks.compare_exchange_weak(denied, denied - 1))
                return false;
        }
        return isAuthorized.load();
    };
    environment.checkPreferredDevice = [this](const QString &trigger) { preferredChecks.append(trigger); };
    environment.isWhisperModeEnabled = [] { return false; };
    // Returns at once and only moves the clock's offset, so there is no wait for the stop token to
    // interrupt.
    environment.sleeper = [this](std::chrono::milliseconds interval, std::stop_token) { engineClock.sleep(interval); };
    pool = std::make_unique<AudioRecorderPool>(environment);
}

CaptureFixture::~CaptureFixture()
{
    settle();
    pool.reset();
}

std::exception_ptr CaptureFixture::startAndWait(const std::shared_ptr<AudioRecorderService> &recorder,
                                                std::shared_ptr<AudioCaptureStartup> startup)
{
    if (!startup)
        startup = std::make_shared<AudioCaptureStartup>();
    return startCaptureAndWait(*recorder, startup);
}

void CaptureFixture::settle()
{
    // Running out of time ends the loop without reporting a failure.
    QDeadlineTimer deadline(20000);
    while (pool->hasRunningWarmUp() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pool->waitUntilQuiet();
    QCoreApplication::processEvents();
}

void CaptureFixture::feedToneOnStart(int buffers)
{
    // The hook runs inside the engine's start, once it counts as running; before that, deliver
    // would drop the buffers. It replaces any hook set earlier.
    engines.onStart = [buffers](FakeAudioCaptureEngine &engine, quint32) {
        for (int i = 0; i < buffers; ++i)
            engine.deliver(toneBuffer(2));
    };
}

} // namespace talvenor::testing
