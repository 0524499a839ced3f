#pragma once

#include "segmentation/AccelerationConfiguration.h"

#include <QObject>
#include <QString>

#include <optional>

namespace talvenor {

class PreferenceStore;

// The configuration recordings start with. There is no stored acceleration configuration:
// it is always the built-in default, and no error is ever reported. Main thread.
class AccelerationSettings : public QObject {
    Q_OBJECT
public:
    explicit AccelerationSettings(PreferenceStore &standardStore, QObject *parent = nullptr);

    const AccelerationConfiguration &configuration() const { return m_configuration; }
    std::optional<QString> errorMessage() const { return std::nullopt; }
    PreferenceStore &defaults() const { return m_defaults; }

private:
    PreferenceStore &m_defaults;
    AccelerationConfiguration m_configuration;
};

} // namespace talvenor
