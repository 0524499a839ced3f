#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace talvenor {

// The machine's stable identifier, used as its "serial number" by the developer switch.
class MachineIdentity {
public:
    virtual ~MachineIdentity() = default;
    // None when the machine has no readable identifier.
    virtual std::optional<QString> platformSerialNumber() const = 0;

    // Linux: the systemd machine id in `machineIdPath` (normally /etc/machine-id).
    static std::unique_ptr<MachineIdentity> create(const QString &machineIdPath = QStringLiteral("/etc/machine-id"));
};

} // namespace talvenor
