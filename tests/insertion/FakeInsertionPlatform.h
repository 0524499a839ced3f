/*
 * Tests set public fields and hooks directly, and the overrides answer from that state, counting
 * many of the calls. The backend passes value, selection and write calls on to the element it is
 * given, so accepted text lands in that element's m_value and m_selection, where later reads find
 * it. Focus is not worked out from the elements: m_observation, m_frontmost and m_keyboardFocus
 * are separate, and a test must keep them consistent. Posted chunks and paste shortcuts are only
 * recorded; they reach a field only if a hook puts them there. Hooks run inside the call that
 * triggers them, so their changes can affect its result.
 */
#pragma once

// Hand-driven stand-ins for the accessibility tree, the workspace, the clipboard and the
// whole insertion backend, for tests that run without a desktop.

#include "insertion/TextInsertionBackend.h"
#include "platform/AccessibleElement.h"
#include "platform/Clipboard.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace talvenor::testing {

class FakeAccessibleElement final : public AccessibleElement {
public:
    explicit FakeAccessibleElement(AccessibleRole role = AccessibleRole::textField) : m_role(role) {}

    AccessibleRole m_role;
    AccessibleSubrole m_subrole = AccessibleSubrole::none;
    QString m_roleDescription;
    // Holds a whole read rather than a bool, so a test can make isEnabled() fail with an error
    // code as well as answer false.
    AccessibleRead<bool> m_enabled{true, 0};
    // Equal to FakeInsertionWorld::kPid, so a default element belongs to the application which
    // that world puts in front.
    qint64 m_pid = 4242;
    std::shared_ptr<FakeAccessibleElement> m_parent;
    std::shared_ptr<FakeAccessibleElement> m_window;
    int m_windowError = accessibleError::kNoValue; // what window() answers without m_window
    // With 2 here, two calls fail with kCannotComplete and the third answers from m_window or
    // m_windowError. Mutable because window() is const and counts it down.
    mutable int m_unansweredWindowReads = 0;       // window() reads that time out before the answers
    mutable int m_parentReads = 0;
    mutable int m_enabledReads = 0;
    std::shared_ptr<FakeAccessibleElement> m_focusedDescendant;
    bool m_hasTextRange = false;
    bool m_valueSettable = false;
    // Only reported by the element: setSelectedText() does not look at it, the backend's
    // writeSelectedText() does.
    bool m_selectedTextSettable = false;
    std::optional<QStringList> m_classes;
    // Absent means value() fails with kNoValue; an empty string is a successful read of an empty
    // field.
    std::optional<QString> m_value;
    // Readings handed out before m_value, one per read (for fields that are still updating).
    std::deque<std::optional<QString>> m_valueReadings;
    std::optional<TextRange> m_selection;
    int m_selectionError = accessibleError::kNoValue;
    // While this is not kNone, setSelectedText() returns it and leaves both value and selection as
    // they were.
    int m_setSelectedTextError = accessibleError::kNone;
    // Units of the written text the field keeps (a toolkit that miscounts the length); all when absent.
    std::optional<qsizetype> m_keptWrittenUnits;
    std::optional<QRectF> m_frame;
    int m_valueReads = 0;

    AccessibleRead<AccessibleRole> role() const override { return {m_role, 0}; }
    AccessibleSubrole subrole() const override { return m_subrole; }
    QString roleDescription() const override { return m_roleDescription; }
    AccessibleRead<bool> isEnabled() const override
    {
        ++m_enabledReads;
        return m_enabled;
    }
    AccessibleRead<qint64> processId() const override { return {m_pid, 0}; }
    std::optional<QString> name() const override { return QStringLiteral("fake"); }
    AccessibleRead<AccessibleElementPtr> parent() const override
    {
        ++m_parentReads;
        if (!m_parent)
            return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kNoValue);
        return {m_parent, 0};
    }
    AccessibleRead<AccessibleElementPtr> window() const override
    {
        if (m_unansweredWindowReads > 0) {
            --m_unansweredWindowReads;
            return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kCannotComplete);
        }
        if (!m_window)
            return AccessibleRead<AccessibleElementPtr>::failed(m_windowError);
        return {m_window, 0};
    }
    AccessibleElementPtr focusedDescendant() const override { return m_focusedDescendant; }
    // Fails by default, as for a toolkit that cannot tell; a test assigns true or false to make
    // the element answer.
    AccessibleRead<bool> m_keyboardFocus = AccessibleRead<bool>::failed(accessibleError::kNotImplemented);
    AccessibleRead<bool> hasKeyboardFocus() const override { return m_keyboardFocus; }
    bool hasTextRangeAttributes() const override { return m_hasTextRange; }
    bool isValueSettable() const override { return m_valueSettable; }
    bool isSelectedTextSettable() const override { return m_selectedTextSettable; }
    std::optional<QStringList> domClassList() const override { return m_classes; }
    // A queued reading wins over m_value and is used up by the read. With "" and "hel" queued and
    // m_value "hello", three reads give "", "hel" and "hello". A queued nullopt makes just that
    // one read fail.
    AccessibleRead<QString> value() const override
    {
        // The override is const, but reading changes the counter and the queue. This needs an
        // element that was not itself created const.
        auto *self = const_cast<FakeAccessibleElement *>(this);
        ++self->m_valueReads;
        std::optional<QString> reading = m_value;
        if (!self->m_valueReadings.empty()) {
            reading = self->m_valueReadings.front();
            self->m_valueReadings.pop_front();
        }
        if (!reading)
            return AccessibleRead<QString>::failed(accessibleError::kNoValue);
        return {reading, 0};
    }
    AccessibleRead<TextRange> selectedTextRange() const override
    {
        if (!m_selection)
            return AccessibleRead<TextRange>::failed(m_selectionError);
        return {m_selection, 0};
    }
    // Checked before the range is stored, so a refused call keeps the old selection.
    int m_setSelectionError = accessibleError::kNone;
    int setSelectedTextRange(TextRange range) override
    {
        if (m_setSelectionError != accessibleError::kNone)
            return m_setSelectionError;
        m_selection = range;
        return 0;
    }
    int setSelectedText(const QString &text) override
    {
        if (m_setSelectedTextError != accessibleError::kNone)
            return m_setSelectedTextError;
        // Without a selection the text goes in at a default range, and the write still leaves a
        // caret behind, so later selection reads succeed.
        const TextRange selection = m_selection.value_or(TextRange{});
        const QString kept = m_keptWrittenUnits ? text.left(*m_keptWrittenUnits) : text;
        m_value = m_value.value_or(QString()).replace(selection.location, selection.length, kept);
        // The caret moves by the full text, not by what was kept. Writing " ok" at {11, 0} into
        // "hello world" puts it at 14; with m_keptWrittenUnits at 1 the value is only 12 units
        // long, yet the caret is still 14.
        m_selection = TextRange{selection.location + text.size(), 0};
        return 0;
    }
    AccessibleRead<QRectF> frame() const override
    {
        if (!m_frame)
            return AccessibleRead<QRectF>::failed(accessibleError::kNoValue);
        return {m_frame, 0};
    }
    // Reports success without moving any focus itself; a test that needs the observation to follow
    // changes it in onGrabFocus.
    int grabFocus() override
    {
        ++m_focusGrabs;
        if (onGrabFocus)
            onGrabFocus();
        return 0;
    }
    int m_focusGrabs = 0;
    std::function<void()> onGrabFocus;
    // Identity is the object's address: two fakes with equal fields are different elements.
    bool isSameElement(const AccessibleElement &other) const override { return &other == this; }
};

using FakeElementPtr = std::shared_ptr<FakeAccessibleElement>;

// Each write raises the count by one, even with unchanged content. copyFromElsewhere() has the
// same effect as writeText(), so after an own write at count 1, a count of 2 is what reveals the
// foreign copy.
class FakeClipboard final : public Clipboard {
public:
    quint64 changeCount() const override { return m_changeCount; }
    std::vector<ClipboardItem> items() const override { return m_items; }
    bool writeText(const QString &text) override
    {
        m_items = {{QStringLiteral("text/plain"), text.toUtf8()}};
        ++m_changeCount;
        return true;
    }
    void writeItems(const std::vector<ClipboardItem> &items) override
    {
        m_items = items;
        ++m_changeCount;
    }
    // Another application takes the clipboard.
    void copyFromElsewhere(const QString &text)
    {
        m_items = {{QStringLiteral("text/plain"), text.toUtf8()}};
        ++m_changeCount;
    }

    std::vector<ClipboardItem> m_items;
    quint64 m_changeCount = 0;
};

class FakeTextInsertionBackend final : public TextInsertionBackend {
public:
    qint64 m_focusGeneration = 1;
    // What currentObservation returns; a hook may change the world before each observation.
    std::optional<TextFocusObservation> m_observation;
    std::function<void()> beforeObservation;
    std::function<bool(const AccessibleElementPtr &)> elementValid = [](const AccessibleElementPtr &) { return true; };
    std::optional<RunningApplication> m_frontmost;
    std::map<qint64, RunningApplication> m_running;
    // Accepting the activation does not change m_frontmost; a hook has to do that if the
    // application should come to the front.
    std::function<bool(qint64)> onActivate = [](qint64) { return true; };
    QStringList m_postedChunks;
    std::function<void(QStringView)> afterChunk;
    int m_pasteShortcuts = 0;
    std::function<void()> onPasteShortcut;
    FakeClipboard m_clipboard;
    int m_observations = 0;
    int m_elementChecks = 0;

    qint64 focusGeneration() const override { return m_focusGeneration; }
    // The application part of what currentObservation would return, without its hook or count.
    std::optional<TextFocusObservation> frontmostApplicationObservation() override
    {
        if (!m_observation)
            return std::nullopt;
        // The window, element, title and frame keep their defaults, so a caller that needs them
        // must ask for a full observation, which is counted.
        TextFocusObservation observation;
        observation.processIdentifier = m_observation->processIdentifier;
        observation.context.appName = m_observation->context.appName;
        observation.context.bundleID = m_observation->context.bundleID;
        observation.appIcon = m_observation->appIcon;
        observation.appLaunchDate = m_observation->appLaunchDate;
        observation.focusGeneration = m_focusGeneration;
        return observation;
    }
    std::optional<TextFocusObservation> currentObservation() override
    {
        ++m_observations;
        if (beforeObservation)
            beforeObservation();
        // Stamped after the hook, so a generation raised in beforeObservation shows in this very
        // observation. Any generation a test stored in m_observation is overwritten.
        if (m_observation)
            m_observation->focusGeneration = m_focusGeneration;
        return m_observation;
    }
    // The same observation: the fake has no tree whose search could be spared.
    std::optional<TextFocusObservation> focusObservation(const AccessibleElementPtr &,
                                                         const AccessibleElementPtr &) override
    {
        return currentObservation();
    }
    bool isElementValid(const AccessibleElementPtr &element, const AccessibleElementPtr &window, qint64) override
    {
        ++m_elementChecks;
        // A null element or window fails before elementValid is asked, so the hook can rely on a
        // non-null element.
        return element && window && elementValid(element);
    }
    std::optional<QString> readValue(const AccessibleElementPtr &element) override
    {
        // Goes through value(), so it counts as a read and uses up a queued reading. A failed read
        // becomes nullopt and its error code is dropped.
        return element ? element->value().value : std::nullopt;
    }
    std::optional<TextSelectionReading> readSelection(const AccessibleElementPtr &element) override
    {
        const AccessibleRead<TextRange> range = element->selectedTextRange();
        if (!range.value)
            return std::nullopt;
        TextSelectionReading reading{*range.value, std::nullopt};
        // Takes the length from m_value directly, which leaves m_valueReads and the queued
        // readings untouched. The length stays absent when the field has no value.
        if (auto *fake = dynamic_cast<FakeAccessibleElement *>(element.get()); fake && fake->m_value)
            reading.valueLength = fake->m_value->size();
        return reading;
    }
    bool setSelectedRange(const AccessibleElementPtr &element, TextRange range) override
    {
        return element->setSelectedTextRange(range) == 0;
    }
    TextAXWriteResult writeSelectedText(const QString &text, const AccessibleElementPtr &element) override
    {
        if (!element->isSelectedTextSettable())
            return TextAXWriteResult::unsupported;
        const int code = element->setSelectedText(text);
        // These two codes mean the element cannot take the write at all. Another failure, such as
        // kCannotComplete, gives uncertain, because the text may have arrived despite the error.
        if (code == accessibleError::kAttributeUnsupported || code == accessibleError::kNotImplemented)
            return TextAXWriteResult::unsupported;
        return code == 0 ? TextAXWriteResult::accepted : TextAXWriteResult::uncertain;
    }
    // The modifiers the user holds, asked before keys are posted.
    std::function<std::uint64_t()> heldModifiers = [] { return std::uint64_t(0); };
    std::uint64_t heldModifierFlags() override { return heldModifiers(); }
    // A keyboard that lifts the held modifiers for its own keys.
    bool m_liftsModifiers = false;
    bool typesPastHeldModifiers() const override { return m_liftsModifiers; }
    bool m_keysRefused = false;
    // The window system's keyboard focus; none: the keyboard cannot tell.
    std::optional<KeyboardFocus> m_keyboardFocus;
    std::optional<KeyboardFocus> keyboardFocus() override { return m_keyboardFocus; }
    // The windows the chunks were bound to, in order.
    QList<std::optional<std::uint32_t>> m_chunkWindows;
    // A refused chunk leaves no trace. Otherwise the window is recorded first, then checked: bound
    // to window 7 while the focus is in 9, or unknown, the chunk ends as focusElsewhere with 0
    // units. m_chunkWindows can therefore be longer than m_postedChunks. A chunk bound to no
    // window skips the check.
    QCoro::Task<TypedText> postKeyboardChunk(QString chunk, std::optional<std::uint32_t> intoWindow) override
    {
        if (m_keysRefused)
            co_return TypedText{};
        m_chunkWindows << intoWindow;
        if (intoWindow && (!m_keyboardFocus || m_keyboardFocus->window != *intoWindow))
            co_return TypedText{TypedText::Outcome::focusElsewhere, 0};
        m_postedChunks << chunk;
        // Runs once the chunk is recorded, so a focus change made here affects the next chunk, not
        // this one. The view is valid only during the call.
        if (afterChunk)
            afterChunk(chunk);
        co_return TypedText{TypedText::Outcome::complete, chunk.size()};
    }
    std::optional<PasteShortcut> m_pasteShortcut = PasteShortcut::controlV;
    std::optional<PasteShortcut> pasteShortcut(qint64) override { return m_pasteShortcut; }
    // Does not touch the clipboard, so onPasteShortcut can read from m_clipboard what a real
    // program would paste at that moment.
    bool postPasteShortcut(PasteShortcut) override
    {
        ++m_pasteShortcuts;
        if (onPasteShortcut)
            onPasteShortcut();
        return true;
    }
    std::optional<RunningApplication> frontmostApplication() override { return m_frontmost; }
    std::optional<RunningApplication> runningApplication(qint64 processId) override
    {
        const auto found = m_running.find(processId);
        return found == m_running.end() ? std::nullopt : std::optional(found->second);
    }
    bool activateApplication(qint64 processId) override { return onActivate(processId); }
    int m_raises = 0;
    // Counts the raise even when there is no element to focus.
    void raiseWindowAndFocus(const AccessibleElementPtr &, const AccessibleElementPtr &element) override
    {
        ++m_raises;
        if (element)
            element->grabFocus();
    }
    Clipboard &clipboard() override { return m_clipboard; }

    // Lets a test send an error report by hand; the overrides here do not report their own
    // failures.
    void reportError(const QString &operation, int code) { reportAXError(operation, code); }
};

} // namespace talvenor::testing
