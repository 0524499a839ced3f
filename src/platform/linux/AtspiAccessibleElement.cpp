/*
 * Wraps one libatspi accessible of another application and turns its roles, states, text and
 * errors into the program's own types. Text positions are UTF-16 units for callers;
 * selectedTextRange converts what the toolkit reports and toToolkitOffsets converts back before a
 * write, both relying on countsUtf16Units to tell which unit the toolkit counts in. Methods that
 * write or replace text fetch the needed libatspi interface first and give an error code when it
 * is absent. The object owns one reference to its accessible and remembers two answers, the
 * toolkit's counting unit and the presence of the text interface; methods can be called in any
 * order.
 */
#include "platform/linux/AtspiAccessibleElement.h"

#include "platform/linux/AtspiErrorCode.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace talvenor {

namespace {

// Takes void so that one deleter serves accessibles, interfaces and state sets alike. It drops one
// reference, so a GObjectPtr must be given a reference it may keep, not a borrowed pointer.
struct GObjectDeleter {
    void operator()(void *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// For plain memory that libatspi hands over, such as ranges and rectangles, which have no
// reference count.
struct GFreeDeleter {
    void operator()(void *memory) const { g_free(memory); }
};
template<typename T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;

// Owns the GError of a single call. GLib expects the error pointer to be null when a call starts,
// so each checked call gets a holder of its own instead of sharing one that may already be filled.
struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError **out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
    // A D-Bus time-out is the application not answering; a missing object is a dead element.
    int code() const { return error ? atspiErrorCode(error->message) : accessibleError::kNone; }
};

// Takes ownership of the text and frees it, so the caller must not touch it afterwards. Null gives
// a null QString, which also counts as empty.
QString takeString(gchar *text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Folds the many AT-SPI roles into the few the program tells apart; a role without a case becomes
// other. The multi-line flag matters for ATSPI_ROLE_TEXT alone, which toolkits use for single-line
// and multi-line text both.
AccessibleRole mapRole(AtspiRole role, bool isMultiLine)
{
    switch (role) {
    case ATSPI_ROLE_APPLICATION: return AccessibleRole::application;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER: return AccessibleRole::window;
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON: return AccessibleRole::textField;
    case ATSPI_ROLE_TEXT: return isMultiLine ? AccessibleRole::textArea : AccessibleRole::textField;
    case ATSPI_ROLE_COMBO_BOX: return AccessibleRole::comboBox;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return AccessibleRole::webArea;
    case ATSPI_ROLE_SCROLL_PANE: return AccessibleRole::scrollArea;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM: return AccessibleRole::group;
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return AccessibleRole::list;
    case ATSPI_ROLE_TABLE: return AccessibleRole::table;
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return AccessibleRole::outline;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PARAGRAPH: return AccessibleRole::staticText;
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return AccessibleRole::image;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON: return AccessibleRole::button;
    case ATSPI_ROLE_LINK: return AccessibleRole::link;
    case ATSPI_ROLE_HEADING: return AccessibleRole::heading;
    case ATSPI_ROLE_TABLE_CELL: return AccessibleRole::cell;
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU: return AccessibleRole::menu;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM: return AccessibleRole::menuItem;
    case ATSPI_ROLE_TERMINAL: return AccessibleRole::terminal;
    default: return AccessibleRole::other;
    }
}

// Takes over the reference atspiStatesNow returns. The result may be null when no states were had.
GObjectPtr<AtspiStateSet> statesOf(AtspiAccessible *accessible)
{
    return GObjectPtr<AtspiStateSet>(atspiStatesNow(accessible));
}

// A missing state set reads as "state not set". Callers for which unknown differs from unset, such
// as isEnabled, test the pointer first.
bool hasState(const GObjectPtr<AtspiStateSet> &states, AtspiStateType state)
{
    return states && atspi_state_set_contains(states.get(), state);
}

// UTF-16 offset of the code point offset `codePoints` in `text` (clamped to the end).
qint64 utf16OffsetOfCodePoint(const QString &text, qint64 codePoints)
{
    // In "a😀b" the code point offset 2 gives 3: one unit for the letter, then two for the emoji's
    // surrogate pair. Offset 9 stops at 4, the length of the text.
    qint64 unit = 0;
    // A high surrogate at the very end has no partner and counts as one unit, which keeps the
    // result within the text.
    for (qint64 seen = 0; seen < codePoints && unit < text.size(); ++seen)
        unit += (text.at(unit).isHighSurrogate() && unit + 1 < text.size()) ? 2 : 1;
    return unit;
}

// The reverse conversion: the text before the offset is decoded and its code points counted. For
// "a😀b", 3 units give 2 code points. An offset past the end counts the whole text.
qint64 codePointOffsetOfUtf16(const QString &text, qint64 units)
{
    return QStringView(text).left(units).toUcs4().size();
}

} // namespace

// Takes over the caller's reference instead of adding one. Whoever holds only a borrowed pointer
// must call g_object_ref first, as window() does, or the destructor would release a reference that
// belongs to someone else.
AccessibleElementPtr AtspiAccessibleElement::adopt(AtspiAccessible *accessible)
{
    if (!accessible)
        return nullptr;
    return AccessibleElementPtr(new AtspiAccessibleElement(accessible));
}

AtspiAccessibleElement::AtspiAccessibleElement(AtspiAccessible *accessible)
    : m_accessible(accessible)
{
}

// Releases the reference taken over in adopt. The constructor stores the pointer without a null
// check, so adopt turns null away before it gets here.
AtspiAccessibleElement::~AtspiAccessibleElement()
{
    g_object_unref(m_accessible);
}

// None means the application has not answered, which callers must keep apart from false. Only a
// real answer is stored, so a failed question is put again on the next call, while a known toolkit
// costs no further calls.
std::optional<bool> AtspiAccessibleElement::countsUtf16Units() const
{
    if (!m_countsUtf16Units) {
        // Unknown until the application answers: a guess would misplace every offset. Only the
        // application's root object answers the toolkit question (Qt gives nothing for others).
        ErrorHolder applicationError;
        GObjectPtr<AtspiAccessible> application(atspi_accessible_get_application(m_accessible, applicationError.out()));
        if (applicationError || !application)
            return std::nullopt;
        ErrorHolder error;
        const QString toolkit = takeString(atspi_accessible_get_toolkit_name(application.get(), error.out()));
        if (error || toolkit.isEmpty())
            return std::nullopt;
        // Qt is the one toolkit treated as counting in UTF-16 units; offsets from others are taken
        // as code points and converted.
        m_countsUtf16Units = toolkit.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive);
    }
    return m_countsUtf16Units;
}

// Returns a reference the caller has to release, or null. Only a positive answer is remembered: an
// element without the interface is asked again each time. The remembered path adds a reference
// itself, so both paths give the caller the same ownership.
AtspiText *AtspiAccessibleElement::textInterface() const
{
    if (m_hasTextInterface)
        return ATSPI_TEXT(g_object_ref(m_accessible));
    AtspiText *text = atspi_accessible_get_text_iface(m_accessible);
    m_hasTextInterface = text != nullptr;
    return text;
}

// value, valueLength and selectedTextRange ask this before they give anything away. The role is
// requested anew on each call and not kept here.
bool AtspiAccessibleElement::isSecure() const
{
    ErrorHolder error;
    return atspi_accessible_get_role(m_accessible, error.out()) == ATSPI_ROLE_PASSWORD_TEXT;
}

AccessibleRead<AccessibleRole> AtspiAccessibleElement::role() const
{
    ErrorHolder error;
    const AtspiRole role = atspi_accessible_get_role(m_accessible, error.out());
    if (error)
        return AccessibleRead<AccessibleRole>::failed(error.code());
    // If the states could not be read, ATSPI_ROLE_TEXT counts as single-line and becomes a
    // textField.
    return {mapRole(role, hasState(statesOf(m_accessible), ATSPI_STATE_MULTI_LINE)), accessibleError::kNone};
}

AccessibleSubrole AtspiAccessibleElement::subrole() const
{
    ErrorHolder error;
    const AtspiRole role = atspi_accessible_get_role(m_accessible, error.out());
    if (role == ATSPI_ROLE_PASSWORD_TEXT)
        return AccessibleSubrole::secureTextField;
    // The password role is settled by now. Attributes are fetched for editable elements only,
    // which saves the request for all others.
    if (hasState(statesOf(m_accessible), ATSPI_STATE_EDITABLE)) {
        std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
            atspi_accessible_get_attributes(m_accessible, nullptr), g_hash_table_unref);
        const auto *type = attributes ? static_cast<const char *>(g_hash_table_lookup(attributes.get(), "text-input-type")) : nullptr;
        if (type && qstrcmp(type, "search") == 0)
            return AccessibleSubrole::searchField;
    }
    return AccessibleSubrole::none;
}

QString AtspiAccessibleElement::roleDescription() const
{
    return takeString(atspi_accessible_get_localized_role_name(m_accessible, nullptr));
}

// Unreadable states and a defunct element are reported as failures, so a caller does not mistake
// them for a disabled control.
AccessibleRead<bool> AtspiAccessibleElement::isEnabled() const
{
    const auto states = statesOf(m_accessible);
    if (!states)
        return AccessibleRead<bool>::failed(accessibleError::kNoValue);
    if (hasState(states, ATSPI_STATE_DEFUNCT))
        return AccessibleRead<bool>::failed(accessibleError::kInvalidElement);
    // Either state is enough, so an element that sets just one of the two still counts as enabled.
    return {hasState(states, ATSPI_STATE_ENABLED) || hasState(states, ATSPI_STATE_SENSITIVE), accessibleError::kNone};
}

AccessibleRead<qint64> AtspiAccessibleElement::processId() const
{
    ErrorHolder error;
    const guint pid = atspi_accessible_get_process_id(m_accessible, error.out());
    // A process id of 0 without an error is treated as no answer, since it names no application
    // process.
    if (error || pid == 0)
        return AccessibleRead<qint64>::failed(error ? error.code() : accessibleError::kNoValue);
    return {qint64(pid), accessibleError::kNone};
}

// An empty name is still a value; none is returned only when the call failed or gave no string.
std::optional<QString> AtspiAccessibleElement::name() const
{
    ErrorHolder error;
    gchar *name = atspi_accessible_get_name(m_accessible, error.out());
    if (error || !name) {
        g_free(name);
        return std::nullopt;
    }
    return takeString(name);
}

AccessibleRead<AccessibleElementPtr> AtspiAccessibleElement::parent() const
{
    ErrorHolder error;
    AtspiAccessible *parent = atspi_accessible_get_parent(m_accessible, error.out());
    if (error) {
        if (parent)
            g_object_unref(parent);
        return AccessibleRead<AccessibleElementPtr>::failed(error.code());
    }
    // No parent and no error is a regular outcome, reported as kNoValue and so distinct from a
    // failed call.
    if (!parent)
        return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kNoValue);
    return {adopt(parent), accessibleError::kNone};
}

// The window of a Qt or GTK widget is the top-level accessible right below the application.
AccessibleRead<AccessibleElementPtr> AtspiAccessibleElement::window() const
{
    // The element itself is the first candidate, so a window asked for its window returns itself.
    // The extra reference is needed because adopt takes one over.
    AccessibleElementPtr current = adopt(static_cast<AtspiAccessible *>(g_object_ref(m_accessible)));
    // Climbs until the parent is the application, then returns the child just below it. For
    // button, panel, frame, application the match comes in the third round, with current at the
    // frame. The bound ends the climb if parents form a loop or the chain is longer than 64.
    for (int depth = 0; depth < 64; ++depth) {
        const auto *node = static_cast<AtspiAccessibleElement *>(current.get());
        ErrorHolder error;
        AtspiAccessible *parent = atspi_accessible_get_parent(node->m_accessible, error.out());
        if (error || !parent) {
            if (parent)
                g_object_unref(parent);
            return AccessibleRead<AccessibleElementPtr>::failed(error ? error.code() : accessibleError::kNoValue);
        }
        // Adopted before the role is asked, so the reference is released on each way out of the
        // loop.
        AccessibleElementPtr parentElement = adopt(parent);
        ErrorHolder roleError;
        if (atspi_accessible_get_role(parent, roleError.out()) == ATSPI_ROLE_APPLICATION)
            return {current, accessibleError::kNone};
        current = parentElement;
    }
    return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kNoValue);
}

// Drops the reason for a failure: null covers both "nothing has focus" and "the application did
// not answer". Callers that need the difference use readFocusedDescendant.
AccessibleElementPtr AtspiAccessibleElement::focusedDescendant() const
{
    return readFocusedDescendant().value.value_or(nullptr);
}

AccessibleRead<AccessibleElementPtr> AtspiAccessibleElement::readFocusedDescendant() const
{
    // Depth-first, bounded: documents can be large, and each step is a round trip.
    int budget = 400;
    // Set when any step of the search went without an answer. It matters only if no focused
    // element turns up: the result is then kCannotComplete, so that a busy application is not
    // taken for one without focus.
    bool isUnanswered = false;
    // A std::function because the lambda calls itself by name. It tests the children of the node
    // and not the node itself, so the element the search starts from is never the result.
    std::function<AccessibleElementPtr(AtspiAccessible *, int)> search = [&](AtspiAccessible *node, int depth) -> AccessibleElementPtr {
        // Each node whose children are listed costs one from the budget, the starting element
        // included. The 401st takes it to -1, and the loop condition below then ends the loops of
        // all outer levels as well.
        if (depth > 24 || --budget < 0)
            return nullptr;
        const int count = atspi_accessible_get_child_count(node, nullptr);
        isUnanswered = isUnanswered || count < 0;
        for (int i = 0; i < count && budget >= 0; ++i) {
            AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
            if (!child) {
                isUnanswered = true;
                continue;
            }
            AccessibleElementPtr childElement = adopt(child);
            const GObjectPtr<AtspiStateSet> states = statesOf(child);
            // A child is tested before its own children are searched, so the outermost focused
            // element on a branch wins.
            if (hasState(states, ATSPI_STATE_FOCUSED))
                return childElement;
            isUnanswered = isUnanswered || atspiStatesUnread(states.get());
            if (AccessibleElementPtr found = search(child, depth + 1))
                return found;
        }
        return nullptr;
    };
    if (AccessibleElementPtr found = search(m_accessible, 0))
        return {found, accessibleError::kNone};
    return AccessibleRead<AccessibleElementPtr>::failed(isUnanswered ? accessibleError::kCannotComplete
                                                                     : accessibleError::kNoValue);
}

AccessibleRead<bool> AtspiAccessibleElement::hasKeyboardFocus() const
{
    // libatspi keeps the states it read, and nothing here listens to the events that would
    // update them: the copy is dropped (without a bus call) so that the state is asked afresh.
    atspi_accessible_clear_cache(m_accessible);
    const auto states = statesOf(m_accessible);
    if (!states)
        return AccessibleRead<bool>::failed(accessibleError::kNoValue);
    // Checked before the focus state: a defunct element is reported as dead and not as merely
    // unfocused.
    if (hasState(states, ATSPI_STATE_DEFUNCT))
        return AccessibleRead<bool>::failed(accessibleError::kInvalidElement);
    return {hasState(states, ATSPI_STATE_FOCUSED), accessibleError::kNone};
}

bool AtspiAccessibleElement::hasTextRangeAttributes() const
{
    GObjectPtr<AtspiText> text(textInterface());
    return bool(text);
}

// Both conditions are needed: the interface may be offered by an element that is read-only at the
// moment, and only the EDITABLE state tells that apart.
bool AtspiAccessibleElement::isValueSettable() const
{
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_accessible));
    return editable && hasState(statesOf(m_accessible), ATSPI_STATE_EDITABLE);
}

bool AtspiAccessibleElement::isSelectedTextSettable() const
{
    return isValueSettable();
}

// None means there is no class attribute, which differs from an empty list. Repeated spaces yield
// no empty entries: "btn  main" gives two classes.
std::optional<QStringList> AtspiAccessibleElement::domClassList() const
{
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attributes(
        atspi_accessible_get_attributes(m_accessible, nullptr), g_hash_table_unref);
    if (!attributes)
        return std::nullopt;
    const auto *classes = static_cast<const char *>(g_hash_table_lookup(attributes.get(), "class"));
    if (!classes)
        return std::nullopt;
    return QString::fromUtf8(classes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The role is requested only for the error it may bring; its value is ignored.
int AtspiAccessibleElement::missingInterfaceError() const
{
    // An element whose application quit has no interfaces left: that is a dead element, not
    // a missing attribute. libatspi answers a defunct element without a round trip.
    ErrorHolder error;
    atspi_accessible_get_role(m_accessible, error.out());
    return error.code() == accessibleError::kInvalidElement ? accessibleError::kInvalidElement
                                                            : accessibleError::kAttributeUnsupported;
}

// The count is in the toolkit's own units and is passed on unchecked, even if negative. Accepts a
// null interface and then reports why it is missing, which lets callers hand over textInterface()
// untested.
AccessibleRead<qint64> AtspiAccessibleElement::characterCount(AtspiText *text) const
{
    if (!text)
        return AccessibleRead<qint64>::failed(missingInterfaceError());
    ErrorHolder error;
    const gint count = atspi_text_get_character_count(text, error.out());
    if (error)
        return AccessibleRead<qint64>::failed(error.code());
    return {qint64(count), accessibleError::kNone};
}

// The end offset comes from the same toolkit as the text, so no conversion is needed here. There
// is no password check in this method: code that passes the text on has to make it first, as
// value() does.
AccessibleRead<QString> AtspiAccessibleElement::rawValue() const
{
    GObjectPtr<AtspiText> text(textInterface());
    const AccessibleRead<qint64> count = characterCount(text.get());
    if (!count.value)
        return AccessibleRead<QString>::failed(count.error);
    ErrorHolder textError;
    gchar *content = atspi_text_get_text(text.get(), 0, gint(*count.value), textError.out());
    if (textError || !content) {
        g_free(content);
        return AccessibleRead<QString>::failed(textError ? textError.code() : accessibleError::kNoValue);
    }
    return {takeString(content), accessibleError::kNone};
}

AccessibleRead<QString> AtspiAccessibleElement::value() const
{
    // A password field's content never leaves its application.
    if (isSecure())
        return AccessibleRead<QString>::failed(accessibleError::kAttributeUnsupported);
    return rawValue();
}

AccessibleRead<qint64> AtspiAccessibleElement::valueLength() const
{
    // A toolkit that counts in UTF-16 units gives the length without the text.
    if (countsUtf16Units() != true)
        return AccessibleElement::valueLength();
    if (isSecure())
        return AccessibleRead<qint64>::failed(accessibleError::kAttributeUnsupported);
    GObjectPtr<AtspiText> text(textInterface());
    const AccessibleRead<qint64> count = characterCount(text.get());
    if (count.value && *count.value < 0)
        return AccessibleRead<qint64>::failed(accessibleError::kNoValue);
    return count;
}

// Returns the first selection, or an empty range at the caret when nothing is selected, in UTF-16
// units. In a toolkit that counts code points, "b" selected in "a😀b" is reported as 2 to 3 and
// becomes location 3, length 1.
AccessibleRead<TextRange> AtspiAccessibleElement::selectedTextRange() const
{
    if (isSecure())
        return AccessibleRead<TextRange>::failed(accessibleError::kAttributeUnsupported);
    GObjectPtr<AtspiText> text(textInterface());
    if (!text)
        return AccessibleRead<TextRange>::failed(accessibleError::kAttributeUnsupported);
    qint64 start = 0, end = 0;
    ErrorHolder countError;
    const gint selections = atspi_text_get_n_selections(text.get(), countError.out());
    if (countError)
        return AccessibleRead<TextRange>::failed(countError.code());
    if (selections > 0) {
        ErrorHolder error;
        GFreePtr<AtspiRange> range(atspi_text_get_selection(text.get(), 0, error.out()));
        if (error || !range)
            return AccessibleRead<TextRange>::failed(error ? error.code() : accessibleError::kNoValue);
        // The two ends may arrive in either order; sorting them keeps the length from going
        // negative.
        start = std::min(range->start_offset, range->end_offset);
        end = std::max(range->start_offset, range->end_offset);
    } else {
        ErrorHolder error;
        start = end = atspi_text_get_caret_offset(text.get(), error.out());
        if (error)
            return AccessibleRead<TextRange>::failed(error.code());
    }
    // A negative offset is no position in the text and must not reach the conversion, which would
    // turn it into 0.
    if (start < 0)
        return AccessibleRead<TextRange>::failed(accessibleError::kNoValue);
    const std::optional<bool> isUtf16 = countsUtf16Units();
    if (!isUtf16)
        return AccessibleRead<TextRange>::failed(accessibleError::kCannotComplete);
    // Only code point offsets need the text, so the whole content is fetched in this case alone.
    if (!*isUtf16) {
        const AccessibleRead<QString> content = rawValue();
        if (!content.value)
            return AccessibleRead<TextRange>::failed(content.error);
        const qint64 startUnits = utf16OffsetOfCodePoint(*content.value, start);
        const qint64 endUnits = utf16OffsetOfCodePoint(*content.value, end);
        return {TextRange{startUnits, endUnits - startUnits}, accessibleError::kNone};
    }
    return {TextRange{start, end - start}, accessibleError::kNone};
}

// Converts both offsets in place from UTF-16 units to what the toolkit counts in, and tells the
// caller which unit that is. On an error the offsets are left as they were. With a UTF-16 toolkit
// the text is not read at all.
int AtspiAccessibleElement::toToolkitOffsets(qint64 &start, qint64 &end, bool &countsCodePoints) const
{
    const std::optional<bool> isUtf16 = countsUtf16Units();
    if (!isUtf16)
        return accessibleError::kCannotComplete;
    countsCodePoints = !*isUtf16;
    if (countsCodePoints) {
        const AccessibleRead<QString> content = rawValue();
        // A read that failed without a code still has to return an error here, because kNone would
        // tell the caller that the offsets are converted.
        if (!content.value)
            return content.error != accessibleError::kNone ? content.error : accessibleError::kFailure;
        start = codePointOffsetOfUtf16(*content.value, start);
        end = codePointOffsetOfUtf16(*content.value, end);
    }
    return accessibleError::kNone;
}

int AtspiAccessibleElement::setSelectedTextRange(TextRange range)
{
    if (range.location < 0 || range.length < 0)
        return accessibleError::kFailure;
    GObjectPtr<AtspiText> text(textInterface());
    if (!text)
        return accessibleError::kAttributeUnsupported;
    qint64 start = range.location, end = range.end();
    bool countsCodePoints = false;
    if (const int conversion = toToolkitOffsets(start, end, countsCodePoints); conversion != accessibleError::kNone)
        return conversion;
    ErrorHolder countError;
    const gint selections = atspi_text_get_n_selections(text.get(), countError.out());
    ErrorHolder error;
    bool ok = false;
    // An empty range means placing the caret, so existing selections are removed first. They go
    // from last to first, as removing one shifts the indexes of those after it.
    if (start == end) {
        for (gint i = selections - 1; i >= 0; --i)
            atspi_text_remove_selection(text.get(), i, nullptr);
        ok = atspi_text_set_caret_offset(text.get(), gint(start), error.out());
    } else if (selections > 0) {
        // Changes the first selection, the one selectedTextRange reports, instead of adding a
        // second beside it.
        ok = atspi_text_set_selection(text.get(), 0, gint(start), gint(end), error.out());
    } else {
        ok = atspi_text_add_selection(text.get(), gint(start), gint(end), error.out());
    }
    if (error)
        return error.code();
    // The application may decline without raising an error; that is reported as kFailure.
    return ok ? accessibleError::kNone : accessibleError::kFailure;
}

// Deletes the selection, inserts the replacement where it began and puts the caret behind it. With
// no selection it inserts at the caret; with an empty replacement it only deletes. Password fields
// are turned down, since selectedTextRange fails for them.
int AtspiAccessibleElement::setSelectedText(const QString &replacement)
{
    GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(m_accessible));
    if (!editable)
        return accessibleError::kAttributeUnsupported;
    const AccessibleRead<TextRange> selection = selectedTextRange();
    if (!selection.value)
        return selection.error ? selection.error : accessibleError::kFailure;
    // The offsets are converted before anything is deleted, because the conversion reads the text
    // they refer to.
    qint64 start = selection.value->location, end = selection.value->end();
    bool countsCodePoints = false;
    if (const int conversion = toToolkitOffsets(start, end, countsCodePoints); conversion != accessibleError::kNone)
        return conversion;
    // The caret moves in the toolkit's offset units; the insertion's length is counted in
    // UTF-16 units by Qt and in UTF-8 bytes by GTK (code points would cut the text short).
    const QByteArray utf8 = replacement.toUtf8();
    // For "é😀" with code points, the caret advances by 2 while the insertion is told 6 bytes. With
    // UTF-16 units both numbers are 3.
    const qint64 insertedLength = countsCodePoints ? replacement.toUcs4().size() : replacement.size();
    const qint64 insertLengthArgument = countsCodePoints ? utf8.size() : replacement.size();
    if (end > start) {
        ErrorHolder error;
        const bool deleted = atspi_editable_text_delete_text(editable.get(), gint(start), gint(end), error.out());
        if (error)
            return error.code();
        if (!deleted)
            return accessibleError::kFailure;
    }
    if (!replacement.isEmpty()) {
        ErrorHolder error;
        const bool inserted = atspi_editable_text_insert_text(editable.get(), gint(start), utf8.constData(),
                                                              gint(insertLengthArgument), error.out());
        if (error)
            return error.code();
        if (!inserted)
            return accessibleError::kFailure;
    }
    // By now the text is in place, so a caret that cannot be moved does not turn the result into a
    // failure.
    GObjectPtr<AtspiText> text(textInterface());
    if (text)
        atspi_text_set_caret_offset(text.get(), gint(start + insertedLength), nullptr);
    return accessibleError::kNone;
}

AccessibleRead<QRectF> AtspiAccessibleElement::frame() const
{
    GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(m_accessible));
    if (!component)
        return AccessibleRead<QRectF>::failed(accessibleError::kAttributeUnsupported);
    ErrorHolder error;
    GFreePtr<AtspiRect> rect(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
    if (error || !rect)
        return AccessibleRead<QRectF>::failed(error ? error.code() : accessibleError::kNoValue);
    return {QRectF(rect->x, rect->y, rect->width, rect->height), accessibleError::kNone};
}

// A missing component interface goes through missingInterfaceError, so an element whose
// application has quit is reported as invalid and not as lacking the feature.
int AtspiAccessibleElement::grabFocus()
{
    GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(m_accessible));
    if (!component)
        return missingInterfaceError();
    ErrorHolder error;
    const bool focused = atspi_component_grab_focus(component.get(), error.out());
    if (error)
        return error.code();
    return focused ? accessibleError::kNone : accessibleError::kFailure;
}

// Two wrappers can stand for the same remote object through different pointers, so identity falls
// back on the bus name and the object path. Both must match, because separate applications may use
// equal paths.
bool AtspiAccessibleElement::isSameElement(const AccessibleElement &other) const
{
    const auto *that = dynamic_cast<const AtspiAccessibleElement *>(&other);
    if (!that)
        return false;
    if (that->m_accessible == m_accessible)
        return true;
    // Here parent is the embedded AtspiObject base structure, which holds the application and the
    // path; it is not the parent element in the tree.
    const AtspiObject &a = m_accessible->parent;
    const AtspiObject &b = that->m_accessible->parent;
    // Without an application or a path there is nothing to compare, and the elements count as
    // different.
    return a.app && b.app && a.path && b.path && qstrcmp(a.app->bus_name, b.app->bus_name) == 0
        && qstrcmp(a.path, b.path) == 0;
}

} // namespace talvenor
