#pragma once

#include <QString>

namespace talvenor {

// The configuration or the model of segmentation cannot be used; the detector's own checks fail
// with it. `detail` is the fixed text of the case.
struct AccelerationConfigurationError {
    QString detail;

    QString description() const { return QStringLiteral("无效的并发加速配置：") + detail; }

    friend bool operator==(const AccelerationConfigurationError &, const AccelerationConfigurationError &) = default;
};

} // namespace talvenor
