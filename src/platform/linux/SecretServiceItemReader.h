#pragma once

#include "platform/CredentialStore.h"

#include <QMap>

#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {

// Reads a secret straight from the Secret Service: the first unlocked item whose attributes
// include the given ones. The secret crosses the bus encrypted unless the service only offers
// the plain transfer; the session is opened at the first read, kept for the next ones and
// closed with the reader. Never prompts: an item found only in a locked collection reads as
// `locked`. Main thread.
class SecretServiceItemReader {
public:
    explicit SecretServiceItemReader(std::chrono::milliseconds callTimeout);
    ~SecretServiceItemReader();
    SecretServiceItemReader(const SecretServiceItemReader &) = delete;
    SecretServiceItemReader &operator=(const SecretServiceItemReader &) = delete;

    QCoro::Task<CredentialReadResult> read(QMap<QString, QString> attributes);

    struct Session;
    struct OpenedSession;

private:
    QCoro::Task<OpenedSession> session();
    void forget(const std::shared_ptr<const Session> &session);

    std::chrono::milliseconds m_callTimeout;
    std::shared_ptr<const Session> m_session;
};

} // namespace talvenor
