#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

struct _AtspiAccessible;

namespace talvenor::testing {

// One object a process shows on the accessibility bus, as assistive technology reads it.
struct ShownAccessible {
    QString name;
    QString role;
    QString content; // the text it holds, for objects with text
    QString description;
    QRect frame;     // in root coordinates
    int depth = 0;   // 0 for the application, 1 for a window
    bool isEnabled = false;
    bool isFocused = false;
    std::optional<double> value; // the current value, for objects with one (bars, sliders)
};

enum class ShownFilter {
    ShowingOnly, // leaves out what is not on screen, with everything below it
    Everything,  // every object, shown or not
};

// Everything the process puts on the accessibility bus, windows first, read afresh (the bus's
// cache of the application is cleared first); empty when there is no bus.
QList<ShownAccessible> shownAccessibles(qint64 processId, ShownFilter filter = ShownFilter::ShowingOnly);

// How much of each object everythingShown lists.
enum class ShownDetail {
    RoleAndName,        // "role:name"
    RoleNameAndContent, // "role:name=content"
};

// Every object the process shows, joined by " | ", for a failed assertion's message.
QString everythingShown(qint64 processId, ShownDetail detail = ShownDetail::RoleAndName,
                        ShownFilter filter = ShownFilter::ShowingOnly);

// Hands each of the process's application objects on the accessibility bus to `visit`, its
// cache cleared first so nothing stale answers, until `visit` says it is done; whether it did.
bool anyApplicationOf(qint64 processId, const std::function<bool(_AtspiAccessible *application)> &visit);

} // namespace talvenor::testing
