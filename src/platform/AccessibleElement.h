#pragma once

#include "platform/TextRange.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talvenor {

// The roles text insertion tells apart. Backends map their toolkit's roles onto these; what
// none of them names is `other`.
enum class AccessibleRole {
    other,
    application,
    window,
    textField,   // single-line entry
    textArea,    // multi-line text
    comboBox,
    searchField,
    webArea,     // a browser document
    scrollArea,
    group,       // panels, fillers, sections
    list,
    table,
    outline,
    staticText,  // labels
    image,
    button,
    link,
    heading,
    cell,
    menuButton,
    menu,
    menuItem,
    terminal,    // a terminal's screen
};

enum class AccessibleSubrole { none, secureTextField, searchField };

// Error codes of element operations. The values are the program's own and appear in its
// diagnostic lines; `noValue` and `attributeUnsupported` mean "absent" and are never reported.
namespace accessibleError {
inline constexpr int kNone = 0;
inline constexpr int kFailure = -25200;
inline constexpr int kInvalidElement = -25202;
inline constexpr int kCannotComplete = -25204; // the application did not answer in time
inline constexpr int kAttributeUnsupported = -25205;
inline constexpr int kNotImplemented = -25208;
inline constexpr int kNoValue = -25212;

inline bool meansAbsent(int code)
{
    return code == kNoValue || code == kAttributeUnsupported;
}
} // namespace accessibleError

// A value read from an element, or the error code of the read.
template<typename T>
struct AccessibleRead {
    std::optional<T> value;
    int error = accessibleError::kNone;

    static AccessibleRead failed(int code) { return {std::nullopt, code}; }
};

class AccessibleElement;
using AccessibleElementPtr = std::shared_ptr<AccessibleElement>;

// One node of another application's accessible tree. Text positions are UTF-16 code units
// at this interface; a backend converts to and from its toolkit's units and never splits a
// surrogate pair. Secure (password) fields never give out their text. Main thread only; each
// call is a synchronous round trip bounded by the service's messaging time-out.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    virtual AccessibleRead<AccessibleRole> role() const = 0;
    virtual AccessibleSubrole subrole() const = 0;
    // Localised description of the role, e.g. "text entry"; empty when missing.
    virtual QString roleDescription() const = 0;
    virtual AccessibleRead<bool> isEnabled() const = 0;
    virtual AccessibleRead<qint64> processId() const = 0;
    // The accessible name, which for a window is its title.
    virtual std::optional<QString> name() const = 0;

    virtual AccessibleRead<AccessibleElementPtr> parent() const = 0;
    // The element's window when the toolkit names it directly; absent otherwise.
    virtual AccessibleRead<AccessibleElementPtr> window() const = 0;
    // The focused descendant, for document areas that hold the real editor.
    virtual AccessibleElementPtr focusedDescendant() const = 0;
    // Whether the element itself has the keyboard focus now; one query, unlike a search of the
    // tree for the focused element.
    virtual AccessibleRead<bool> hasKeyboardFocus() const
    {
        return AccessibleRead<bool>::failed(accessibleError::kNotImplemented);
    }

    // Whether the element exposes a selection range and a character count (a text interface).
    virtual bool hasTextRangeAttributes() const = 0;
    // Whether the value, and the selected text, can be set (an editable text).
    virtual bool isValueSettable() const = 0;
    virtual bool isSelectedTextSettable() const = 0;
    // CSS classes of a web element; absent when the element has none.
    virtual std::optional<QStringList> domClassList() const = 0;

    virtual AccessibleRead<QString> value() const = 0;
    // The value's length in UTF-16 units, where the value can be read.
    virtual AccessibleRead<qint64> valueLength() const
    {
        const AccessibleRead<QString> content = value();
        if (!content.value)
            return AccessibleRead<qint64>::failed(content.error);
        return {content.value->size(), accessibleError::kNone};
    }
    virtual AccessibleRead<TextRange> selectedTextRange() const = 0;
    virtual int setSelectedTextRange(TextRange range) = 0;
    // Replaces the current selection with the text; an error code or kNone.
    virtual int setSelectedText(const QString &text) = 0;
    virtual AccessibleRead<QRectF> frame() const = 0;
    // Gives the element the keyboard focus within its window; an error code or kNone.
    virtual int grabFocus() { return accessibleError::kNotImplemented; }

    // Whether both name the same node of the same application.
    virtual bool isSameElement(const AccessibleElement &other) const = 0;
};

inline bool sameElement(const AccessibleElementPtr &a, const AccessibleElementPtr &b)
{
    return a && b && a->isSameElement(*b);
}

} // namespace talvenor
