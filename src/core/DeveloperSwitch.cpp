/*
 * Checks the machine's identifier against a set of allowed ones. Both sides are upper-cased, so
 * letter case does not matter.
 */
#include "core/DeveloperSwitch.h"

#include "platform/MachineIdentity.h"

#ifndef TALVENOR_DEVELOPER_MACHINE_IDS
#define TALVENOR_DEVELOPER_MACHINE_IDS ""
#endif

namespace talvenor {

DeveloperSwitch::DeveloperSwitch(const MachineIdentity &identity, QStringList allowList)
    : m_identity(identity)
{
    // Entries are trimmed, but the machine's own identifier is only upper-cased.
    for (const QString &entry : allowList)
        m_allowList.insert(entry.trimmed().toUpper());
    // Blank entries trim down to empty text; removing it keeps an empty identifier from matching.
    m_allowList.remove(QString());
}

bool DeveloperSwitch::isWhitelistedDeveloper() const
{
    const std::optional<QString> serial = m_identity.platformSerialNumber();
    // A machine without an identifier is never on the list.
    return serial && m_allowList.contains(serial->toUpper());
}

QStringList DeveloperSwitch::builtInAllowList()
{
    static const QStringList list = [] {
        QStringList entries;
        for (const QString &entry : QStringLiteral(TALVENOR_DEVELOPER_MACHINE_IDS).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            entries.append(entry.trimmed().toUpper());
        return entries;
    }();
    return list;
}

} // namespace talvenor
