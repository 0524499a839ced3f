#include "platform/SystemSettingsLinks.h"

#include "platform/ShellLogging.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace talvenor {

namespace {

struct SettingsProgram {
    const char *executable;
    // The argument that opens the page, per pane; nullptr where the program has no such page, an
    // empty text where its start page is as near as it goes.
    const char *microphone;
    const char *accessibility;
    const char *keyboard;
};

// In the order they are tried. A settings manager without a sound page is no way to a
// microphone: it is never offered for one.
constexpr std::array kPrograms{
    SettingsProgram{"gnome-control-center", "sound", "universal-access", "keyboard"},
    SettingsProgram{"systemsettings", "kcm_pulseaudio", "kcm_access", "kcm_keyboard"},
    SettingsProgram{"cinnamon-settings", "sound", "universal-access", "keyboard"},
    SettingsProgram{"mate-volume-control", "--page=input", nullptr, nullptr},
    SettingsProgram{"pavucontrol", "--tab=4", nullptr, nullptr},
    SettingsProgram{"pavucontrol-qt", "--tab=4", nullptr, nullptr},
    SettingsProgram{"xfce4-settings-manager", nullptr, "", ""},
    SettingsProgram{"mate-control-center", nullptr, "", ""},
    SettingsProgram{"lxqt-config", nullptr, "", ""},
};

const char *pageOf(const SettingsProgram &program, SystemSettingsLinks::Pane pane)
{
    switch (pane) {
    case SystemSettingsLinks::Pane::Microphone:
        return program.microphone;
    case SystemSettingsLinks::Pane::Accessibility:
        return program.accessibility;
    case SystemSettingsLinks::Pane::Keyboard:
        break;
    }
    return program.keyboard;
}

struct FoundProgram {
    QString path;
    QStringList arguments;
};

QList<FoundProgram> installedProgramsFor(SystemSettingsLinks::Pane pane)
{
    QList<FoundProgram> found;
    for (const SettingsProgram &program : kPrograms) {
        const char *page = pageOf(program, pane);
        if (!page)
            continue;
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program.executable));
        if (path.isEmpty())
            continue;
        found.append({path, *page ? QStringList{QString::fromLatin1(page)} : QStringList{}});
    }
    return found;
}

class XdgSystemSettingsLinks final : public SystemSettingsLinks {
public:
    using SystemSettingsLinks::SystemSettingsLinks;

    bool canOpen(Pane pane) const override { return !installedProgramsFor(pane).isEmpty(); }

    bool open(Pane pane) override
    {
        for (const FoundProgram &program : installedProgramsFor(pane)) {
            if (QProcess::startDetached(program.path, program.arguments))
                return true;
            qCWarning(lcShell).noquote() << "[Permissions] cannot start" << program.path;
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
