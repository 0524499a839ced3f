#pragma once

#include <QByteArray>
#include <QIODevice>

namespace talvenor {

// The body of a request that must reach the server at most once. It reads forward only and
// refuses to rewind, so where Qt would send a request again by itself (its kept-alive connection
// closed before any answer) the request fails with ContentReSendError instead.
class OneShotUploadDevice : public QIODevice {
    Q_OBJECT
public:
    explicit OneShotUploadDevice(QByteArray body, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_body;
    qsizetype m_offset = 0;
};

} // namespace talvenor
