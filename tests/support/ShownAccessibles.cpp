/*
 * Reads what a process shows by walking its tree on the accessibility bus. The process's
 * application objects are found among the desktop's children by process id, and each is walked
 * depth first into one flat list, where an object's depth tells its place. The text summary is
 * built from that same list. Names, interfaces and child objects come from the bus as owned
 * values, so each is released here once it has been read.
 */
#include "support/ShownAccessibles.h"

#include <atspi/atspi.h>

#include <QStringList>

#include <memory>

namespace talvenor::testing {
namespace {

// Deeper than any window of the program nests its widgets; a guard against cycles on the bus.
constexpr int kDeepestShownObject = 30;

using OwnedAccessible = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

QString takeBusText(gchar *text)
{
    // A failed read gives null, which becomes a null QString and which g_free accepts, so callers
    // need not check.
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

void collectShownAccessibles(AtspiAccessible *node, int depth, ShownFilter filter, QList<ShownAccessible> &shown)
{
    if (depth > kDeepestShownObject)
        return;
    // Without a state set an object below the application counts as not showing; under the
    // Everything filter it is still listed, as neither enabled nor focused.
    const std::unique_ptr<AtspiStateSet, decltype(&g_object_unref)> states(atspi_accessible_get_state_set(node),
                                                                             g_object_unref);
    // The application itself is never SHOWING; its windows are.
    if (filter == ShownFilter::ShowingOnly && depth > 0
        && (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)))
        return;
    ShownAccessible item{.name = takeBusText(atspi_accessible_get_name(node, nullptr)),
                         .role = takeBusText(atspi_accessible_get_role_name(node, nullptr)),
                         .content = {},
                         .description = takeBusText(atspi_accessible_get_description(node, nullptr)),
                         .frame = {},
                         .depth = depth,
                         .isEnabled = states && atspi_state_set_contains(states.get(), ATSPI_STATE_SENSITIVE),
                         .isFocused = states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED),
                         .value = std::nullopt};
    // The interface getters give null for an object that lacks the interface, which leaves
    // content, value or frame at its default. A value of 0 therefore differs from no value at all.
    if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
        item.content = takeBusText(atspi_text_get_text(text, 0, -1, nullptr));
        g_object_unref(text);
    }
    if (AtspiValue *value = atspi_accessible_get_value_iface(node)) {
        item.value = atspi_value_get_current_value(value, nullptr);
        g_object_unref(value);
    }
    if (AtspiComponent *component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect *rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            item.frame = QRect(rect->x, rect->y, rect->width, rect->height);
            g_free(rect);
        }
        g_object_unref(component);
    }
    // Appended before its children, so a parent comes ahead of everything below it: application 0,
    // window 1, its button 2, then the next window 1.
    shown.append(item);
    // A failed count is -1, which simply skips the loop.
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        const OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (child)
            collectShownAccessibles(child.get(), depth + 1, filter, shown);
    }
}

} // namespace

bool anyApplicationOf(qint64 processId, const std::function<bool(AtspiAccessible *application)> &visit)
{
    // Initialised once per test process, on first use. atspi_init gives 0 on success and 1 when it
    // was initialised already, so both count as connected.
    static const bool isConnected = atspi_init() >= 0;
    if (!isConnected)
        return false;
    const OwnedAccessible desktop(atspi_get_desktop(0), g_object_unref);
    const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        const OwnedAccessible application(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr), g_object_unref);
        // An application can leave the bus between the count and this call, so a null child is
        // passed over.
        if (!application || atspi_accessible_get_process_id(application.get(), nullptr) != guint(processId))
            continue;
        atspi_accessible_clear_cache(application.get());
        if (visit(application.get()))
            return true;
    }
    return false;
}

QList<ShownAccessible> shownAccessibles(qint64 processId, ShownFilter filter)
{
    QList<ShownAccessible> shown;
    anyApplicationOf(processId, [&](AtspiAccessible *application) {
        collectShownAccessibles(application, 0, filter, shown);
        // Never says it is done, so a process with several application objects has them all
        // collected.
        return false;
    });
    return shown;
}

QString everythingShown(qint64 processId, ShownDetail detail, ShownFilter filter)
{
    QStringList seen;
    for (const ShownAccessible &object : shownAccessibles(processId, filter)) {
        QString line = object.role + QStringLiteral(":") + object.name;
        if (detail == ShownDetail::RoleNameAndContent)
            line += QStringLiteral("=") + object.content;
        seen << line;
    }
    return seen.join(QStringLiteral(" | "));
}

} // namespace talvenor::testing
