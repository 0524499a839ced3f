#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace talvenor {

class MachineIdentity;

// Whether this machine is one of the developers' own, by its identifier (upper-cased) against
// the allow-list fixed at build time (the TALVENOR_DEVELOPER_MACHINE_IDS setting).
class DeveloperSwitch {
public:
    explicit DeveloperSwitch(const MachineIdentity &identity, QStringList allowList = builtInAllowList());

    bool isWhitelistedDeveloper() const;

    // The build's allow-list, upper-cased; built once per process.
    static QStringList builtInAllowList();

private:
    const MachineIdentity &m_identity;
    QSet<QString> m_allowList;
};

} // namespace talvenor
