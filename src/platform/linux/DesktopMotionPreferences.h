#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace talvenor::DesktopMotionPreferences {

// The desktop's "enable animations" switch, negated: first the settings portal on the session
// bus (which GNOME, KDE and others serve), then GTK's own settings file; false when neither
// says anything.
bool readReduceMotion();

// The portal's "org.gnome.desktop.interface" "enable-animations" value, if the portal answers
// within `timeout`.
std::optional<bool> readPortalAnimationsEnabled(std::chrono::milliseconds timeout);

// "gtk-enable-animations" of the [Settings] group of a GTK settings.ini text, if present.
std::optional<bool> parseGtkAnimationsEnabled(const QString &settingsIni);

// The first GTK settings file under the user's configuration folder that holds the switch.
std::optional<bool> readGtkAnimationsEnabled();

} // namespace talvenor::DesktopMotionPreferences
