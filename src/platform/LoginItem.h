#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace talvenor {

// Starting the program when the user logs in. The system's registration is the only source
// of truth: nothing about it is kept in the preferences.
class LoginItem : public QObject {
    Q_OBJECT
public:
    enum class Status { NotRegistered, Enabled };

    struct Result {
        bool isSuccess = true;
        QString errorMessage; // the system's description of the failure
    };

    using QObject::QObject;

    virtual Status status() const = 0;
    virtual Result registerItem() = 0;
    virtual Result unregisterItem() = 0;

    // Linux: an XDG autostart entry "<identifier>.desktop" in `autostartDirectory`
    // ($XDG_CONFIG_HOME/autostart when empty) that starts `executablePath`.
    static std::unique_ptr<LoginItem> createXdgAutostart(const QString &identifier, const QString &executablePath,
                                                        const QString &autostartDirectory = {},
                                                        QObject *parent = nullptr);
};

} // namespace talvenor
