/*
 * Opens the application folder's store through a PersistenceContainer and turns its load failures
 * and set-aside files into log lines. Opening results are read back in the constructor body, while
 * damage found later arrives through a callback; both use the same two log helpers. The path
 * methods only join names and create nothing on disk.
 */
#include "history/PersistenceController.h"

#include "history/HistoryLogging.h"
#include "history/StoreSchema.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"

#include <QDir>

namespace talvenor {

namespace {

void logLoadFailure(const QString &reason)
{
    qCInfo(lcHistory).noquote() << QStringLiteral("[PersistenceController] Failed to load store: ") + reason;
}

void logSetAside(const PersistenceContainer::SetAside &aside)
{
    // The two-argument arg() substitutes in one pass, so a "%2" inside the reason text stays
    // literal.
    logLoadFailure(QStringLiteral("%1; kept as %2").arg(aside.reason.message, aside.path));
}

} // namespace

PersistenceController::PersistenceController(const QString &applicationFolder, PersistenceContainer::Access access)
    : m_applicationFolder(applicationFolder)
    , m_container({.directory = applicationFolder,
                   .fileName = QString::fromLatin1(kStoreFileName),
                   .migrations = storeSchema::migrations(),
                   .access = access,
                   // Damage found by a later operation is reported as damage found at opening.
                   .damageSetAside =
                       [](const PersistenceContainer::SetAside &aside, const std::optional<StoreError> &reopenError) {
                           logSetAside(aside);
                           if (reopenError)
                               logLoadFailure(reopenError->message);
                       }})
{
    // At most one line is logged here, since the set-aside line already carries its reason.
    if (const auto &aside = m_container.setAside())
        logSetAside(*aside);
    else if (const auto error = m_container.loadError())
        logLoadFailure(error->message);
}

QString PersistenceController::applicationFolder(const AppPaths &paths)
{
    return QDir(paths.applicationSupportDirectory()).filePath(QLatin1String(BundleInfo::kReleaseBundleIdentifier));
}

bool PersistenceController::hasSetAsideStore() const
{
    const QString pattern = QLatin1String(kStoreFileName) + QStringLiteral(".corrupt*");
    // The folder is read afresh on each call, so "Talvenor.sqlite.corrupt-1" from an earlier run
    // counts; a folder that does not exist gives false.
    return !QDir(m_applicationFolder).entryList({pattern}, QDir::Files | QDir::Hidden).isEmpty();
}

QString PersistenceController::recordingsFolder() const
{
    return QDir(m_applicationFolder).filePath(QLatin1String(kRecordingsFolderName));
}

} // namespace talvenor
