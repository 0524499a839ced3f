#pragma once

#include "platform/CredentialStore.h"

#include <QDBusMessage>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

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

// What an error reply means for the caller.
CredentialError errorFromReply(const QDBusMessage &reply);

} // namespace talvenor::secretService
