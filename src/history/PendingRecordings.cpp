#include "history/PendingRecordings.h"

#include "history/HistoryLogging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace talvenor {

namespace {

// A kept row is a few kilobytes at most; anything larger is not ours.
constexpr qint64 kMaximumFileBytes = 1024 * 1024;

void putText(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(name), *value);
}

std::optional<QString> textOf(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QByteArray encoded(const Recording &row)
{
    QJsonObject object{
        {QStringLiteral("id"), row.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("createdAtMs"), row.createdAt.toMSecsSinceEpoch()},
        {QStringLiteral("durationSeconds"), row.durationSeconds},
        {QStringLiteral("contextLevelUsed"), row.contextLevelUsed},
    };
    putText(object, "title", row.title);
    putText(object, "sourceApp", row.sourceApp);
    putText(object, "originalText", row.originalText);
    putText(object, "enhancedText", row.enhancedText);
    putText(object, "audioFilePath", row.audioFilePath);
    putText(object, "sttModelName", row.sttModelName);
    putText(object, "llmModelName", row.llmModelName);
    putText(object, "systemPromptUsed", row.systemPromptUsed);
    putText(object, "processingMode", row.processingMode);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Recording> decoded(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    Recording row;
    row.id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    const QJsonValue createdAt = object.value(QLatin1String("createdAtMs"));
    if (row.id.isNull() || !createdAt.isDouble())
        return std::nullopt;
    row.createdAt = QDateTime::fromMSecsSinceEpoch(qint64(createdAt.toDouble()), Qt::UTC);
    row.durationSeconds = object.value(QLatin1String("durationSeconds")).toDouble();
    row.contextLevelUsed = object.value(QLatin1String("contextLevelUsed")).toInt();
    row.title = textOf(object, "title");
    row.sourceApp = textOf(object, "sourceApp");
    row.originalText = textOf(object, "originalText");
    row.enhancedText = textOf(object, "enhancedText");
    row.audioFilePath = textOf(object, "audioFilePath");
    row.sttModelName = textOf(object, "sttModelName");
    row.llmModelName = textOf(object, "llmModelName");
    row.systemPromptUsed = textOf(object, "systemPromptUsed");
    row.processingMode = textOf(object, "processingMode");
    return row;
}

} // namespace

PendingRecordings::PendingRecordings(QString folder)
    : m_folder(std::move(folder))
{
}

QString PendingRecordings::fileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pending.json");
}

void PendingRecordings::loadFromDisk()
{
    if (m_isLoaded)
        return;
    m_isLoaded = true;
    const QDir folder(m_folder);
    const QStringList names = folder.entryList({QStringLiteral("*.pending.json")}, QDir::Files);
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        // Only regular files of a plausible size are read; anything else is left alone.
        if (!QFileInfo(file).isFile() || QFileInfo(file).isSymLink() || file.size() > kMaximumFileBytes
            || !file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<Recording> row = decoded(file.read(kMaximumFileBytes));
        if (!row || fileName(row->id).compare(name, Qt::CaseInsensitive) != 0) {
            qCWarning(lcHistory).noquote() << "[HistoryStore] Ignored unreadable pending recording:" << name;
            continue;
        }
        if (std::none_of(m_rows.begin(), m_rows.end(), [&](const Recording &kept) { return kept.id == row->id; }))
            m_rows.append(*row);
    }
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const Recording &a, const Recording &b) { return a.createdAt < b.createdAt; });
}

bool PendingRecordings::keep(const Recording &row)
{
    loadFromDisk();
    m_rows.insert(std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                   [](const Recording &a, const Recording &b) { return a.createdAt < b.createdAt; }),
                  row);
    QSaveFile file(QDir(m_folder).filePath(fileName(row.id)));
    if (!QDir().mkpath(m_folder) || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(encoded(row));
    return file.commit();
}

QList<Recording> PendingRecordings::store(RecordingRepository &repository)
{
    loadFromDisk();
    QList<Recording> stored;
    while (!m_rows.isEmpty()) {
        const Recording &row = m_rows.first();
        if (std::optional<StoreError> error = repository.insert(row)) {
            // Stored before, but its file outlived the run that stored it.
            const auto stored = repository.exists(row.id);
            if (!std::holds_alternative<bool>(stored) || !std::get<bool>(stored))
                break;
        }
        QFile::remove(QDir(m_folder).filePath(fileName(row.id)));
        stored.append(m_rows.takeFirst());
    }
    return stored;
}

qsizetype PendingRecordings::count()
{
    loadFromDisk();
    return m_rows.size();
}

QList<RecordingAudioReference> PendingRecordings::audioReferences()
{
    loadFromDisk();
    QList<RecordingAudioReference> references;
    for (const Recording &row : m_rows)
        references.append({row.id, row.audioFilePath});
    return references;
}

} // namespace talvenor
