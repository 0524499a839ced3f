/*
 * Hands out a stored request body once, front to back, by moving an offset that nothing sets back.
 */
#include "net/OneShotUploadDevice.h"

#include <algorithm>
#include <cstring>

namespace talvenor {

OneShotUploadDevice::OneShotUploadDevice(QByteArray body, QObject *parent)
    : QIODevice(parent)
    , m_body(std::move(body))
{
    open(QIODevice::ReadOnly);
}

qint64 OneShotUploadDevice::bytesAvailable() const
{
    return (m_body.size() - m_offset) + QIODevice::bytesAvailable();
}

qint64 OneShotUploadDevice::readData(char *data, qint64 maxSize)
{
    const qsizetype count = qsizetype(std::min<qint64>(maxSize, m_body.size() - m_offset));
    // Zero means nothing was asked for while bytes remain; -1 marks the end of the body.
    if (count <= 0)
        return m_offset < m_body.size() ? 0 : -1;
    std::memcpy(data, m_body.constData() + m_offset, size_t(count));
    m_offset += count;
    return count;
}

} // namespace talvenor
