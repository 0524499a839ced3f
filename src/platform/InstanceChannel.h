#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

class QLocalServer;

namespace talvenor {

// The running instance's mailbox: a local socket "<directory>/<identifier>.socket" on which a
// second launch hands over its request ("activate" and the files it was asked to open).
// Requests are lines of UTF-8; only the same user can reach the socket (the runtime folder is
// private and the socket is created owner-only).
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    InstanceChannel(QString directory, QString identifier, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening; call only while holding the instance lock, which makes a leftover
    // socket file from a crashed instance safe to remove.
    bool listen();

    // Sends `request` to the running instance and waits up to `timeout` for it to be taken. An
    // instance that is still starting holds its lock but does not listen yet: until it does,
    // the connection is tried again. Blocks the calling thread.
    static bool send(const QString &directory, const QString &identifier, const QStringList &request,
                     std::chrono::milliseconds timeout = std::chrono::seconds(1));

Q_SIGNALS:
    void requestReceived(const QStringList &request);

private:
    static QString socketPath(const QString &directory, const QString &identifier);

    QString m_directory;
    QString m_identifier;
    QLocalServer *m_server = nullptr;
};

} // namespace talvenor
