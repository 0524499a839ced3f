/*
 * Captures the text field that has the focus, then supplies the checks, write primitives and
 * bookkeeping used to put text into it. captureTarget returns at once with a target that knows
 * only its application; runCapture fills in window, element, text and selection over several looks
 * and settles the outcome. The posting methods compare focus, frontmost process or interaction
 * clock with the recorded values, and repeat checks after waits, since the user may act or the
 * service may be destroyed during a co_await. Targets are held weakly in m_targets, which lets one
 * write update the ranges and flags of others on the same field.
 */
#include "insertion/TextInsertionService.h"

#include "insertion/InsertionLogging.h"
#include "insertion/TextInsertionBackend.h"
#include "insertion/TextRangeEdits.h"
#include "platform/TextInputInteractionClock.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace talvenor {

namespace {

// Where another target's inserted span lies after an edit of the same text; none when the
// edit overlapped it (the span no longer exists as written).
std::optional<TextRange> movedInsertedRange(TextRange inserted, TextRange edit, qint64 insertedLength)
{
    // p and q are the span's start and length, c and d the edit's, e the length of the new text. A
    // span {10, 5} after the edit {2, 3} that wrote 7 units becomes {10 + 7 - 3, 5} = {14, 5}.
    const qint64 p = inserted.location, q = inserted.length;
    const qint64 c = edit.location, d = edit.length, e = insertedLength;
    // Ranges that only touch do not intersect: the edit {5, 5} ends at 10, where the span {10, 5}
    // starts, and 10 < 10 is false.
    const bool intersects = std::max(p, c) < std::min(p + q, c + d);
    // An edit of length 0 never passes the test above, so a pure insertion is tested separately.
    // At 12 it splits the span {10, 5}; at 10 or 15 it leaves the span whole.
    const bool insertionInside = d == 0 && p < c && c < p + q;
    if (intersects || insertionInside)
        return std::nullopt;
    // An edit behind the span leaves it where it is. An insertion exactly at its start falls
    // through and pushes it along. Negative values are not calculated with; the span comes back
    // unchanged.
    if (p < 0 || c < 0 || d < 0 || e < 0 || p < c || (d > 0 && p < c + d))
        return inserted;
    return TextRange{p + e - d, q};
}

} // namespace

TextInsertionService::TextInsertionService(TextInsertionBackend &backend, Clock &clock,
                                           TextInputInteractionClock &interactionClock, QObject *parent)
    : QObject(parent)
    , onDiagnostic([](const QString &line) { qCInfo(lcInsertion).noquote() << line; })
    , m_backend(backend)
    , m_clock(clock)
    , m_interactionClock(interactionClock)
{
    QPointer<TextInsertionService> self(this);
    // Calls the program was too busy to answer are counted here, and lookAtFocus compares the
    // count before and after a look. The backend keeps this callback, hence the guarded pointer
    // instead of a plain this.
    m_backend.onAXError = [self](const QString &operation, int code) {
        if (self && code == accessibleError::kCannotComplete)
            ++self->m_unansweredCalls;
        if (self && self->onDiagnostic)
            self->onDiagnostic(QStringLiteral("[TextInsertion] ax_operation=%1 error=%2").arg(operation).arg(code));
    };
}

TextInsertionService::~TextInsertionService()
{
    // The backend is held by reference and written to here, so it must outlive the service.
    m_backend.onAXError = nullptr;
}

void TextInsertionService::log(const TextInsertionTarget &target, const QString &event)
{
    if (onDiagnostic)
        onDiagnostic(QStringLiteral("[TextInsertion] session=%1 %2").arg(target.logId(), event));
}

bool TextInsertionService::fieldShows(const AccessibleElementPtr &element, const QString &text)
{
    // An unreadable field gives an empty optional, which equals no string, so it does not pass as
    // a field showing empty text.
    return element && m_backend.readValue(element) == text;
}

bool TextInsertionService::isSelectionAt(const AccessibleElementPtr &element, TextRange range)
{
    if (!element)
        return false;
    const std::optional<TextSelectionReading> reading = m_backend.readSelection(element);
    return reading && selectionMatchesRange(range, *reading);
}

// Targets whose own write is in flight or finished are left out; only those still waiting to write
// are affected by what happened on their field.
std::vector<TextInsertionService::TargetPtr> TextInsertionService::idleTargetsOnElement(const TextInsertionTarget &target)
{
    std::vector<TargetPtr> idle;
    for (TargetPtr &other : liveTargets()) {
        if (other.get() != &target && other->writeState == TextWriteState::idle
            && sameElement(other->element, target.element))
            idle.push_back(std::move(other));
    }
    return idle;
}

// Later writers cannot rely on what the field holds now, so the idle targets on it are flagged. A
// target captured after this moment gets the same flag in resolveCapture.
void TextInsertionService::markDeliveryUncertain(TextInsertionTarget &target)
{
    target.deliveryUncertain = true;
    target.writeState = TextWriteState::uncertain;
    for (const TargetPtr &other : idleTargetsOnElement(target))
        other->predecessorUncertain = true;
}

// The returned pointers own the targets, so none can disappear while a caller walks the list, even
// if m_targets changes meanwhile.
std::vector<TextInsertionService::TargetPtr> TextInsertionService::liveTargets()
{
    std::vector<TargetPtr> live;
    for (const auto &entry : m_targets) {
        if (TargetPtr target = entry.lock())
            live.push_back(std::move(target));
    }
    return live;
}

void TextInsertionService::dropDeadTargets()
{
    std::erase_if(m_targets, [](const std::weak_ptr<TextInsertionTarget> &entry) { return entry.expired(); });
}

void TextInsertionService::registerTarget(const TargetPtr &target)
{
    dropDeadTargets();
    m_targets.push_back(target);
}

// The timer lives in the coroutine's frame until it fires. Nothing after the await touches a
// member, so the service may be gone by then; callers that go on using it must check their own
// QPointer first.
QCoro::Task<> TextInsertionService::wait(std::chrono::milliseconds duration)
{
    ++m_waitsBegun;
    std::unique_ptr<ClockTimer> timer = m_clock.createTimer();
    timer->start(duration);
    co_await qCoro(timer.get(), &ClockTimer::timedOut);
}

// ---- capture -------------------------------------------------------------------------------

TextInsertionService::TargetPtr TextInsertionService::captureTarget()
{
    // Taken before the observation, so the time that takes counts towards kCaptureDeadline.
    const MonotonicTime start = m_clock.monotonicNow();
    // Only what the desktop already told this program: reading another application's
    // accessibility tree takes round trips that the hotkey must not wait for.
    const std::optional<TextFocusObservation> observation = m_backend.frontmostApplicationObservation();
    if (!observation) {
        if (onDiagnostic && !m_backend.observationMiss().isEmpty())
            onDiagnostic(QStringLiteral("[TextInsertion] capture=no_target reason=%1").arg(m_backend.observationMiss()));
        return nullptr;
    }

    TextInsertionTarget::Capture capture;
    capture.processIdentifier = observation->processIdentifier;
    capture.sourceContext = observation->context;
    capture.appIcon = observation->appIcon;
    capture.applicationIdentity = {observation->processIdentifier, observation->context.bundleID,
                                   observation->appLaunchDate};
    capture.captureFocusGeneration = observation->focusGeneration;
    auto target = std::make_shared<TextInsertionTarget>(std::move(capture));
    registerTarget(target);
    // Must come before runCapture, whose settle step acts only on a pending target. The capture
    // runs detached and is given only a weak pointer, so dropping the returned pointer ends it.
    target->setCapturePending(true);
    runCapture(target, start + kCaptureDeadline);
    return target;
}

// Tells a window that does not exist from one a busy program failed to report. If the look finds
// no window and the count went from 4 to 5, the window is unanswered; if it is still 4, the
// program answered and simply named none.
template<typename Look>
TextInsertionService::FocusLook TextInsertionService::lookAtFocus(Look look)
{
    const quint64 unansweredBefore = m_unansweredCalls;
    FocusLook result{look()};
    result.isWindowUnanswered
        = result.observation && !result.observation->window && m_unansweredCalls != unansweredBefore;
    return result;
}

// The outcome is stored before the flag is cleared, so whoever sees the capture as no longer
// pending can already read how it ended.
void TextInsertionService::settleCapture(TextInsertionTarget &target, TextInsertionTarget::CaptureOutcome outcome)
{
    target.captureOutcome = outcome;
    target.setCapturePending(false);
}

// Attempt 1 is isFirstCaptureAttemptRetried, which either finishes the capture or asks for more.
// The loop then looks again after each kCaptureRetryDelay until the field resolves, the focus
// moves or a limit is reached. With no window known, the naming limits apply; once there is one,
// the attempt count and the field deadline do.
QCoro::Task<> TextInsertionService::runCapture(std::weak_ptr<TextInsertionTarget> weakTarget, MonotonicTime deadline)
{
    using Outcome = TextInsertionTarget::CaptureOutcome;
    QPointer<TextInsertionService> self(this);
    // A capture that ended without finding out more (the target released or cancelled).
    const auto settle = [&weakTarget] {
        // The pending test keeps an outcome the first attempt has already settled. No service is
        // needed here, so this also works after the service was destroyed.
        if (TargetPtr target = weakTarget.lock(); target && target->isCapturePending())
            settleCapture(*target, Outcome::pending);
    };
    const MonotonicTime start = m_clock.monotonicNow();
    // Attempt 1 once the hotkey's own work is done.
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await qCoro(&turn, &QTimer::timeout);
    }
    // The target is held only between two waits, so that releasing it ends the capture.
    TargetPtr first = weakTarget.lock();
    const bool retries = self && first && !first->isCancelled() && isFirstCaptureAttemptRetried(*first);
    const std::chrono::milliseconds namingDeadline =
        first && isYoungProgram(*first) ? kYoungProgramWindowNamingDeadline : kWindowNamingDeadline;
    first.reset();
    if (!retries) {
        settle();
        co_return;
    }
    // The field is looked at up to kLastCaptureAttempt times within kCaptureDeadline, counted from
    // the look that first found the window; a window the tree does not name yet, or that a program
    // too busy to answer has not named, is waited for.
    int lastAttempt = kLastCaptureAttempt;
    MonotonicTime fieldDeadline = deadline;
    bool isWindowUnanswered = false;
    bool isTreeMissing = false;
    for (int attempt = 2;; ++attempt) {
        co_await wait(kCaptureRetryDelay);
        TargetPtr target = weakTarget.lock();
        if (!self || !target || target->isCancelled()) {
            // The local pointer goes first: if it was the last one, the target is destroyed here
            // and settle finds nothing to lock.
            target.reset();
            settle();
            co_return;
        }
        const MonotonicTime now = m_clock.monotonicNow();
        // A program still showing no tree at all is not waited for longer: most such never show one.
        if (!target->window && !isWindowUnanswered
            && now - start >= (isTreeMissing ? kWindowNamingDeadline : namingDeadline)) {
            // Showing no tree ends the wait at kWindowNamingDeadline even for a young program, and
            // the target is cancelled. A program that has a tree but names no window gets the full
            // namingDeadline and keeps its target, with windowNotShown as the outcome.
            if (isTreeMissing) {
                dropTargetWithoutTree(*target);
                co_return;
            }
            // This round has not looked yet, so the log names the attempt before it.
            log(*target, QStringLiteral("capture=window_unavailable attempt=%1").arg(attempt - 1));
            settleCapture(*target, Outcome::windowNotShown);
            co_return;
        }
        const bool isPastField = attempt > lastAttempt || now >= fieldDeadline;
        // A program too busy to answer while its window is awaited is asked for it as long as one
        // whose tree does not name it yet, and at least for the looks a found window gets once it
        // went busy.
        const bool isPastNaming = now - start >= namingDeadline;
        // With a window, running out of attempts or time means no text field was found. Without
        // one, only a program that did not answer gets this far, and it is given up only when both
        // the field limits and the naming limit have passed.
        if (isPastField && (target->window || (isWindowUnanswered && isPastNaming))) {
            settleCapture(*target, target->window ? Outcome::noTextField : Outcome::windowNotShown);
            co_return;
        }
        const FocusLook look = lookAtFocus([this] { return m_backend.currentObservation(); });
        const std::optional<TextFocusObservation> &observation = look.observation;
        // Worked out anew each round. An empty observation is waited out only for a young program
        // that is still in front and has no known window; in other cases it counts as a change of
        // target further down.
        isTreeMissing = !target->window && !observation && isYoungProgramInFront(*target);
        if (isTreeMissing)
            continue;
        // The window the first attempt was not told of, in the same program.
        if (!target->window && observation && observation->processIdentifier == target->processIdentifier) {
            // Remembered so that the limits are extended only when a busy spell begins. Extending
            // them on each unanswered look would keep the capture waiting as long as the program
            // stays busy.
            const bool wasUnanswered = isWindowUnanswered;
            isWindowUnanswered = look.isWindowUnanswered;
            if (isWindowUnanswered) {
                // A program that answered until now is busy for a moment: it gets the looks a
                // window just found gets, counted from here.
                if (!wasUnanswered) {
                    // Were kLastCaptureAttempt 5, a busy spell starting on attempt 4 would move
                    // the last one to 4 + 5 - 2 = 7. That gives looks 4 to 7, as many as attempts
                    // 2 to 5. The max keeps a limit that is already later.
                    lastAttempt = std::max(lastAttempt, attempt + kLastCaptureAttempt - 2);
                    fieldDeadline = std::max(fieldDeadline, now + kCaptureDeadline);
                }
                log(*target, QStringLiteral("capture=window_unanswered attempt=%1").arg(attempt));
                continue;
            }
            if (!observation->window)
                continue;
            // This also takes over the observation's focus generation, so the change test below
            // passes in this round and the field is tried at once with the same observation.
            adoptWindow(*target, *observation);
            lastAttempt = std::max(lastAttempt, attempt + kLastCaptureAttempt - 2);
            fieldDeadline = std::max(fieldDeadline, now + kCaptureDeadline);
        }
        // The null test must stay first, since the others dereference the observation. Comparing
        // generations also catches a focus that left and came back to the same window between two
        // looks.
        const bool changed = !observation || observation->processIdentifier != target->processIdentifier
            || !sameElement(observation->window, target->window)
            || observation->focusGeneration != target->captureFocusGeneration;
        if (changed) {
            log(*target, QStringLiteral("capture=target_changed attempt=%1").arg(attempt));
            settleCapture(*target, Outcome::focusMoved);
            co_return;
        }
        // A failed try changes nothing in the target, so the next round can start over with a new
        // observation.
        if (resolveCapture(*target, *observation)) {
            log(*target, QStringLiteral("capture=resolved attempt=%1").arg(attempt));
            settleCapture(*target, Outcome::resolved);
            co_return;
        }
        log(*target, QStringLiteral("capture=unavailable attempt=%1").arg(attempt));
    }
}

// Returns true if later attempts may still find the window or the field. Before returning false it
// has either settled the capture or cancelled the target, so the caller has no outcome left to
// choose.
bool TextInsertionService::isFirstCaptureAttemptRetried(TextInsertionTarget &target)
{
    using Outcome = TextInsertionTarget::CaptureOutcome;
    const FocusLook look = lookAtFocus([this] { return m_backend.currentObservation(); });
    const std::optional<TextFocusObservation> &observation = look.observation;
    if (!observation) {
        if (isYoungProgramInFront(target)) {
            log(target, QStringLiteral("capture=tree_pending attempt=1"));
            return true;
        }
        dropTargetWithoutTree(target);
        return false;
    }
    if (observation->processIdentifier != target.processIdentifier) {
        log(target, QStringLiteral("capture=target_changed attempt=1"));
        settleCapture(target, Outcome::focusMoved);
        return false;
    }
    // resolveCapture compares the observation with the target's window, so the window is adopted
    // first. A null window is adopted too: the context and focus generation are still of use, and
    // the null tells runCapture to keep waiting for a window.
    adoptWindow(target, *observation);
    if (resolveCapture(target, *observation)) {
        log(target, QStringLiteral("capture=resolved attempt=1"));
        settleCapture(target, Outcome::resolved);
        return false;
    }
    if (!observation->window) {
        // The program is frontmost because the window manager made one of its windows the
        // active one: a window its tree does not name (yet, or while it is too busy to answer)
        // is asked for again.
        log(target, look.isWindowUnanswered ? QStringLiteral("capture=window_unanswered attempt=1")
                                            : QStringLiteral("capture=window_pending attempt=1"));
    }
    return true;
}

// Without a known launch date a program counts as old and gets the shorter limits. The age comes
// from the wall clock, because the launch date is a calendar time.
bool TextInsertionService::isYoungProgram(const TextInsertionTarget &target) const
{
    const std::optional<QDateTime> &launched = target.applicationIdentity.launchDate;
    return launched && launched->secsTo(m_clock.wallNow()) < kYoungProgramAge.count();
}

bool TextInsertionService::isYoungProgramInFront(const TextInsertionTarget &target)
{
    return isYoungProgram(target) && isFrontmost(target.processIdentifier);
}

void TextInsertionService::dropTargetWithoutTree(TextInsertionTarget &target)
{
    // Nothing to capture after all (an application without an accessibility tree): the target
    // stands for no target, and nothing is ever delivered to it.
    if (!m_backend.observationMiss().isEmpty())
        log(target, QStringLiteral("capture=no_target reason=%1").arg(m_backend.observationMiss()));
    // Set before cancel, so code that reacts to the cancellation can already read the reason.
    target.captureOutcome = TextInsertionTarget::CaptureOutcome::noAccessibilityTree;
    target.cancel();
}

// Callers check first that the observation belongs to the target's process. The focus generation
// stored here is the one later looks are compared with.
void TextInsertionService::adoptWindow(TextInsertionTarget &target, const TextFocusObservation &observation)
{
    target.window = observation.window;
    target.windowFrame = observation.windowFrame;
    target.sourceContext = observation.context;
    target.captureFocusGeneration = observation.focusGeneration;
    target.messagePane = observation.messagePane;
    target.messagePaneFrame = observation.messagePaneFrame;
}

// Fills in the field only if element, text and selection are all readable and read the same twice.
// Each failing step returns false before anything is stored, so a target is never left half
// resolved.
bool TextInsertionService::resolveCapture(TextInsertionTarget &target, const TextFocusObservation &observation)
{
    if (observation.processIdentifier != target.processIdentifier || !sameElement(observation.window, target.window)
        || !observation.element)
        return false;
    const AccessibleElementPtr &element = observation.element;
    if (!m_backend.isElementValid(element, target.window, target.processIdentifier))
        return false;
    const std::optional<QString> value = m_backend.readValue(element);
    if (!value)
        return false;
    const std::optional<TextSelectionReading> selection = m_backend.readSelection(element);
    // The selection must fit the text just read. size() counts UTF-16 units, so "a" followed by an
    // emoji outside the basic plane has length 3, not 2.
    if (!selection || !selectionMatchesRange(selection->range, {selection->range, value->size()}))
        return false;
    // A field still updating reads differently the second time.
    const std::optional<QString> secondValue = m_backend.readValue(element);
    if (secondValue != value)
        return false;
    const std::optional<TextSelectionReading> secondSelection = m_backend.readSelection(element);
    if (!secondSelection || !selectionMatchesRange(selection->range, *secondSelection))
        return false;

    target.element = element;
    target.captureFocusGeneration = observation.focusGeneration;
    // Both copies start out equal. commitVerifiedWrite moves baseline on with each verified write
    // and leaves originalDraft alone.
    target.baseline = *value;
    target.originalDraft = *value;
    target.selectionRange = selection->range;
    target.messagePaneFrame = observation.messagePaneFrame;
    target.messagePane = observation.messagePane;
    target.captureOutcome = TextInsertionTarget::CaptureOutcome::resolved;
    // Uncertainty passes from target to target. If A's write is uncertain and B was captured after
    // it, B carries the flag, and C captured later inherits it from B even when A has been
    // released.
    target.predecessorUncertain = false;
    for (const TargetPtr &other : liveTargets()) {
        if (other.get() == &target)
            continue;
        const bool isUncertain = other->writeState == TextWriteState::uncertain || other->predecessorUncertain;
        if (isUncertain && sameElement(other->element, element)) {
            target.predecessorUncertain = true;
            break;
        }
    }
    return true;
}

// None means the text cannot be vouched for or read; an empty field gives an empty string instead.
// Callers have to keep the two apart.
std::optional<QString> TextInsertionService::currentText(const TargetPtr &target)
{
    if (!target || target->isCancelled() || !target->isClean() || !target->element || !target->window)
        return std::nullopt;
    if (!m_backend.isElementValid(target->element, target->window, target->processIdentifier))
        return std::nullopt;
    return m_backend.readValue(target->element);
}

// ---- target tests --------------------------------------------------------------------------

bool TextInsertionService::isTargetWritable(const TextInsertionTarget &target)
{
    // The target's own flags are tested first and cost nothing. The validity question goes to the
    // platform, and only once element and window are known to be set.
    return !target.isCancelled() && target.isClean() && target.element && target.window
        && m_backend.isElementValid(target.element, target.window, target.processIdentifier);
}

std::optional<TextFocusObservation> TextInsertionService::observeFocus(const TextInsertionTarget &target)
{
    // The captured window and element are passed as the likely ones, which spares the backend a
    // search through the tree if the focus is still there.
    FocusLook look = lookAtFocus([&] { return m_backend.focusObservation(target.window, target.element); });
    // A program too busy to say which of its windows has the focus has not shown that the focus
    // moved: as if no look could be made.
    if (look.isWindowUnanswered)
        return std::nullopt;
    // A member of a local variable is not moved implicitly on return, so without std::move the
    // whole observation would be copied.
    return std::move(look.observation);
}

bool TextInsertionService::isFocusOnTarget(const TextInsertionTarget &target)
{
    const std::optional<TextFocusObservation> observation = observeFocus(target);
    return observation && observation->processIdentifier == target.processIdentifier
        && sameElement(observation->window, target.window) && sameElement(observation->element, target.element);
}

std::optional<RunningApplication> TextInsertionService::runningApplication(const TextApplicationIdentity &identity)
{
    return identity.runningApplication([this](qint64 pid) { return m_backend.runningApplication(pid); });
}

bool TextInsertionService::isFrontmost(qint64 processId)
{
    const std::optional<RunningApplication> frontmost = m_backend.frontmostApplication();
    return frontmost && frontmost->processId == processId;
}

// Checks process and window but not the element: focus on another element of the same window still
// passes. isFocusOnTarget is the stricter test. The look at the focus comes last because it asks
// the target program.
std::optional<TextFocusObservation> TextInsertionService::frontmostTargetObservation(const TextInsertionTarget &target)
{
    if (target.isCancelled() || !runningApplication(target.applicationIdentity)
        || !isFrontmost(target.applicationIdentity.pid))
        return std::nullopt;
    std::optional<TextFocusObservation> observation = observeFocus(target);
    if (!observation || observation->processIdentifier != target.processIdentifier
        || !sameElement(observation->window, target.window))
        return std::nullopt;
    return observation;
}

bool TextInsertionService::isLiveTypingEligible(const TextInsertionTarget &target)
{
    // A target without a recorded generation was never set up for live typing, and testing that
    // first guards the dereference below. A single user interaction since then advances the clock
    // and ends eligibility.
    return target.liveInteractionGeneration && !target.isCancelled() && target.isClean()
        && *target.liveInteractionGeneration == m_interactionClock.value()
        && runningApplication(target.applicationIdentity) && isFrontmost(target.applicationIdentity.pid);
}

// ---- delivery primitives -------------------------------------------------------------------

bool TextInsertionService::setSelectedRange(const AccessibleElementPtr &element, TextRange range)
{
    return m_backend.setSelectedRange(element, range);
}

TextAXWriteResult TextInsertionService::writeSelectedText(const QString &text, const AccessibleElementPtr &element)
{
    return m_backend.writeSelectedText(text, element);
}

// Types the text piece by piece and stops at the first piece that may not go or does not arrive
// whole. The result is sent only if all pieces completed, partial if some of the text was typed,
// and notSent if nothing was.
QCoro::Task<TextEventWriteResult> TextInsertionService::postKeyboardText(QString text, qint64 processId,
                                                                         TargetPtr target, bool isLive,
                                                                         qint64 generation,
                                                                         std::function<bool()> isConfirmed)
{
    const QStringList chunks = splitIntoKeyboardChunks(text, kKeyboardChunkLimit);
    if (chunks.isEmpty() || !target)
        co_return TextEventWriteResult::notSent;
    QPointer<TextInsertionService> self(this);
    // A live call whose target has no recorded generation is checked like an ordinary one.
    // isLiveTypingUndisturbed dereferences that generation, so it must be reached only when this
    // is true.
    const bool isLiveTarget = isLive && target->liveInteractionGeneration.has_value();
    qint64 focusGenerationAtStart = 0;
    std::optional<std::uint32_t> keyWindow;
    qsizetype posted = 0;
    bool isAnyTyped = false;
    for (const QString &chunk : chunks) {
        // Before the checks, which must hold after any wait.
        const bool isReleased = co_await awaitModifiersReleased(target);
        if (!self || !isReleased)
            break;
        bool mayPost = false;
        if (posted == 0) {
            // The full confirmation, once, before the first piece; the user is looked for after
            // the look at the focus, the slowest question.
            mayPost = (!isLiveTarget
                       || (frontmostTargetObservation(*target) && isLiveTypingUndisturbed(*target, generation)))
                && isConfirmed && isConfirmed();
            // Read after the confirmation, which can take a while, so that later pieces are
            // compared with the focus as it was when the typing was allowed.
            focusGenerationAtStart = m_backend.focusGeneration();
        } else {
            // Between pieces a check that asks the target program nothing: it is busy taking in
            // the keys just sent, and waiting for its answer would hold the typing up. The
            // read-back afterwards sees whether they landed.
            mayPost = (isLiveTarget ? isLiveTypingUndisturbed(*target, generation)
                                    : !target->isCancelled() && target->isClean() && target->element && target->window
                                         && runningApplication(target->applicationIdentity)
                                         && isFrontmost(target->applicationIdentity.pid))
                && m_backend.focusGeneration() == focusGenerationAtStart;
        }
        // X11 delivers synthetic keys to whichever window has the focus, not to a process:
        // they are sent only while the process is frontmost.
        mayPost = mayPost && isFrontmost(processId);
        // Bound once, for the first piece. Later pieces carry the same window, so their keys stop
        // as soon as it loses the keyboard focus.
        if (mayPost && posted == 0)
            mayPost = bindKeysToFocus(*target, processId, keyWindow);
        if (!mayPost)
            break;
        // (g++ 12 evaluates a co_await inside && or || even when the left side decides.)
        const TypedText typed = co_await m_backend.postKeyboardChunk(chunk, keyWindow);
        // A piece cut short still counts here. If the first of three pieces stops after 2 units,
        // posted stays 0 but the result is partial, which tells the caller that the field may have
        // changed.
        isAnyTyped = isAnyTyped || typed.typedLength > 0;
        if (!self || !isChunkComplete(*target, typed))
            break;
        ++posted;
    }
    if (posted == chunks.size())
        co_return TextEventWriteResult::sent;
    co_return isAnyTyped ? TextEventWriteResult::partial : TextEventWriteResult::notSent;
}

bool TextInsertionService::bindKeysToFocus(const TextInsertionTarget &target, qint64 processId,
                                           std::optional<std::uint32_t> &keyWindow)
{
    // The window manager names the new active window only after the server has moved the
    // keyboard focus to it: the keys are bound to the window the server has them go to, which
    // must be the process's own.
    const std::optional<KeyboardFocus> focus = m_backend.keyboardFocus();
    keyWindow.reset();
    // If the keyboard cannot tell where the focus is, keyWindow stays empty and the keys go out
    // unbound, with only the frontmost check behind them.
    if (!focus)
        return true;
    if (focus->processId != processId) {
        log(target, QStringLiteral("keyboard=focus_elsewhere typed_units=0"));
        return false;
    }
    keyWindow = focus->window;
    return true;
}

bool TextInsertionService::isChunkComplete(const TextInsertionTarget &target, const TypedText &typed)
{
    if (typed.outcome == TypedText::Outcome::focusElsewhere)
        log(target, QStringLiteral("keyboard=focus_elsewhere typed_units=%1").arg(typed.typedLength));
    return typed.outcome == TypedText::Outcome::complete;
}

// The target must have a live generation when this is called. It makes no look at the focus inside
// the program, which is why it can run between two pieces without holding up the typing.
bool TextInsertionService::isLiveTypingUndisturbed(const TextInsertionTarget &target, qint64 generation)
{
    // No user key, click or application switch since live typing began and since this write
    // began, and the target still in front.
    const qint64 clockValue = m_interactionClock.value();
    return !target.isCancelled() && target.isClean() && clockValue == *target.liveInteractionGeneration
        && clockValue == generation && runningApplication(target.applicationIdentity)
        && isFrontmost(target.applicationIdentity.pid);
}

QCoro::Task<bool> TextInsertionService::awaitModifiersReleased(TargetPtr target)
{
    QPointer<TextInsertionService> self(this);
    const MonotonicTime start = m_clock.monotonicNow();
    const auto waited = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonicNow() - start);
    };
    bool hasWaited = false;
    if (m_backend.typesPastHeldModifiers())
        co_return true;
    while (m_backend.heldModifierFlags() != 0) {
        // Gives up as soon as the next poll would no longer fit. With a poll of 50 ms and a
        // patience of 1000 ms, it would still wait at 950 and stop at 1000.
        if (waited() + kHeldModifierPoll > kHeldModifierPatience) {
            log(*target, QStringLiteral("keyboard=held_modifiers released=false waited_ms=%1").arg(waited().count()));
            co_return false;
        }
        hasWaited = true;
        co_await wait(kHeldModifierPoll);
        if (!self)
            co_return false;
    }
    if (hasWaited)
        log(*target, QStringLiteral("keyboard=held_modifiers released=true waited_ms=%1").arg(waited().count()));
    co_return true;
}

// Types on top of text that is only predicted, so it has no field content to confirm against. It
// relies on the lease's interaction generation and on the target's window being in front.
QCoro::Task<TextEventWriteResult> TextInsertionService::postKeyboardTextUnderLease(QString text, qint64 processId,
                                                                                   qint64 leaseGeneration,
                                                                                   TargetPtr target)
{
    const QStringList chunks = splitIntoKeyboardChunks(text, kKeyboardChunkLimit);
    if (chunks.isEmpty() || !target)
        co_return TextEventWriteResult::notSent;
    QPointer<TextInsertionService> self(this);
    std::optional<std::uint32_t> keyWindow;
    qsizetype posted = 0;
    bool isAnyTyped = false;
    for (const QString &chunk : chunks) {
        const bool isReleased = co_await awaitModifiersReleased(target);
        if (!self || !isReleased)
            break;
        // Unlike in postKeyboardText, the full look at the focus is repeated before each piece.
        // Once the clock has moved on, the user may have changed the field and the prediction no
        // longer holds, so the remaining pieces are not typed.
        if (m_interactionClock.value() != leaseGeneration || !frontmostTargetObservation(*target)
            || !isFrontmost(processId))
            break;
        if (posted == 0 && !bindKeysToFocus(*target, processId, keyWindow))
            break;
        const TypedText typed = co_await m_backend.postKeyboardChunk(chunk, keyWindow);
        isAnyTyped = isAnyTyped || typed.typedLength > 0;
        if (!self || !isChunkComplete(*target, typed))
            break;
        ++posted;
    }
    if (posted == chunks.size())
        co_return TextEventWriteResult::sent;
    co_return isAnyTyped ? TextEventWriteResult::partial : TextEventWriteResult::notSent;
}

// Puts the text on the clipboard, sends the paste shortcut and then restores what was there. The
// refusals that need no clipboard come first, so in those cases the user's clipboard is never
// touched. The result sent means only that the shortcut went out, not that the text arrived.
QCoro::Task<TextEventWriteResult> TextInsertionService::pasteText(QString text, qint64 processId,
                                                                  std::function<bool()> isConfirmed)
{
    if (!isConfirmed || !isConfirmed())
        co_return TextEventWriteResult::notSent;
    // Control+V under the user's Alt is no paste. Typing has waited for the user already; nothing
    // runs between here and the shortcut, so the check holds for it.
    if (m_backend.heldModifierFlags() != 0) {
        if (onDiagnostic)
            onDiagnostic(QStringLiteral("[TextInsertion] paste=refused reason=held_modifiers"));
        co_return TextEventWriteResult::notSent;
    }
    // The shortcut goes where the server has the keyboard focus, which may already have left.
    if (const std::optional<KeyboardFocus> focus = m_backend.keyboardFocus(); focus && focus->processId != processId) {
        if (onDiagnostic)
            onDiagnostic(QStringLiteral("[TextInsertion] paste=refused reason=focus_elsewhere"));
        co_return TextEventWriteResult::notSent;
    }
    // Where no key pastes, the clipboard is not touched and nothing is sent.
    const std::optional<PasteShortcut> shortcut = m_backend.pasteShortcut(processId);
    if (!shortcut) {
        const std::optional<RunningApplication> application = m_backend.runningApplication(processId);
        if (onDiagnostic)
            onDiagnostic(QStringLiteral("[TextInsertion] paste=unavailable reason=%1")
                             .arg(noPasteShortcutReason(application ? application->localizedName : QString())));
        co_return TextEventWriteResult::notSent;
    }
    Clipboard &clipboard = m_backend.clipboard();
    QPointer<Clipboard> guardedClipboard(&clipboard);
    // Saved before the write, which replaces the content. The change count is read after it and so
    // marks this write: if it is 12 and the user then copies something, the count differs and
    // restorePasteboard leaves the new content alone.
    const std::vector<ClipboardItem> saved = clipboard.items();
    const bool written = clipboard.writeText(text);
    const quint64 changeCount = clipboard.changeCount();
    // The clipboard work takes time, so the target is confirmed once more right before the
    // shortcut. From here on, the ways out without a paste put the saved items back.
    if (!written || !isConfirmed() || !isFrontmost(processId)) {
        restorePasteboard(clipboard, changeCount, saved);
        co_return TextEventWriteResult::notSent;
    }
    if (!m_backend.postPasteShortcut(*shortcut)) {
        restorePasteboard(clipboard, changeCount, saved);
        co_return TextEventWriteResult::notSent;
    }
    // The receiving application asks for the clipboard's content while this waits.
    co_await wait(kPasteHold);
    // The clipboard object may have been destroyed during the hold, hence the guarded pointer.
    // Restoring any earlier could hand the receiving application the old content instead of the
    // text.
    if (guardedClipboard)
        restorePasteboard(*guardedClipboard, changeCount, saved);
    co_return TextEventWriteResult::sent;
}

void TextInsertionService::restorePasteboard(Clipboard &clipboard, quint64 expectedChangeCount,
                                             const std::vector<ClipboardItem> &savedItems)
{
    // Somebody else wrote to the clipboard meanwhile: their content wins.
    if (clipboard.changeCount() != expectedChangeCount)
        return;
    clipboard.writeItems(savedItems);
}

// Asking for activation does not show that it happened, so the frontmost application is polled. A
// program already in front succeeds without a wait, and one that quits meanwhile ends the polling
// early.
QCoro::Task<bool> TextInsertionService::activateAndWaitFrontmost(TextApplicationIdentity identity)
{
    QPointer<TextInsertionService> self(this);
    if (!runningApplication(identity) || !m_backend.activateApplication(identity.pid))
        co_return false;
    const MonotonicTime start = m_clock.monotonicNow();
    while (true) {
        if (!self || !runningApplication(identity))
            co_return false;
        if (isFrontmost(identity.pid))
            co_return true;
        // Tested after the frontmost check, so a program that comes forward just as the time runs
        // out still counts as activated.
        if (m_clock.monotonicNow() - start >= kActivationTimeout)
            co_return false;
        co_await wait(kActivationPoll);
        if (!self)
            co_return false;
    }
}

// ---- bookkeeping ---------------------------------------------------------------------------

std::vector<TextInsertionService::TargetPtr> TextInsertionService::othersOnSameField(const TextInsertionTarget &writer)
{
    // Requires the same process as well as the same element, and includes targets in any write
    // state; finishWrite and commitVerifiedWrite narrow the list themselves.
    std::vector<TargetPtr> others;
    for (TargetPtr &other : liveTargets()) {
        if (other.get() != &writer && other->processIdentifier == writer.processIdentifier
            && sameElement(other->element, writer.element))
            others.push_back(std::move(other));
    }
    return others;
}

// Records an edit that a read-back has confirmed. Writing "XY " at {3, 0} into "ab cd" leaves this
// target with the caret at {6, 0} and the inserted range {3, 3}. Another target whose inserted
// text was "cd" at {3, 2} has it moved to {6, 2}.
void TextInsertionService::commitVerifiedWrite(TextInsertionTarget &target, const QString &textBefore,
                                               const QString &textAfter, TextRange edit, qint64 insertedLength,
                                               bool isKeyboard, bool isLive)
{
    dropDeadTargets();
    for (const TargetPtr &other : othersOnSameField(target)) {
        // Another target's offsets can be shifted only if they refer to the text this edit started
        // from. With a different baseline the arithmetic would point at the wrong characters.
        if (other->deliveryUncertain || other->baseline != textBefore || !other->selectionRange)
            continue;
        const std::optional<TextRange> moved = adjustRangeForEdit(*other->selectionRange, edit, insertedLength);
        // The edit left no usable place for the other target's selection. Its old baseline and
        // ranges stay, and the flag marks the conflict.
        if (!moved) {
            other->anchorConflict = true;
            continue;
        }
        other->selectionRange = moved;
        if (other->insertedRange)
            other->insertedRange = movedInsertedRange(*other->insertedRange, edit, insertedLength);
        other->baseline = textAfter;
    }
    target.baseline = textAfter;
    target.selectionRange = TextRange{edit.location + insertedLength, 0};
    // Live pieces typed one after another merge into one span: {10, 5} followed by 4 units at {15,
    // 0} becomes {10, 9}. An edit that replaces text or starts elsewhere begins a new span.
    const bool extendsLivePiece = isLive && target.insertedRange && edit.length == 0
        && edit.location == target.insertedRange->end();
    target.insertedRange = extendsLivePiece
        ? TextRange{target.insertedRange->location, target.insertedRange->length + insertedLength}
        : TextRange{edit.location, insertedLength};
    // The mismatch is settled only if the edit replaced its whole span; a partial overlap leaves
    // it recorded.
    if (target.fieldMismatch && edit.location <= target.fieldMismatch->span.location
        && edit.end() >= target.fieldMismatch->span.end())
        target.fieldMismatch.reset();
    // Must follow the baseline update above, because for a verified write finishWrite passes
    // target.baseline on to the waiting targets as the field's content.
    finishWrite(target, TextWriteState::verified, isKeyboard);
    // Keeps the clock value and focus generation alongside the text, so it can be told later
    // whether the user or the focus has moved since this write.
    target.lastVerifiedWrite = TextInsertionTarget::VerifiedWrite{textAfter, m_writeSequence, m_interactionClock.value(),
                                                                  m_backend.focusGeneration()};
}

void TextInsertionService::finishWrite(TextInsertionTarget &target, TextWriteState state, bool isKeyboard)
{
    target.writeState = state;
    if (!target.element)
        return;
    std::vector<TargetPtr> waiting;
    for (TargetPtr &other : othersOnSameField(target)) {
        // A waiting target keeps the newest news: if it already has a continuation from write 7,
        // the end of write 6 does not replace it.
        if (!other->isCancelled() && other->writeState == TextWriteState::idle
            && !(other->continuation && other->continuation->sequence >= target.writeSequence))
            waiting.push_back(std::move(other));
    }
    // What the field shows and where the focus is matter only to the targets still waiting
    // on it; without one, the field and its program are not asked.
    if (!waiting.empty()) {
        std::optional<qint64> foregroundGeneration;
        // Set only after a keyboard write that finds the focus still on this exact element. If it
        // is empty, the waiting targets learn nothing about the focus.
        if (isKeyboard) {
            const std::optional<TextFocusObservation> observation = observeFocus(target);
            if (observation && observation->processIdentifier == target.processIdentifier
                && sameElement(observation->window, target.window)
                && sameElement(observation->element, target.element))
                foregroundGeneration = observation->focusGeneration;
        }
        // A verified write has just had its text read back, so the baseline serves. After any
        // other outcome the field is asked, and the answer may be none.
        const std::optional<QString> observedBody
            = state == TextWriteState::verified ? target.baseline : m_backend.readValue(target.element);
        for (const TargetPtr &other : waiting) {
            other->continuation = TextWriteContinuation{target.writeSequence, state, foregroundGeneration, observedBody};
            // The keys all went out but the text was not confirmed, so the waiting targets are
            // told that a change may still be on its way.
            if (state == TextWriteState::completeEvents)
                other->pendingUnverifiedChange = true;
        }
    }
    log(target, QStringLiteral("write_finished=%1 sequence=%2").arg(textWriteStateName(state)).arg(target.writeSequence));
}

} // namespace talvenor
