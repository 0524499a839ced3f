#include "history/PersistenceController.h"

#include "history/HistoryLogging.h"
#include "history/StoreSchema.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"

#include <QDir>

namespace talvenor {

PersistenceController::PersistenceController(const QString &applicationFolder, PersistenceContainer::Access access)
    : m_applicationFolder(applicationFolder)
    , m_container({applicationFolder, QString::fromLatin1(kStoreFileName), storeSchema::migrations(), access})
{
    if (const auto &aside = m_container.setAside()) {
        qCInfo(lcHistory).noquote() << QStringLiteral("[PersistenceController] Failed to load store: %1; kept as %2")
                                           .arg(aside->reason.message, aside->path);
    } else if (const auto &error = m_container.loadError()) {
        qCInfo(lcHistory).noquote() << QStringLiteral("[PersistenceController] Failed to load store: ") + error->message;
    }
}

QString PersistenceController::applicationFolder(const AppPaths &paths)
{
    return QDir(paths.applicationSupportDirectory()).filePath(QLatin1String(BundleInfo::kReleaseBundleIdentifier));
}

QString PersistenceController::recordingsFolder() const
{
    return QDir(m_applicationFolder).filePath(QLatin1String(kRecordingsFolderName));
}

} // namespace talvenor
