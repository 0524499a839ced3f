#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace talvenor {

// Hears the theme editor's "a theme was added to the library" signal on the session bus:
// interface <bundle id>, member "themeGalleryDidChange", one argument, the user info (a{sv}, or
// a{ss} as dbus-send sends it) with the optional string "themeID". Signals from another user's process are ignored, and the
// id is only ever used to look a theme up. Main thread only.
//
// The sender is looked up after its signal arrived, so it may have left by then (a one-shot
// "dbus-send" always has). The session bus admits only connections it authenticated for this
// session, so a sender that has left is taken as the session's own; one that is still there
// must belong to this user.
class ThemeGalleryChangeListener : public QObject {
    Q_OBJECT
public:
    static constexpr auto kObjectPath = "/com/mossgrin/Talvenor";
    static constexpr auto kMember = "themeGalleryDidChange";

    using Handler = std::function<void(const std::optional<QString> &themeID)>;

    ThemeGalleryChangeListener(QString bundleIdentifier, Handler handler, QObject *parent = nullptr);
    ~ThemeGalleryChangeListener() override;

    // False when the session bus cannot be reached.
    bool isListening() const { return m_isListening; }

    // The theme id in the user info, when it is a non-empty string.
    static std::optional<QString> themeGalleryChangeThemeID(const QVariantMap &userInfo);

    // Why a signal is refused, from the lookup of its sender's user id: empty when it is accepted.
    // `errorName` is the D-Bus error of a failed lookup (empty when it succeeded).
    static QString refusal(const QString &errorName, std::optional<uint> senderUid, uint ownUid);

private Q_SLOTS:
    void handleMessage(const QDBusMessage &message);

private:
    void handleInOrder(const QDBusMessage &message);

    QString m_bundleIdentifier;
    QList<QDBusMessage> m_pending;
    bool m_isHandling = false;
    Handler m_handler;
    bool m_isListening = false;
};

} // namespace talvenor
