/*
 * Hands the verdict of the signal check from the code that receives audio buffers to a thread
 * waiting for it, and remembers the chosen channel. reset opens an evaluation and has to come
 * before wait, which could otherwise return the previous result. Buffers then pass through
 * takeConfiguredChannel or takeLoudestChannel, and a final verdict closes the evaluation and
 * reaches the waiter through resolve. m_lock guards this shared state and is released before each
 * call of resolve, which locks it again.
 */
#include "audio/AudioInputSignalHealthGate.h"

#include "audio/AudioLogging.h"
#include "audio/AudioRecordingStartupError.h"

#include <QStringList>

#include <cmath>

namespace talvenor {

namespace {

QString progressText(const AudioInputSignalHealthProgress &progress)
{
    switch (progress.kind) {
    case AudioInputSignalHealthProgress::Kind::healthy:
        return QStringLiteral("healthy(channelIndex: %1)").arg(progress.channelIndex);
    case AudioInputSignalHealthProgress::Kind::pending:
        return QStringLiteral("pending");
    case AudioInputSignalHealthProgress::Kind::allChannelsZero:
        return QStringLiteral("allChannelsZero");
    case AudioInputSignalHealthProgress::Kind::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

// An empty channel is reported as all zeros, which also avoids dividing by its size. Samples 0, 0,
// 0.5, -0.5 in the first channel give ch0{zero=0.5000,rms=0.353553}.
QString channelStatistics(const AudioChannels &channels)
{
    QStringList entries;
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const auto &channel = channels[index];
        double zeroFraction = 1;
        double rms = 0;
        if (!channel.empty()) {
            std::size_t zeros = 0;
            double sumOfSquares = 0;
            for (float sample : channel) {
                zeros += sample == 0.0f ? 1 : 0;
                sumOfSquares += double(sample) * double(sample);
            }
            zeroFraction = double(zeros) / double(channel.size());
            rms = std::sqrt(sumOfSquares / double(channel.size()));
        }
        entries.append(QStringLiteral("ch%1{zero=%2,rms=%3}")
                           .arg(index)
                           .arg(zeroFraction, 0, 'f', 4)
                           .arg(rms, 0, 'f', 6));
    }
    return entries.join(QLatin1Char(','));
}

AudioInputSignalHealthProgress timedOut()
{
    return AudioInputSignalHealthProgress{AudioInputSignalHealthProgress::Kind::timedOut, 0};
}

} // namespace

AudioInputSignalHealthProgress AudioInputSignalHealthGate::wait(std::chrono::duration<double> timeout,
                                                                std::stop_token token)
{
    auto unwrap = [](const Resolution &resolution) {
        if (const auto *error = std::get_if<std::exception_ptr>(&resolution))
            std::rethrow_exception(*error);
        return std::get<AudioInputSignalHealthProgress>(resolution);
    };
    std::unique_lock lock(m_lock);
    throwIfCancelled(token);
    // A verdict can arrive before the wait begins. It stays stored, so later calls get it too,
    // until reset or clear drops it.
    if (m_resolution) {
        const Resolution resolution = *m_resolution;
        lock.unlock();
        return unwrap(resolution);
    }
    m_hasWaiter = true;
    m_waiterResult.reset();
    const auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    // A stop request wakes this wait as well. The return value is the predicate's, so a result
    // that is already in is delivered even if the token has stopped.
    const bool isResolved = m_changed.wait_until(lock, token, deadline, [this] { return m_waiterResult.has_value(); });
    if (!isResolved) {
        lock.unlock();
        if (token.stop_requested()) {
            failWait();
            throw AudioCaptureCancelled();
        }
        audioLog::systemLine(QStringLiteral("[AudioRecorder] Input signal health timed out timeoutMs=%1")
                                 .arg(qint64(timeout.count() * 1000.0)));
        // If a verdict came in while the lock was free, resolve finds m_hasWaiter false and leaves
        // m_waiterResult alone, so this call returns that verdict and not the timeout.
        resolve(timedOut());
        lock.lock();
    }
    const Resolution resolution = m_waiterResult ? *m_waiterResult : Resolution{timedOut()};
    m_hasWaiter = false;
    m_waiterResult.reset();
    lock.unlock();
    return unwrap(resolution);
}

// The waiter has its own slot because clear drops m_resolution right after resolving, possibly
// before the waiter has woken. Clearing m_hasWaiter makes the first result final for that waiter;
// later ones only replace m_resolution.
void AudioInputSignalHealthGate::resolve(Resolution result)
{
    {
        std::lock_guard lock(m_lock);
        m_resolution = result;
        if (m_hasWaiter) {
            m_hasWaiter = false;
            m_waiterResult = std::move(result);
        }
    }
    m_changed.notify_all();
}

// Stores nothing when there is no waiter, since a stored cancellation would be rethrown by the
// next wait.
void AudioInputSignalHealthGate::failWait()
{
    bool hasWaiter = false;
    {
        std::lock_guard lock(m_lock);
        hasWaiter = m_hasWaiter;
    }
    if (hasWaiter)
        resolve(std::make_exception_ptr(AudioCaptureCancelled()));
}

// An empty m_selectedChannel together with a set generation is what lets takeConfiguredChannel
// evaluate again. A waiter that is already blocked is not woken.
void AudioInputSignalHealthGate::reset(int generation, double requiredZeroDurationSeconds)
{
    std::lock_guard lock(m_lock);
    m_requiredZeroDuration = requiredZeroDurationSeconds;
    m_tracker = AudioInputSignalHealthTracker{std::max(requiredZeroDurationSeconds, 0.0), std::nullopt, 0};
    m_resolution.reset();
    m_evaluationGeneration = generation;
    m_selectedChannel.reset();
    m_isCaptureReady = false;
}

// The order matters: resolving first gives a blocked waiter its AudioCaptureCancelled, and
// dropping the stored resolution afterwards keeps a later wait from rethrowing it. With no
// generation set, the signal check stays closed until the next reset.
void AudioInputSignalHealthGate::clear()
{
    resolve(std::make_exception_ptr(AudioCaptureCancelled()));
    std::lock_guard lock(m_lock);
    m_requiredZeroDuration = kDefaultZeroWindowSeconds;
    m_tracker = AudioInputSignalHealthTracker{kDefaultZeroWindowSeconds, std::nullopt, 0};
    m_resolution.reset();
    m_evaluationGeneration.reset();
    m_selectedChannel.reset();
    m_isCaptureReady = false;
}

void AudioInputSignalHealthGate::markReady()
{
    std::lock_guard lock(m_lock);
    m_isCaptureReady = true;
}

std::optional<double> AudioInputSignalHealthGate::zeroWindowWhileStarting() const
{
    std::lock_guard lock(m_lock);
    if (m_isCaptureReady)
        return std::nullopt;
    return m_requiredZeroDuration;
}

std::optional<int> AudioInputSignalHealthGate::selectedChannel() const
{
    std::lock_guard lock(m_lock);
    return m_selectedChannel;
}

std::optional<int> AudioInputSignalHealthGate::takeConfiguredChannel(const AudioChannels &channels, int generation,
                                                                     double sampleRate)
{
    std::optional<int> takenChannel;
    AudioInputSignalHealthProgress verdict;
    double requiredZeroDuration = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_selectedChannel) {
            // A buffer too narrow for the choice yields nothing, but the choice is kept: with
            // channel 1 selected, a mono buffer gives nullopt and the next stereo buffer gives 1
            // again.
            if (*m_selectedChannel < 0 || std::size_t(*m_selectedChannel) >= channels.size())
                return std::nullopt;
            return m_selectedChannel;
        }
        if (!m_evaluationGeneration)
            return std::nullopt;
        verdict = m_tracker.evaluate(channels, generation, sampleRate);
        switch (verdict.kind) {
        case AudioInputSignalHealthProgress::Kind::pending:
        case AudioInputSignalHealthProgress::Kind::timedOut:
            return std::nullopt;
        case AudioInputSignalHealthProgress::Kind::healthy:
            m_selectedChannel = verdict.channelIndex;
            m_evaluationGeneration.reset();
            takenChannel = verdict.channelIndex;
            break;
        case AudioInputSignalHealthProgress::Kind::allChannelsZero:
            // Silence is final for this evaluation: later buffers stop at the generation check
            // above, even if they carry sound.
            m_evaluationGeneration.reset();
            break;
        }
        requiredZeroDuration = m_requiredZeroDuration;
    }
    // Pending buffers have returned by now, so the statistics are computed and logged only for a
    // final verdict, and outside the lock.
    audioLog::systemLine(QStringLiteral("[AudioRecorder] Input signal health result=%1 windowMs=%2 sampleRate=%3 "
                                        "channels=[%4]")
                             .arg(progressText(verdict))
                             .arg(qint64(requiredZeroDuration * 1000.0))
                             .arg(AudioRecordingStartupError::formatSampleRate(sampleRate))
                             .arg(channelStatistics(channels)));
    resolve(verdict);
    return takenChannel;
}

// Chooses anew for each buffer and does not test for silence, so the first buffer that has a
// channel resolves an open evaluation as healthy, even if it is all zeros.
std::optional<int> AudioInputSignalHealthGate::takeLoudestChannel(const AudioChannels &channels)
{
    std::optional<int> channel;
    bool resolvesWait = false;
    {
        std::lock_guard lock(m_lock);
        m_selectedChannel = selectLoudestChannel(channels, m_selectedChannel);
        channel = m_selectedChannel;
        if (!channel)
            return std::nullopt;
        if (m_evaluationGeneration) {
            m_evaluationGeneration.reset();
            resolvesWait = true;
        }
    }
    if (resolvesWait)
        resolve(AudioInputSignalHealthProgress{AudioInputSignalHealthProgress::Kind::healthy, *channel});
    return channel;
}

} // namespace talvenor
