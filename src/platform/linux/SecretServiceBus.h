#pragma once

#include "platform/CredentialStore.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace talvenor::secretService {

// Names on the session bus (org.freedesktop.secrets).
inline const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
inline const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
inline const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
inline const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
inline const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
inline const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

using Attributes = QMap<QString, QString>;

QDBusMessage methodCall(const QString &path, const QString &interface, const QString &method);

// Sends `message` on the session bus and waits at most `timeout` for the answer, without
// blocking the thread.
QCoro::Task<QDBusMessage> call(QDBusMessage message, std::chrono::milliseconds timeout);

// Whether `reply` is an answer carrying `arguments` arguments (not an error or a time-out).
bool isAnswer(const QDBusMessage &reply, int arguments);

// What an error reply means for the caller.
CredentialError errorFromReply(const QDBusMessage &reply);

// The items whose attributes include `attributes`, as the service sorts them; `error` when it
// did not answer as it should.
struct ItemSearch {
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
    std::optional<CredentialError> error;
};
QCoro::Task<ItemSearch> searchItems(Attributes attributes, std::chrono::milliseconds timeout);

} // namespace talvenor::secretService
