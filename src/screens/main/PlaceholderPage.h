#pragma once

#include "ui/SettingsPageScaffold.h"

namespace talvenor {

// The page of a tab whose screen is not part of this build yet: its title and a plain line
// saying so, on the shared page frame.
class PlaceholderPage : public SettingsPageScaffold {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};

} // namespace talvenor
