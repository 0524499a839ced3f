#include "audio/AudioCaptureStartup.h"

#include "audio/AudioRecordingStartupError.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>

namespace talvenor {

AudioCaptureStartup::~AudioCaptureStartup()
{
    if (m_task.joinable())
        m_task.join();
}

void AudioCaptureStartup::begin(StartOperation operation, std::function<void()> cleanup)
{
    std::lock_guard lock(m_mutex);
    if (m_hasTask || m_isCancelled)
        return;
    m_cleanup = std::move(cleanup);
    m_hasTask = true;
    m_task = std::jthread([this, operation = std::move(operation)](std::stop_token token) { run(token, operation); });
}

void AudioCaptureStartup::run(std::stop_token token, const StartOperation &operation)
{
    auto failWith = [this](std::exception_ptr error) {
        m_samples.close();
        runCleanupOnce();
        finish(std::move(error));
    };
    if (token.stop_requested())
        return failWith(std::make_exception_ptr(AudioCaptureCancelled()));
    try {
        operation(token);
    } catch (...) {
        return failWith(std::current_exception());
    }
    if (token.stop_requested())
        return failWith(std::make_exception_ptr(AudioCaptureCancelled()));
    finish(nullptr);
}

void AudioCaptureStartup::finish(std::exception_ptr error)
{
    bool wasCancelled = false;
    std::vector<std::pair<QPointer<QObject>, Completion>> completions;
    {
        std::lock_guard lock(m_mutex);
        m_isFinished = true;
        m_error = error;
        wasCancelled = m_isCancelled;
        completions.swap(m_completions);
    }
    m_finishedCondition.notify_all();
    // A cancel that came while the start ran undoes it only now, so start and undo never overlap.
    if (wasCancelled)
        runCleanupOnce();
    // The guards were made on the main thread and are only read and dropped there: a QPointer
    // must not be checked on this thread while its object may be deleted on the main thread.
    if (!completions.empty()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completions = std::move(completions), error] {
                for (const auto &[context, completion] : completions) {
                    if (context)
                        completion(error);
                }
            },
            Qt::QueuedConnection);
    }
}

void AudioCaptureStartup::waitUntilStarted(std::stop_token waiterToken)
{
    std::unique_lock lock(m_mutex);
    if (!m_hasTask)
        throw AudioCaptureCancelled();
    const bool finished = m_finishedCondition.wait(lock, waiterToken, [this] { return m_isFinished; });
    if (!finished) {
        lock.unlock();
        cancel();
        lock.lock();
        m_finishedCondition.wait(lock, [this] { return m_isFinished; });
    }
    if (m_error)
        std::rethrow_exception(m_error);
    if (waiterToken.stop_requested())
        throw AudioCaptureCancelled();
}

void AudioCaptureStartup::whenStarted(QObject *context, Completion completion)
{
    std::exception_ptr error;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasTask) {
            error = std::make_exception_ptr(AudioCaptureCancelled());
        } else if (!m_isFinished) {
            m_completions.emplace_back(context, std::move(completion));
            return;
        } else {
            error = m_error;
        }
    }
    QMetaObject::invokeMethod(context, [completion = std::move(completion), error] { completion(error); },
                              Qt::QueuedConnection);
}

void AudioCaptureStartup::cancel()
{
    m_samples.close();
    bool finishedAlready = false;
    {
        std::lock_guard lock(m_mutex);
        m_isCancelled = true;
        if (!m_hasTask)
            return;
        m_task.request_stop();
        finishedAlready = m_isFinished;
    }
    if (finishedAlready)
        runCleanupOnce();
}

void AudioCaptureStartup::runCleanupOnce()
{
    std::function<void()> cleanup;
    {
        std::lock_guard lock(m_mutex);
        if (!m_isCleanedUp)
            cleanup = std::move(m_cleanup);
        m_isCleanedUp = true;
        m_cleanup = nullptr;
    }
    if (cleanup)
        cleanup();
    {
        std::lock_guard lock(m_mutex);
        m_isCleanupFinished = true;
    }
    m_finishedCondition.notify_all();
}

bool AudioCaptureStartup::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_isCancelled;
}

void AudioCaptureStartup::markCleanupDone()
{
    std::function<void()> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_isCleanedUp)
            return;
        m_isCleanedUp = true;
        m_isCleanupFinished = true;
        dropped = std::move(m_cleanup);
        m_cleanup = nullptr;
    }
    m_finishedCondition.notify_all();
}

void AudioCaptureStartup::waitUntilCleanedUp()
{
    std::unique_lock lock(m_mutex);
    if (!m_hasTask)
        return;
    m_finishedCondition.wait(lock, [this] { return m_isCleanupFinished; });
}

void AudioCaptureStartup::raiseRecordedPeak(float level)
{
    std::lock_guard lock(m_mutex);
    if (std::isfinite(level) && level > m_recordedPeak)
        m_recordedPeak = level;
}

float AudioCaptureStartup::recordedPeak() const
{
    std::lock_guard lock(m_mutex);
    return m_recordedPeak;
}

} // namespace talvenor
