#include "platform/SystemSettingsLinks.h"

#include "platform/ShellLogging.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace talvenor {

namespace {

struct SettingsProgram {
    const char *executable;
    const char *microphone;
    const char *accessibility;
    const char *keyboard;
};

// Pages per program; an empty page opens the program's start page.
constexpr std::array kPrograms{
    SettingsProgram{"gnome-control-center", "sound", "universal-access", "keyboard"},
    SettingsProgram{"systemsettings", "kcm_pulseaudio", "kcm_access", "kcm_keyboard"},
    SettingsProgram{"cinnamon-settings", "sound", "universal-access", "keyboard"},
    SettingsProgram{"xfce4-settings-manager", "", "", ""},
    SettingsProgram{"mate-control-center", "", "", ""},
    SettingsProgram{"lxqt-config", "", "", ""},
};

class XdgSystemSettingsLinks final : public SystemSettingsLinks {
public:
    using SystemSettingsLinks::SystemSettingsLinks;

    bool open(Pane pane) override
    {
        for (const SettingsProgram &program : kPrograms) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program.executable));
            if (path.isEmpty())
                continue;
            const char *page = pane == Pane::Microphone ? program.microphone
                : pane == Pane::Accessibility            ? program.accessibility
                                                         : program.keyboard;
            QStringList arguments;
            if (*page)
                arguments << QString::fromLatin1(page);
            if (QProcess::startDetached(path, arguments))
                return true;
            qCWarning(lcShell).noquote() << "[Permissions] cannot start" << path;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<SystemSettingsLinks> SystemSettingsLinks::createDesktop(QObject *parent)
{
    return std::make_unique<XdgSystemSettingsLinks>(parent);
}

} // namespace talvenor
