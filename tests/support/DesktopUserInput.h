#pragma once

#include <QPoint>
#include <QStringList>

namespace talvenor::testing {

// What a user does on the test desktop, through xdotool; false when xdotool fails.
bool runXdotool(const QStringList &arguments);
bool clickAt(QPoint point, int button = 1);

} // namespace talvenor::testing
