#include "platform/linux/QtAudioClipPlayer.h"

#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>

namespace talvenor {

namespace {

quint32 le32(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

quint16 le16(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

} // namespace

std::optional<WavClip> WavClip::parse(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<QAudioFormat> format;
    qsizetype offset = 12;
    while (offset + 8 <= file.size()) {
        const QByteArray id = file.mid(offset, 4);
        const qsizetype size = qsizetype(le32(file, offset + 4));
        const qsizetype body = offset + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > file.size())
                return std::nullopt;
            const quint16 encoding = le16(file, body);
            const quint16 channels = le16(file, body + 2);
            const quint32 rate = le32(file, body + 4);
            const quint16 bits = le16(file, body + 14);
            if (encoding != 1 || bits != 16 || channels == 0 || rate == 0 || rate > 384000)
                return std::nullopt;
            QAudioFormat candidate;
            candidate.setSampleRate(int(rate));
            candidate.setChannelCount(channels);
            candidate.setSampleFormat(QAudioFormat::Int16);
            format = candidate;
        } else if (id == "data") {
            if (!format)
                return std::nullopt;
            // A size that runs past the end (a file cut short) plays what is there.
            const qsizetype available = std::min(size, file.size() - body);
            return WavClip{*format, file.mid(body, available - available % format->bytesPerFrame())};
        }
        offset = body + size + (size % 2); // chunks are padded to an even length
    }
    return std::nullopt;
}

QtAudioClipPlayer::QtAudioClipPlayer(WavClip clip)
    : m_clip(std::move(clip))
{
    m_buffer.setData(m_clip.samples);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), m_clip.format);
    // A second of buffer: the default (a few hundred bytes at 16 kHz) underruns as soon as the
    // main thread is busy, and latency does not matter when playing back a clip.
    m_sink->setBufferSize(int(m_clip.format.bytesForDuration(kBufferUSecs)));
}

QtAudioClipPlayer::~QtAudioClipPlayer()
{
    m_sink->stop();
}

void QtAudioClipPlayer::play()
{
    m_sink->stop();
    m_buffer.close();
    m_buffer.open(QIODevice::ReadOnly);
    m_lastProcessedUSecs = -1;
    m_sinceProgress.invalidate();
    m_sink->start(&m_buffer);
}

void QtAudioClipPlayer::stop()
{
    m_sink->stop();
}

bool QtAudioClipPlayer::isPlaying() const
{
    switch (m_sink->state()) {
    case QAudio::ActiveState:
        return true;
    case QAudio::IdleState: {
        // The sink turns idle once it has taken the last bytes from the buffer (or when the
        // server falls behind), while the server still has audio to play: the clip has ended
        // when all of it has been played, or when the server has made no progress for a while.
        const qint64 processed = m_sink->processedUSecs();
        if (processed >= m_clip.format.durationForBytes(int(std::min<qsizetype>(m_clip.samples.size(), INT_MAX))))
            return false;
        if (processed != m_lastProcessedUSecs || !m_sinceProgress.isValid()) {
            m_lastProcessedUSecs = processed;
            m_sinceProgress.start();
        }
        return m_sinceProgress.elapsed() < kStallLimitMs;
    }
    case QAudio::SuspendedState:
    case QAudio::StoppedState:
        return false;
    }
    return false;
}

double QtAudioClipPlayer::currentTimeSeconds() const
{
    return double(m_sink->processedUSecs()) / 1e6;
}

double QtAudioClipPlayer::durationSeconds() const
{
    return double(m_clip.format.durationForBytes(int(std::min<qsizetype>(m_clip.samples.size(), INT_MAX)))) / 1e6;
}

std::unique_ptr<AudioClipPlayer> QtAudioClipPlayerFactory::open(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::optional<WavClip> clip = WavClip::parse(file.readAll());
    if (!clip || QMediaDevices::defaultAudioOutput().isNull())
        return nullptr;
    return std::make_unique<QtAudioClipPlayer>(std::move(*clip));
}

} // namespace talvenor
