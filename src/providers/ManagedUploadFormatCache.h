#pragma once

#include <QMutex>
#include <QString>

#include <optional>

namespace talvenor {

// The preferred upload format of the last published entitlement, readable from any thread
// (the encoders choose their format off the main thread). Only the entitlement store writes
// it. The lock is held for the copy only.
class ManagedUploadFormatCache {
public:
    std::optional<QString> preferredAudioFormat() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_preferredAudioFormat;
    }

    void setPreferredAudioFormat(std::optional<QString> format)
    {
        const QMutexLocker locker(&m_mutex);
        m_preferredAudioFormat = std::move(format);
    }

private:
    mutable QMutex m_mutex;
    std::optional<QString> m_preferredAudioFormat;
};

} // namespace talvenor
