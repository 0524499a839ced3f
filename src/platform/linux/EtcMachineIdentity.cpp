/*
 * Answers the platform serial number query from the text file at the path given to the factory,
 * reading it afresh on each call.
 */
#include "platform/MachineIdentity.h"

#include <QFile>

namespace talvenor {

namespace {

class EtcMachineIdentity final : public MachineIdentity {
public:
    explicit EtcMachineIdentity(QString path)
        : m_path(std::move(path))
    {
    }

    std::optional<QString> platformSerialNumber() const override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // machine-id(5): one line of 32 lower-case hexadecimal digits; anything else is unusable.
        const QString id = QString::fromLatin1(file.read(256)).trimmed();
        // The read limit exceeds 64, so an overlong id is refused here, not cut to fit.
        if (id.isEmpty() || id.size() > 64)
            return std::nullopt;
        // Byte 0xE9 decodes to é, which counts as a letter, hence the separate ASCII bound.
        for (QChar c : id) {
            if (!c.isLetterOrNumber() || c.unicode() > 0x7f)
                return std::nullopt;
        }
        return id;
    }

private:
    QString m_path;
};

} // namespace

std::unique_ptr<MachineIdentity> MachineIdentity::create(const QString &machineIdPath)
{
    return std::make_unique<EtcMachineIdentity>(machineIdPath);
}

} // namespace talvenor
