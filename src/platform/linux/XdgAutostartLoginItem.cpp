/*
 * Starts the program at login by keeping a .desktop entry in the user's autostart folder. The file
 * is the only record: registering writes it whole, unregistering deletes it, and the status is
 * read from it anew at each call, so changes made by the desktop's settings are seen. Failures are
 * logged together with the entry's path and returned to the caller as a message.
 */
#include "platform/LoginItem.h"

#include "platform/ShellLogging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace talvenor {

namespace {

// The freedesktop rules for a .desktop file's "Exec" key: reserved characters force double quotes,
// inside which `"`, `` ` ``, `$` and `\` are escaped; a literal `%` is written `%%`.
QString quotedExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString escaped = argument;
    // Done before the quoting test, as a percent sign alone does not force quotes: `50%` becomes
    // `50%%` and is returned bare.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument must be written as `""`, or it would vanish from the command line.
    bool needsQuotes = escaped.isEmpty();
    for (QChar c : escaped)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return escaped;
    QString quoted;
    for (QChar c : escaped) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The desktop-file parser unescapes backslashes once more before splitting the Exec line.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

class XdgAutostartLoginItem final : public LoginItem {
public:
    XdgAutostartLoginItem(const QString &identifier, QString executablePath, const QString &directory, QObject *parent)
        : LoginItem(parent)
        , m_executablePath(std::move(executablePath))
    {
        // An empty directory selects the user's own configuration folder, usually
        // ~/.config/autostart; any other value is used as it is.
        const QString folder = directory.isEmpty()
            ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart"))
            : directory;
        m_entryPath = QDir(folder).filePath(identifier + QStringLiteral(".desktop"));
    }

    Status status() const override
    {
        QFile file(m_entryPath);
        // An entry that cannot be opened, missing or unreadable, counts as not registered.
        if (!file.open(QIODevice::ReadOnly))
            return Status::NotRegistered;
        // An entry the user switched off in the desktop's own settings counts as not registered.
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
                return Status::NotRegistered;
        }
        return Status::Enabled;
    }

    // Replaces an existing entry completely, which also drops a line that had switched it off and
    // brings the executable path up to date.
    Result registerItem() override
    {
        if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
            return failure(QObject::tr("Cannot create the folder %1.").arg(QFileInfo(m_entryPath).absolutePath()));
        // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves
        // the old entry intact. A failed write makes commit() fail too, which is why write() is
        // not checked itself.
        QSaveFile file(m_entryPath);
        if (!file.open(QIODevice::WriteOnly))
            return failure(file.errorString());
        const QString entry = QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Talvenor\n"
                                             "Exec=%1\n"
                                             "Terminal=false\n"
                                             "X-GNOME-Autostart-enabled=true\n")
                                  .arg(quotedExecArgument(m_executablePath));
        file.write(entry.toUtf8());
        if (!file.commit())
            return failure(file.errorString());
        return {};
    }

    Result unregisterItem() override
    {
        QFile file(m_entryPath);
        // Nothing to remove gives the same result as a removal that worked, so the call can be
        // repeated.
        if (!file.exists())
            return {};
        if (!file.remove())
            return failure(file.errorString());
        return {};
    }

private:
    Result failure(const QString &message) const
    {
        qCWarning(lcShell).noquote() << "[LoginItem]" << m_entryPath << message;
        return Result{false, message};
    }

    QString m_executablePath;
    QString m_entryPath;
};

} // namespace

std::unique_ptr<LoginItem> LoginItem::createXdgAutostart(const QString &identifier, const QString &executablePath,
                                                         const QString &autostartDirectory, QObject *parent)
{
    return std::make_unique<XdgAutostartLoginItem>(identifier, executablePath, autostartDirectory, parent);
}

} // namespace talvenor
