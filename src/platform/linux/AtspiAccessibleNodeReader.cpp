#include "platform/linux/AtspiAccessibleNodeReader.h"

#include "platform/linux/AtspiAccessibleElement.h"
#include "platform/linux/AtspiErrorCode.h"

#include <atspi/atspi.h>

#include <QElapsedTimer>

#include <memory>

namespace talvenor {

namespace {

// A wide list (a long chat history) is cut here; the reader's own element limit is lower.
constexpr int kMaxChildrenRead = 1000;
// An element still being read after this long is given up. Its program answers each read at
// once, but on a busy machine every answer waits its turn for a core, in the program and in the
// bus between: the few reads of one chat message then take 40 to 70 ms. Half a walk's time, so
// that with one call of up to the time-out after it, one element holds the main thread for about
// 300 ms at most, and only on such a machine or for a pane of hundreds of children.
constexpr qint64 kElementBudgetMs = 250;

struct NodeGObjectDeleter {
    void operator()(void *object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Collects the first failure of a run of calls on one element; after a time-out the element
// is given up rather than asked again.
struct NodeCallErrors {
    QElapsedTimer elapsed;
    bool failed = false;
    bool timedOut = false;

    NodeCallErrors() { elapsed.start(); }

    bool take(GError *&error)
    {
        if (elapsed.elapsed() >= kElementBudgetMs)
            timedOut = true;
        if (!error)
            return !timedOut;
        failed = true;
        timedOut = timedOut || atspiErrorCode(error->message) == accessibleError::kCannotComplete;
        g_clear_error(&error);
        return false;
    }
};

AccessibleNodeRole nodeRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PASSWORD_TEXT: return AccessibleNodeRole::secureText;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_CAPTION: return AccessibleNodeRole::staticText;
    case ATSPI_ROLE_HEADING: return AccessibleNodeRole::heading;
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_PROGRESS_BAR: return AccessibleNodeRole::status;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_TOOL_BAR: return AccessibleNodeRole::control;
    default: return AccessibleNodeRole::other;
    }
}

std::optional<QString> presentText(gchar *text)
{
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    g_free(text);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

AtspiAccessibleNodeReader::AtspiAccessibleNodeReader(AccessibilityService &service, std::chrono::milliseconds callTimeout)
    : m_service(service)
    , m_callTimeout(callTimeout)
{
}

std::optional<qint64> AtspiAccessibleNodeReader::processIdentifier(const AccessibleElementPtr &element)
{
    if (!element)
        return std::nullopt;
    ScopedMessagingTimeout timeout(m_service, m_callTimeout, StartupGrace::withheld);
    const AccessibleRead<qint64> pid = element->processId();
    return pid.value;
}

std::optional<AccessibleNodeSnapshot> AtspiAccessibleNodeReader::snapshot(const AccessibleElementPtr &element)
{
    const auto *atspiElement = dynamic_cast<const AtspiAccessibleElement *>(element.get());
    if (!atspiElement)
        return std::nullopt;
    AtspiAccessible *accessible = atspiElement->handle();
    ScopedMessagingTimeout timeout(m_service, m_callTimeout, StartupGrace::withheld);

    NodeCallErrors errors;
    GError *error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (!errors.take(error) || pid == 0)
        return std::nullopt;

    AccessibleNodeSnapshot node;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (!errors.take(error))
        return std::nullopt;
    node.role = nodeRole(role);
    // The walk never descends into these, so nothing more of them is read.
    if (node.role == AccessibleNodeRole::secureText || node.role == AccessibleNodeRole::control)
        return node;

    node.title = presentText(atspi_accessible_get_name(accessible, &error));
    if (!errors.take(error) && errors.timedOut)
        return std::nullopt;
    node.description = presentText(atspi_accessible_get_description(accessible, &error));
    if (!errors.take(error) && errors.timedOut)
        return std::nullopt;

    if (std::unique_ptr<AtspiText, NodeGObjectDeleter> text{atspi_accessible_get_text_iface(accessible)}) {
        const gint count = atspi_text_get_character_count(text.get(), &error);
        if (errors.take(error) && count > 0)
            node.value = presentText(atspi_text_get_text(text.get(), 0, count, &error));
        if (!errors.take(error) && errors.timedOut)
            return std::nullopt;
    }

    if (std::unique_ptr<AtspiComponent, NodeGObjectDeleter> component{atspi_accessible_get_component_iface(accessible)}) {
        AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
        if (errors.take(error) && rect)
            node.frame = QRectF(rect->x, rect->y, rect->width, rect->height);
        g_free(rect);
        if (errors.timedOut)
            return std::nullopt;
    }

    const gint childCount = atspi_accessible_get_child_count(accessible, &error);
    if (!errors.take(error))
        return errors.timedOut ? std::nullopt : std::optional(node);
    for (gint index = 0; index < std::min(childCount, kMaxChildrenRead); ++index) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(accessible, index, &error);
        if (!errors.take(error)) {
            if (errors.timedOut)
                return std::nullopt;
            continue;
        }
        if (child)
            node.children.append(AtspiAccessibleElement::adopt(child));
    }
    return node;
}

std::unique_ptr<AccessibleNodeReader> accessibilityBackends::createNodeReader(AccessibilityService &service,
                                                                          std::chrono::milliseconds callTimeout)
{
    return std::make_unique<AtspiAccessibleNodeReader>(service, callTimeout);
}

} // namespace talvenor
