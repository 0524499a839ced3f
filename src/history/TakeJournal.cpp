#include "history/TakeJournal.h"

#include "history/HistoryAudioFile.h"
#include "history/HistoryLogging.h"
#include "history/PendingRecordings.h"
#include "platform/FileRoom.h"
#include "platform/PrivateDirectory.h"
#include "platform/PrivateTemporaryDirectory.h"

#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

namespace talvenor {

namespace {

constexpr char kMagic[] = "TLVJ";
constexpr quint16 kVersion = 1;
constexpr quint16 kChannels = 1;
constexpr quint16 kBitsPerSample = 16;
// A journal is copied and recovered in steps of this many bytes.
constexpr qint64 kCopyStep = 1024 * 1024;

QByteArray journalHeader()
{
    QByteArray header(TakeJournal::kHeaderSize, '\0');
    char *out = header.data();
    std::copy_n(kMagic, 4, out);
    qToLittleEndian(kVersion, out + 4);
    qToLittleEndian(kChannels, out + 6);
    qToLittleEndian(quint32(HistoryAudioFile::kSampleRate), out + 8);
    qToLittleEndian(kBitsPerSample, out + 12);
    return header;
}

// Copies `count` bytes from `from` (at its position) through `write`; the reason when it could not.
template <typename Write>
std::optional<QString> copyBytes(QFile &from, qint64 count, Write write)
{
    QByteArray step;
    while (count > 0) {
        step = from.read(std::min(count, kCopyStep));
        if (step.isEmpty())
            return from.error() != QFileDevice::NoError ? from.errorString()
                                                        : QStringLiteral("the journal ended before its samples");
        if (std::optional<QString> failure = write(step))
            return failure;
        count -= step.size();
    }
    return std::nullopt;
}

} // namespace

TakeJournal::TakeJournal(QString folder, QUuid id, QDateTime createdAt, std::optional<QString> sourceApp,
                         QString fallbackFolder, JournalRoom room)
    : m_folder(std::move(folder))
    , m_id(id)
    , m_createdAt(std::move(createdAt))
    , m_sourceApp(std::move(sourceApp))
    , m_fallbackFolder(std::move(fallbackFolder))
    , m_room(std::move(room))
{
}

QString TakeJournal::fileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".journal");
}

std::optional<QString> TakeJournal::open(const QString &folder)
{
    Recording row; // without texts: a take whose processing has not finished
    row.id = m_id;
    row.createdAt = m_createdAt;
    row.sourceApp = m_sourceApp;
    if (std::optional<QString> failure = PendingRecordings::writeEntry(folder, row))
        return failure;
    m_file.setFileName(QDir(folder).filePath(fileName(m_id)));
    // Unbuffered: a block reaches the system as it is appended, not when a buffer fills.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = m_file.errorString();
        removeFiles(folder);
        return reason;
    }
    m_openFolder = folder;
    m_fileBytes = 0;
    m_room.opened(m_file, m_fileBytes);
    const QByteArray header = journalHeader();
    if (std::optional<QString> failure = write(header.constData(), header.size())) {
        closeFile();
        removeFiles(folder);
        m_openFolder.clear();
        return failure;
    }
    return std::nullopt;
}

std::optional<QString> TakeJournal::write(const char *bytes, qint64 count)
{
    // A disk that fills part-way takes some bytes and reports nothing; the next write names the
    // reason. What it took of a failed block is not counted as held.
    for (qint64 written = 0; written < count;) {
        const qint64 step = m_file.write(bytes + written, count - written);
        if (step <= 0)
            return m_file.errorString();
        written += step;
    }
    m_fileBytes += count;
    m_room.wrote(m_file, m_fileBytes);
    return std::nullopt;
}

void TakeJournal::begin()
{
    if (std::optional<QString> failure = open(m_folder))
        moveToFallback(*failure);
}

void TakeJournal::append(std::span<const float> samples)
{
    if (!m_file.isOpen())
        return;
    m_stored.resize(2 * qsizetype(samples.size()));
    char *out = m_stored.data();
    for (const float sample : samples) {
        qToLittleEndian(HistoryAudioFile::storedSample(sample), out);
        out += 2;
    }
    std::optional<QString> failure = write(m_stored.constData(), m_stored.size());
    if (!failure)
        return;
    if (m_openFolder != m_folder) {
        stop(*failure);
        return;
    }
    moveToFallback(*failure);
    if (m_file.isOpen()) {
        if ((failure = write(m_stored.constData(), m_stored.size())))
            stop(*failure);
    }
}

void TakeJournal::moveToFallback(const QString &reason)
{
    const QString from = m_openFolder; // empty when the journal never opened there
    const qint64 held = m_fileBytes;
    closeFile();
    m_openFolder.clear();
    const std::optional<QString> fallback =
        m_fallbackFolder.isEmpty() ? std::nullopt : PrivateTemporaryDirectory(m_fallbackFolder).acquire();
    if (!fallback || QDir(*fallback) == QDir(m_folder)) {
        stop(reason);
        return;
    }
    if (std::optional<QString> failure = open(*fallback)) {
        stop(reason + QStringLiteral("; in ") + *fallback + QStringLiteral(": ") + *failure);
        return;
    }
    if (!from.isEmpty()) {
        // What the first journal holds comes along, so one file holds the take from its start.
        QFile earlier(QDir(from).filePath(fileName(m_id)));
        std::optional<QString> failure;
        if (!earlier.open(QIODevice::ReadOnly) || !earlier.seek(kHeaderSize))
            failure = earlier.errorString();
        else
            failure = copyBytes(earlier, held - kHeaderSize,
                                [this](const QByteArray &step) { return write(step.constData(), step.size()); });
        if (failure) {
            // The first journal keeps what it has; the fallback would hold the take without its start.
            closeFile();
            removeFiles(*fallback);
            m_openFolder.clear();
            stop(reason + QStringLiteral("; moving it: ") + *failure);
            return;
        }
        earlier.close();
        removeFiles(from);
    }
    qCInfo(lcHistory).noquote() << "[HistoryStore] Keeping the recording while it is captured in" << *fallback << ":"
                                << reason;
}

void TakeJournal::stop(const QString &reason)
{
    // What the journal holds stays for the next start; the rest of the take is in memory only.
    qCWarning(lcHistory).noquote() << "[HistoryStore] Stopped keeping the recording while it is captured:" << reason;
    closeFile();
    m_openFolder.clear();
}

void TakeJournal::closeFile()
{
    m_room.release(m_file);
    m_file.close();
}

void TakeJournal::removeFiles(const QString &folder)
{
    const QDir dir(folder);
    QFile::remove(dir.filePath(fileName(m_id)));
    QFile::remove(dir.filePath(PendingRecordings::fileName(m_id)));
}

void TakeJournal::end()
{
    closeFile();
    if (!m_isEnded) {
        m_isEnded = true;
        m_hasGivenBackRoom.set_value();
    }
}

TakeJournal::Recovery TakeJournal::recover(const QString &journalPath, const QString &audioPath)
{
    QFile journal(journalPath);
    // Opened for writing only to cut the room off its end; every byte it holds stays. One that
    // cannot be written is still read, and one that is gone is not made anew.
    if (journal.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        (void)fileRoom::releaseBeyondEnd(journal);
    else if (!journal.open(QIODevice::ReadOnly))
        return {Recovery::Outcome::failed, 0, journal.errorString()};
    qint64 start = 0;
    const QByteArray head = journal.read(kHeaderSize);
    if (head.startsWith(kMagic)) {
        if (head != journalHeader())
            return {Recovery::Outcome::unreadable, 0, QStringLiteral("a journal format this version does not know")};
        start = kHeaderSize;
    } // else the older journal without a header: samples from its first byte
    const qint64 sampleCount = (journal.size() - start) / 2; // a sample cut off by the end of the run is left out
    if (sampleCount <= 0)
        return {Recovery::Outcome::empty, 0, {}};
    const std::optional<QByteArray> header = HistoryAudioFile::header(sampleCount);
    if (!header)
        return {Recovery::Outcome::unreadable, 0, QStringLiteral("more samples than a WAV file can hold")};

    QSaveFile audio(audioPath);
    // Unbuffered, as for every whole file: a buffered write would fail only in commit's flush,
    // which commit does not count.
    if (!audio.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !journal.seek(start))
        return {Recovery::Outcome::failed, 0, audio.isOpen() ? journal.errorString() : audio.errorString()};
    const auto put = [&audio](const QByteArray &bytes) -> std::optional<QString> {
        for (qint64 written = 0; written < bytes.size();) {
            const qint64 step = audio.write(bytes.constData() + written, bytes.size() - written);
            if (step <= 0)
                return audio.errorString();
            written += step;
        }
        return std::nullopt;
    };
    std::optional<QString> failure = put(*header);
    if (!failure)
        failure = copyBytes(journal, 2 * sampleCount, put);
    if (failure) {
        audio.cancelWriting();
        return {Recovery::Outcome::failed, 0, *failure};
    }
    if (!audio.commit())
        return {Recovery::Outcome::failed, 0, audio.errorString()};
    return {Recovery::Outcome::recovered, sampleCount, {}};
}

} // namespace talvenor
