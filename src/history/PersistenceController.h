#pragma once

#include "platform/PersistenceContainer.h"

#include <QString>

namespace talvenor {

class AppPaths;

// The program's one persistent store, "Talvenor.sqlite" in the application folder, with the
// history's and the context memory's entities; and the "Recordings" folder beside it.
class PersistenceController {
public:
    static constexpr auto kStoreFileName = "Talvenor.sqlite";
    static constexpr auto kRecordingsFolderName = "Recordings";

    // Opens (creating or migrating) the store in `applicationFolder`. A store that cannot be
    // loaded is reported with one log line; the controller then answers every operation with
    // the failure. A damaged file set aside, at opening or when a later operation finds the
    // damage, is reported with the same line naming where it was kept.
    explicit PersistenceController(const QString &applicationFolder,
                                   PersistenceContainer::Access access = PersistenceContainer::Access::readWrite);

    // The folder of every build: named by the release identifier, not the running build's.
    static QString applicationFolder(const AppPaths &paths);

    PersistenceContainer &container() { return m_container; }
    QString applicationFolder() const { return m_applicationFolder; }
    QString recordingsFolder() const;
    // Whether a damaged store set aside (at this or an earlier start) lies beside the store.
    bool hasSetAsideStore() const;

private:
    QString m_applicationFolder;
    PersistenceContainer m_container;
};

} // namespace talvenor
