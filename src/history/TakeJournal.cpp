#include "history/TakeJournal.h"

#include "history/HistoryAudioFile.h"
#include "history/HistoryLogging.h"
#include "history/PendingRecordings.h"
#include "platform/PrivateDirectory.h"

#include <QDir>
#include <QtEndian>

namespace talvenor {

TakeJournal::TakeJournal(QString folder, QUuid id, QDateTime createdAt, std::optional<QString> sourceApp)
    : m_folder(std::move(folder))
    , m_id(id)
    , m_createdAt(std::move(createdAt))
    , m_sourceApp(std::move(sourceApp))
    , m_file(QDir(m_folder).filePath(fileName(m_id)))
{
}

QString TakeJournal::fileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".journal");
}

void TakeJournal::begin()
{
    createPrivateDirectory(m_folder); // a failure shows in the writes
    Recording row; // without texts: a take whose processing has not finished
    row.id = m_id;
    row.createdAt = m_createdAt;
    row.sourceApp = m_sourceApp;
    if (std::optional<QString> failure = PendingRecordings::writeEntry(m_folder, row)) {
        fail(*failure);
        return;
    }
    // Unbuffered: a block reaches the system as it is appended, not when a buffer fills.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(m_file.errorString());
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
    for (qsizetype written = 0; written < m_stored.size();) {
        const qint64 count = m_file.write(m_stored.constData() + written, m_stored.size() - written);
        if (count <= 0) {
            fail(m_file.errorString());
            return;
        }
        written += count;
    }
}

void TakeJournal::end()
{
    m_file.close();
}

void TakeJournal::fail(const QString &reason)
{
    qCWarning(lcHistory).noquote() << "[HistoryStore] Stopped keeping the recording while it is captured:" << reason;
    m_file.close();
    m_file.remove();
}

} // namespace talvenor
