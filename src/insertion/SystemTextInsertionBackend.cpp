/*
 * Finds the frontmost application's focused window and text field over accessibility, checks and
 * reads that field, and writes to it directly or with synthetic keys. An observation goes from
 * application to window to focused element, and then narrows that element to one that takes text.
 * Observations and element checks share one remembered field, which spares repeated classification
 * only while the interaction clock and the focus generation stand still. The generation advances
 * when an application is activated or an observation finds the focus elsewhere, so a caller can
 * tell an older observation from the present state.
 */
#include "insertion/SystemTextInsertionBackend.h"

#include "insertion/EditableElementClassifier.h"
#include "platform/AccessibilityService.h"
#include "platform/KeyEvent.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/SyntheticEventTag.h"
#include "platform/TextInputInteractionClock.h"

#include <QCoreApplication>
#include <QTimer>

namespace talvenor {

namespace {
// Bounds the walk up the parents, so that a very deep or circular tree cannot hold the main thread
// indefinitely.
constexpr int kWindowSearchLimit = 16;
constexpr int kMessagePaneLimit = 10;
constexpr std::uint16_t kVKeyCode = 9;

// The size limits are a share of the window with a fixed floor. A window of 1000 by 800 at the
// origin needs a pane at least 380 wide and 360 high that starts right of 48; in a window 600 wide
// the share is only 228, so the floor of 240 applies. The left margin rules out the window's own
// full-width containers, and the other edges may overshoot the window by 4.
bool isPaneCandidate(const QRectF &frame, const QRectF &window)
{
    return frame.width() >= std::max(240.0, 0.38 * window.width())
        && frame.height() >= std::max(200.0, 0.45 * window.height()) && frame.left() > window.left() + 48
        && frame.right() <= window.right() + 4 && frame.top() >= window.top() - 4
        && frame.bottom() <= window.bottom() + 4;
}
} // namespace

// Only references to the services are kept, so they must outlive this object.
SystemTextInsertionBackend::SystemTextInsertionBackend(AccessibilityService &accessibility, Workspace &workspace,
                                                       KeyboardSynthesizer &keyboard, Clipboard &clipboard,
                                                       TextInputInteractionClock &interactionClock,
                                                       std::function<bool()> isProcessTrusted, QObject *parent)
    : TextInsertionBackend(parent)
    , m_accessibility(accessibility)
    , m_workspace(workspace)
    , m_keyboard(keyboard)
    , m_clipboard(clipboard)
    , m_interactionClock(interactionClock)
    , m_isProcessTrusted(std::move(isProcessTrusted))
{
    connect(&m_workspace, &Workspace::applicationActivated, this, &SystemTextInsertionBackend::applicationActivated);
}

void SystemTextInsertionBackend::applicationActivated()
{
    m_interactionClock.recordUserActivity();
    // The clock has already advanced, which makes the remembered field stale at once; the
    // generation follows when control returns to the event loop. With this object as the timer's
    // context, the call is dropped if the backend is destroyed first.
    QTimer::singleShot(0, this, [this] { ++m_focusGeneration; });
}

std::optional<RunningApplication> SystemTextInsertionBackend::observableFrontmost()
{
    // Cleared on every attempt, so a reason left by an earlier observation is not taken for the
    // present one.
    m_observationMiss.clear();
    if (!m_isProcessTrusted() || !m_accessibility.isAvailable()) {
        m_observationMiss = QStringLiteral("accessibility is not available");
        return std::nullopt;
    }
    std::optional<RunningApplication> frontmost = m_workspace.frontmostApplication();
    // This program's own windows are never observed as a place to insert text.
    if (!frontmost || frontmost->processId == QCoreApplication::applicationPid()) {
        m_observationMiss = frontmost ? QStringLiteral("this program is frontmost")
                                      : QStringLiteral("no application is frontmost");
        return std::nullopt;
    }
    return frontmost;
}

// Asks nothing of the application's accessibility tree, so the window and element stay unset in
// the result.
std::optional<TextFocusObservation> SystemTextInsertionBackend::frontmostApplicationObservation()
{
    const std::optional<RunningApplication> frontmost = observableFrontmost();
    if (!frontmost)
        return std::nullopt;
    return applicationObservation(*frontmost);
}

TextFocusObservation SystemTextInsertionBackend::applicationObservation(const RunningApplication &application) const
{
    // The generation is read at this moment. A caller that may advance it has to do so before
    // asking for the observation.
    TextFocusObservation observation;
    observation.processIdentifier = application.processId;
    observation.context.appName = application.localizedName;
    observation.context.bundleID = application.identifier;
    observation.focusGeneration = m_focusGeneration;
    observation.appLaunchDate = application.launchTime;
    return observation;
}

std::optional<TextFocusObservation> SystemTextInsertionBackend::currentObservation()
{
    return observe(ObservationDetail::withWindowDetails, nullptr, nullptr);
}

std::optional<TextFocusObservation> SystemTextInsertionBackend::focusObservation(const AccessibleElementPtr &likelyWindow,
                                                                                 const AccessibleElementPtr &likelyElement)
{
    return observe(ObservationDetail::focusOnly, likelyWindow, likelyElement);
}

std::optional<TextFocusObservation> SystemTextInsertionBackend::observe(ObservationDetail detail,
                                                                        const AccessibleElementPtr &likelyWindow,
                                                                        const AccessibleElementPtr &likelyElement)
{
    const std::optional<RunningApplication> frontmost = observableFrontmost();
    if (!frontmost)
        return std::nullopt;

    AccessibleElementPtr application = m_accessibility.applicationElement(frontmost->processId);
    if (!application) {
        m_observationMiss = QStringLiteral("%1 has no accessibility tree").arg(frontmost->localizedName);
        return std::nullopt;
    }
    // Stays in force until the function returns, so the reads of the window details at the end are
    // bounded too.
    ScopedMessagingTimeout timeout(m_accessibility, kObservationTimeout);
    AccessibleRead<AccessibleElementPtr> window = m_accessibility.focusedWindow(application);
    if (!window.value && !accessibleError::meansAbsent(window.error))
        reportAXError(QStringLiteral("AXFocusedWindow"), window.error);
    // A program too busy to go through its windows in time may still answer the one question
    // of whether the likely field has the keyboard focus: it has it only inside the active
    // window, so the focus is in that field's window.
    const bool isWindowUnanswered = !window.value && window.error == accessibleError::kCannotComplete;

    AccessibleRead<AccessibleElementPtr> focused
        = AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kNoValue);
    // The likely pair is taken when the focused window is the likely one, or when the window query
    // got no answer in time. If the program names a different window, the likely field is ignored
    // even if it claims the focus. A failed focus read is not equal to true and falls through to
    // the search.
    if (likelyElement && likelyWindow && ((window.value && sameElement(*window.value, likelyWindow)) || isWindowUnanswered)
        && likelyElement->hasKeyboardFocus().value == true) {
        focused = {likelyElement, accessibleError::kNone};
        // Fills in the window when its own query went unanswered, so the observation still carries
        // both parts.
        window = {likelyWindow, accessibleError::kNone};
    } else if (window.value && *window.value) {
        // The focused element lies in the focused window; looking the window up again would
        // cost as much as the first time.
        if (AccessibleElementPtr descendant = (*window.value)->focusedDescendant())
            focused = {descendant, accessibleError::kNone};
    } else {
        // Without a focused window there is no subtree to search, so the application as a whole is
        // asked.
        focused = m_accessibility.focusedElement(application);
    }
    if (!focused.value && !accessibleError::meansAbsent(focused.error))
        reportAXError(QStringLiteral("AXFocusedUIElement"), focused.error);

    // There is no "enhanced user interface" switch on AT-SPI: applications that expose their
    // tree only on request are not woken here.
    AccessibleElementPtr element;
    bool isFieldClassified = false;
    if (focused.value && *focused.value) {
        AccessibleElementPtr candidate = *focused.value;
        // The focused field an element check has just found editable is not classified again;
        // that it has the keyboard focus the program has just said.
        if (isKnownField(candidate)) {
            element = candidate;
        } else {
            // A focused web area often stands for a field inside it. When it names no focused
            // descendant, the web area itself goes on to the classifier.
            if (candidate->role().value == AccessibleRole::webArea) {
                if (AccessibleElementPtr inner = candidate->focusedDescendant())
                    candidate = inner;
            }
            element = editableElement(candidate);
            // Only a focused element that takes text itself is remembered. When an ancestor was
            // chosen instead, the next look starts again from the focused element, which would not
            // match the ancestor.
            isFieldClassified = sameElement(element, candidate);
        }
        // The reads above take time, and the user may have switched applications meanwhile.
        // Dropping the result here, before the focus is noted, keeps a mixed observation from
        // advancing the generation.
        const std::optional<RunningApplication> stillFrontmost = m_workspace.frontmostApplication();
        if (!stillFrontmost || stillFrontmost->processId != frontmost->processId)
            return std::nullopt;
    }
    const AccessibleElementPtr focusedWindow = window.value.value_or(nullptr);
    // Has to run before the field is remembered and before the observation is built, since both
    // record the generation that this call may advance. In the other order a newly focused field
    // would be stored under the old generation and be stale at once.
    noteObservedFocus(frontmost->processId, focusedWindow, element);
    if (isFieldClassified)
        rememberKnownField(element);
    TextFocusObservation observation = applicationObservation(*frontmost);
    observation.window = focusedWindow;
    observation.element = element;
    if (detail == ObservationDetail::withWindowDetails)
        addWindowDetails(observation);
    return observation;
}

// Compares the focus with the last complete one. Starting at generation 4 with nothing observed,
// field A gives 5, A again leaves 5, and field B in the same window gives 6. A different process
// or window advances it as well.
void SystemTextInsertionBackend::noteObservedFocus(qint64 processId, const AccessibleElementPtr &window,
                                                   const AccessibleElementPtr &element)
{
    // An incomplete observation changes nothing, so a focus that is briefly unreadable and then
    // returns to the same field does not count as a move.
    if (!window || !element)
        return;
    if (m_lastObservedFocus && m_lastObservedFocus->pid == processId && sameElement(m_lastObservedFocus->window, window)) {
        if (!sameElement(m_lastObservedFocus->element, element))
            ++m_focusGeneration;
    } else {
        ++m_focusGeneration;
    }
    m_lastObservedFocus = ObservedFocus{processId, window, element};
}

// Each detail is optional: a frame, pane or title that cannot be read leaves its member unset and
// the observation still stands.
void SystemTextInsertionBackend::addWindowDetails(TextFocusObservation &observation)
{
    const AccessibleElementPtr &window = observation.window;
    if (!window)
        return;
    observation.windowFrame = elementFrame(window);
    // The pane is judged against the window's frame and searched upwards from the field, so both
    // are needed.
    if (observation.element && observation.windowFrame) {
        if (auto pane = findMessagePane(observation.element, *observation.windowFrame)) {
            observation.messagePane = pane->first;
            observation.messagePaneFrame = pane->second;
        }
    }
    if (std::optional<QString> title = window->name(); title && !title->isEmpty())
        observation.context.windowTitle = title;
}

AccessibleElementPtr SystemTextInsertionBackend::editableElement(const AccessibleElementPtr &element)
{
    // A null element is answered with null, as are secure fields, disabled fields and elements
    // with no editable ancestor.
    if (!element)
        return nullptr;
    const AccessibleRole role = element->role().value.value_or(AccessibleRole::other);
    const AccessibleSubrole subrole = element->subrole();
    // Password fields never receive text.
    if (subrole == AccessibleSubrole::secureTextField)
        return nullptr;
    // Only an explicit "no" rules the element out; a state that cannot be read lets the
    // classification go on. Like the password test, this comes before the search of the ancestors,
    // which could otherwise return an editable container around a field that must not be written
    // to.
    const AccessibleRead<bool> enabled = element->isEnabled();
    if (enabled.value == false)
        return nullptr;
    if (!enabled.value && !accessibleError::meansAbsent(enabled.error))
        reportAXError(QStringLiteral("AXEnabled"), enabled.error);
    if (editableElementClassifier::classifyEditableElement(*element, role, subrole))
        return element;
    return editableElementClassifier::findEditableAncestor(*element);
}

// Confirms that a captured element still belongs to the same process and window and still takes
// text itself. Each test that cannot be answered counts as a failure, except where the
// classification tolerates an unread state.
bool SystemTextInsertionBackend::isElementValid(const AccessibleElementPtr &element, const AccessibleElementPtr &window,
                                                qint64 processId)
{
    if (!element || !window || !m_isProcessTrusted())
        return false;
    ScopedMessagingTimeout timeout(m_accessibility, kElementCheckTimeout, StartupGrace::withheld);
    // Guards against an element that now answers for another process than the one it was captured
    // from.
    const AccessibleRead<qint64> pid = element->processId();
    if (!pid.value || *pid.value != processId)
        return false;
    // An element can still be held here after its program has ended, so the process is looked up
    // separately.
    if (!m_workspace.runningApplication(processId))
        return false;
    // Asked every time, since the window's answer is the one that shows a program no longer
    // answering.
    if (!sameElement(windowOfElement(element), window))
        return false;
    // What kind of element it is stands for a moment after it was last asked, not longer: the
    // program may make its field read-only without moving the focus.
    if (isKnownField(element))
        return true;
    // Finding an editable ancestor is not enough: the captured element itself must be the one that
    // takes text.
    if (!sameElement(editableElement(element), element))
        return false;
    rememberKnownField(element);
    return true;
}

// Stamps the field with the present clock value and generation, replacing the one remembered
// before. Call it only after the field has been classified, as later checks skip that step on its
// word.
void SystemTextInsertionBackend::rememberKnownField(const AccessibleElementPtr &element)
{
    m_knownField = KnownField{element, m_interactionClock.value(), m_focusGeneration, {}};
    m_knownField->age.start();
}

// All conditions must hold together. A field remembered at generation 7 is still known 900 ms
// later if nothing moved, but no longer after 1200 ms, after new activity on the interaction
// clock, or at generation 8.
bool SystemTextInsertionBackend::isKnownField(const AccessibleElementPtr &element) const
{
    return m_knownField && m_knownField->interactionGeneration == m_interactionClock.value()
        && m_knownField->focusGeneration == m_focusGeneration && !m_knownField->age.hasExpired(kKnownFieldLifetime.count())
        && sameElement(m_knownField->element, element);
}

// Asks the element for its window directly and climbs the parents only when that gives no window
// for a reason other than a missing answer. Null means that no window was established.
AccessibleElementPtr SystemTextInsertionBackend::windowOfElement(const AccessibleElementPtr &element)
{
    AccessibleRead<AccessibleElementPtr> direct = element->window();
    // A program busy for a moment is asked once more before its field counts as gone.
    if (direct.error == accessibleError::kCannotComplete)
        direct = element->window();
    if (direct.value && *direct.value)
        return *direct.value;
    // The application did not answer: it would not answer the walk either, and every step
    // would hold the main thread for another messaging time-out.
    if (direct.error == accessibleError::kCannotComplete) {
        reportAXError(QStringLiteral("AXWindow"), direct.error);
        return nullptr;
    }
    // Examines up to sixteen parents, starting with the element's own, and takes the first one
    // with the window role.
    AccessibleElementPtr current = element;
    for (int step = 0; step < kWindowSearchLimit; ++step) {
        const AccessibleRead<AccessibleElementPtr> parent = current->parent();
        if (!parent.value || !*parent.value) {
            if (!parent.value && !accessibleError::meansAbsent(parent.error))
                reportAXError(QStringLiteral("AXParent"), parent.error);
            return nullptr;
        }
        // An element that names itself as its parent would otherwise use up the remaining steps
        // without getting anywhere.
        if (sameElement(*parent.value, current))
            return nullptr;
        const AccessibleRole role = (*parent.value)->role().value.value_or(AccessibleRole::other);
        if (role == AccessibleRole::window)
            return *parent.value;
        // The application sits above its windows, so reaching it means that the walk passed no
        // window.
        if (role == AccessibleRole::application)
            return nullptr;
        current = *parent.value;
    }
    return nullptr;
}

// A frame the element does not offer is an ordinary absence; other errors are reported, and both
// give an empty result.
std::optional<QRectF> SystemTextInsertionBackend::elementFrame(const AccessibleElementPtr &element)
{
    const AccessibleRead<QRectF> frame = element->frame();
    if (!frame.value && !accessibleError::meansAbsent(frame.error))
        reportAXError(QStringLiteral("AXPosition"), frame.error);
    return frame.value;
}

std::optional<std::pair<AccessibleElementPtr, QRectF>>
SystemTextInsertionBackend::findMessagePane(const AccessibleElementPtr &element, const QRectF &windowFrame)
{
    std::optional<std::pair<AccessibleElementPtr, QRectF>> pane;
    AccessibleElementPtr current = element;
    // The starting element is the first of the ten examined. Each later match replaces the earlier
    // one, so if the third and sixth elements both qualify, the sixth, further out, is returned.
    for (int examined = 0; examined < kMessagePaneLimit && current; ++examined) {
        if (const AccessibleRead<QRectF> frame = current->frame(); frame.value && isPaneCandidate(*frame.value, windowFrame))
            pane = std::make_pair(current, *frame.value);
        const AccessibleRead<AccessibleElementPtr> parent = current->parent();
        // A failed read and a missing parent both become null, which ends the loop with the best
        // pane found so far.
        current = parent.value.value_or(nullptr);
    }
    return pane;
}

// A failed read is not reported and looks the same as a null element: no value. An empty field, by
// contrast, gives an empty string.
std::optional<QString> SystemTextInsertionBackend::readValue(const AccessibleElementPtr &element)
{
    if (!element)
        return std::nullopt;
    return element->value().value;
}

std::optional<TextSelectionReading> SystemTextInsertionBackend::readSelection(const AccessibleElementPtr &element)
{
    if (!element)
        return std::nullopt;
    const AccessibleRead<TextRange> range = element->selectedTextRange();
    if (!range.value) {
        if (!accessibleError::meansAbsent(range.error))
            reportAXError(QStringLiteral("AXSelectedTextRange"), range.error);
        return std::nullopt;
    }
    // Negative positions or lengths cannot describe a selection, so callers get no reading instead
    // of a range they might use for offsets.
    if (range.value->location < 0 || range.value->length < 0)
        return std::nullopt;
    TextSelectionReading reading{*range.value, std::nullopt};
    // The length may stay unset when it cannot be read; the selection is returned all the same.
    reading.valueLength = element->valueLength().value;
    return reading;
}

bool SystemTextInsertionBackend::setSelectedRange(const AccessibleElementPtr &element, TextRange range)
{
    return element && element->setSelectedTextRange(range) == accessibleError::kNone;
}

// Replaces the selection and judges the outcome by reading the field back. Unsupported means that
// the element does not offer the write, accepted that it reported success with no contrary
// read-back, and uncertain that the text may or may not be there.
TextAXWriteResult SystemTextInsertionBackend::writeSelectedText(const QString &text, const AccessibleElementPtr &element)
{
    if (!element || !element->isSelectedTextSettable())
        return TextAXWriteResult::unsupported;
    // What the field must read afterwards; a toolkit may take the write and still keep less
    // or other text than it was given.
    const std::optional<QString> before = element->value().value;
    // Value and selection must both be read before the write, which changes them. With "abc", one
    // unit selected at position 1 and the text "X", the field is expected to read "aXc". If either
    // is missing, there is nothing to compare and success rests on the return code alone.
    const std::optional<TextRange> selection = element->selectedTextRange().value;
    const std::optional<QString> expected
        = before && selection ? replaceUTF16Range(*before, *selection, text) : std::nullopt;
    const int code = element->setSelectedText(text);
    if (code == accessibleError::kNone) {
        // A read that fails here has no value and so differs from the expected text, which makes
        // the outcome uncertain as well.
        if (expected && element->value().value != expected) {
            reportAXError(QStringLiteral("write_selected_text_readback"), accessibleError::kFailure);
            return TextAXWriteResult::uncertain;
        }
        return TextAXWriteResult::accepted;
    }
    reportAXError(QStringLiteral("write_selected_text"), code);
    // These codes say that the operation is not offered. Any other error, such as a missing
    // answer, may arrive after the program has already taken the text, so it cannot be reported as
    // nothing written.
    if (code == accessibleError::kAttributeUnsupported || code == accessibleError::kNotImplemented)
        return TextAXWriteResult::unsupported;
    return TextAXWriteResult::uncertain;
}

std::uint64_t SystemTextInsertionBackend::heldModifierFlags()
{
    return m_keyboard.heldModifierFlags();
}

bool SystemTextInsertionBackend::typesPastHeldModifiers() const
{
    return m_keyboard.liftsHeldModifiers();
}

std::optional<KeyboardFocus> SystemTextInsertionBackend::keyboardFocus()
{
    return m_keyboard.keyboardFocus();
}

// Types one chunk, either bound to a given window or to whatever has the keyboard focus. The chunk
// is taken by value because the coroutine may be suspended after the caller's own string is gone.
QCoro::Task<TypedText> SystemTextInsertionBackend::postKeyboardChunk(QString chunk,
                                                                      std::optional<std::uint32_t> intoWindow)
{
    if (intoWindow)
        co_return co_await m_keyboard.postTextInto(std::move(chunk), kSyntheticEventTag, *intoWindow);
    // Measured before the chunk is moved away, since a moved-from string no longer reliably holds
    // its length.
    const qsizetype length = chunk.size();
    const bool isPosted = co_await m_keyboard.postText(std::move(chunk), kSyntheticEventTag);
    // Untargeted keys that failed may have gone in part; nothing says how much.
    co_return isPosted ? TypedText{TypedText::Outcome::complete, length} : TypedText{};
}

// The focused element's role is only a help here: if accessibility is unavailable or does not
// answer, the application's identifier, passed on as the window class, decides alone. A program
// that is no longer running and has no known role gets the default, Control+V.
std::optional<PasteShortcut> SystemTextInsertionBackend::pasteShortcut(qint64 processId)
{
    std::optional<AccessibleRole> role;
    if (m_accessibility.isAvailable()) {
        if (AccessibleElementPtr application = m_accessibility.applicationElement(processId)) {
            // The time-out covers both the focus query and the role read that follows it.
            ScopedMessagingTimeout timeout(m_accessibility, kObservationTimeout);
            const AccessibleRead<AccessibleElementPtr> focused = m_accessibility.focusedElement(application);
            if (focused.value && *focused.value)
                role = (*focused.value)->role().value;
        }
    }
    const std::optional<RunningApplication> application = m_workspace.runningApplication(processId);
    return pasteShortcutFor(role, application ? application->identifier.value_or(QString()) : QString());
}

bool SystemTextInsertionBackend::postPasteShortcut(PasteShortcut shortcut)
{
    // Control+V is the paste shortcut of X11 toolkits, Control+Shift+V that of terminals. The
    // modifiers are pressed by the program itself, so the flags of the V key say exactly them.
    const bool withShift = shortcut == PasteShortcut::controlShiftV;
    // Keys go down in the order Control, Shift, V and come up in reverse, so that the modifiers
    // are held for the whole stroke of V.
    bool posted = m_keyboard.postKey(keycodes::kLeftControl, true, kSyntheticEventTag);
    if (withShift)
        posted = posted && m_keyboard.postKey(keycodes::kLeftShift, true, kSyntheticEventTag);
    posted = posted && m_keyboard.postKey(kVKeyCode, true, kSyntheticEventTag);
    // The release is called before the earlier result is tested, so it is sent even after a failed
    // press. If the Shift press fails, V is not pressed, yet V, Shift and Control are all released
    // and no modifier stays down. The result is true only when every event was posted.
    posted = m_keyboard.postKey(kVKeyCode, false, kSyntheticEventTag) && posted;
    if (withShift)
        posted = m_keyboard.postKey(keycodes::kLeftShift, false, kSyntheticEventTag) && posted;
    posted = m_keyboard.postKey(keycodes::kLeftControl, false, kSyntheticEventTag) && posted;
    return posted;
}

std::optional<RunningApplication> SystemTextInsertionBackend::frontmostApplication()
{
    return m_workspace.frontmostApplication();
}

std::optional<RunningApplication> SystemTextInsertionBackend::runningApplication(qint64 processId)
{
    return m_workspace.runningApplication(processId);
}

bool SystemTextInsertionBackend::activateApplication(qint64 processId)
{
    return m_workspace.activate(processId);
}

void SystemTextInsertionBackend::raiseWindowAndFocus(const AccessibleElementPtr &window,
                                                     const AccessibleElementPtr &element)
{
    // The window manager raised and un-minimised the application's window when it was
    // activated; within the window the element takes the focus over accessibility.
    Q_UNUSED(window);
    // Without an element there is nothing to focus, and the window is left as the activation put
    // it.
    if (!element)
        return;
    ScopedMessagingTimeout timeout(m_accessibility, kObservationTimeout);
    // A refused focus is only reported, not returned, so a caller has to observe the focus again
    // to learn whether it moved.
    if (const int code = element->grabFocus(); code != accessibleError::kNone && !accessibleError::meansAbsent(code))
        reportAXError(QStringLiteral("AXFocused"), code);
}

} // namespace talvenor
