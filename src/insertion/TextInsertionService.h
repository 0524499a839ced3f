#pragma once

#include "insertion/TextFocusObservation.h"
#include "insertion/TextInsertionTarget.h"
#include "insertion/TextWriteState.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/KeyboardSynthesizer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace talvenor {

class TextInputInteractionClock;
class TextInsertionBackend;

// Captures the text field that has the focus when a recording starts and writes into it
// later: the platform actions writes are built from, and the bookkeeping that keeps the other
// targets on the same field pointing at the right place. One per application run. Main thread only.
class TextInsertionService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCaptureRetryDelay{60};
    static constexpr std::chrono::milliseconds kCaptureDeadline{300};
    static constexpr int kLastCaptureAttempt = 4;
    // The window manager makes a new window the active one before its program's accessibility
    // tree names it (a program busy reading a keymap the desktop keeps changing takes seconds):
    // a capture waits this long for the tree to name the window, whether the program answers
    // meanwhile or is too busy to, and longer for the windows of a program that has just started
    // and shows its tree, which a busy machine names later still.
    static constexpr std::chrono::milliseconds kWindowNamingDeadline{3000};
    static constexpr std::chrono::milliseconds kYoungProgramWindowNamingDeadline{8000};
    // A program this young that shows no accessibility tree yet may not have joined the
    // accessibility bus: it is waited for as a window is. An older one has none.
    static constexpr std::chrono::seconds kYoungProgramAge{10};
    static constexpr int kKeyboardChunkLimit = 20;
    static constexpr std::chrono::milliseconds kPasteHold{500};
    static constexpr std::chrono::milliseconds kActivationPoll{25};
    static constexpr std::chrono::milliseconds kActivationTimeout{500};
    // Keys posted while the user holds a modifier (the hotkey, held while speaking) reach the
    // target combined with it: Alt+letters, window-manager shortcuts. Where the keyboard lifts
    // the held modifiers for its own keys, typing goes on at once; elsewhere it waits for the
    // user to let go, looking this often, this long; pasting does not wait.
    static constexpr std::chrono::milliseconds kHeldModifierPoll{25};
    static constexpr std::chrono::milliseconds kHeldModifierPatience{3000};
    // A final write whose checks failed because the target program did not answer in time (a
    // busy machine) checks again this often, this many times.
    static constexpr std::chrono::milliseconds kUnansweredCheckDelay{100};
    static constexpr int kUnansweredCheckRetries = 3;

    using TargetPtr = std::shared_ptr<TextInsertionTarget>;

    TextInsertionService(TextInsertionBackend &backend, Clock &clock, TextInputInteractionClock &interactionClock,
                         QObject *parent = nullptr);
    ~TextInsertionService() override;

    // Receives every diagnostic line; by default the system log.
    std::function<void(const QString &)> onDiagnostic;

    TextInsertionBackend &backend() const { return m_backend; }
    Clock &clock() const { return m_clock; }
    TextInputInteractionClock &interactionClock() const { return m_interactionClock; }
    bool isDelivering() const { return m_isDelivering; }
    void setDelivering(bool isDelivering) { m_isDelivering = isDelivering; }
    quint64 writeSequence() const { return m_writeSequence; }
    // How many accessibility calls the applications left unanswered within their time-out so
    // far: a check that failed while this grew may pass when asked again.
    quint64 unansweredCalls() const { return m_unansweredCalls; }
    // How many waits the service has begun: an answer read before the count last moved was read
    // with nothing else run since.
    quint64 waitsBegun() const { return m_waitsBegun; }
    quint64 advanceWriteSequence() { return ++m_writeSequence; }
    // Every target still alive, in the order they were captured.
    std::vector<TargetPtr> liveTargets();

    // Capture: none when no other application is in front (or accessibility is missing).
    // Returns at once, without asking the application anything: the target's window, field,
    // text and selection are read by its capture (isCapturePending), which starts right after
    // the caller's turn of the event loop and tries again for a while when the field is not
    // readable yet. Whoever writes waits for it.
    TargetPtr captureTarget();
    bool resolveCapture(TextInsertionTarget &target, const TextFocusObservation &observation);
    std::optional<QString> currentText(const TargetPtr &target);

    bool isTargetWritable(const TextInsertionTarget &target);
    // The focus as the checks around a write see it: the target's own field is looked at first.
    std::optional<TextFocusObservation> observeFocus(const TextInsertionTarget &target);
    bool isFocusOnTarget(const TextInsertionTarget &target);
    std::optional<TextFocusObservation> frontmostTargetObservation(const TextInsertionTarget &target);
    bool isLiveTypingEligible(const TextInsertionTarget &target);
    std::optional<RunningApplication> runningApplication(const TextApplicationIdentity &identity);

    // Delivery primitives.
    bool setSelectedRange(const AccessibleElementPtr &element, TextRange range);
    TextAXWriteResult writeSelectedText(const QString &text, const AccessibleElementPtr &element);
    // Typing suspends while the keys of a piece are sent (the keymap may need time between
    // pieces of unusual characters); the checks before each piece run when the one before it
    // has reached the display. The full confirmation runs before the first piece only; between
    // pieces a cheap check asks the target program nothing.
    QCoro::Task<TextEventWriteResult> postKeyboardText(QString text, qint64 processId, TargetPtr target, bool isLive,
                                                       qint64 generation, std::function<bool()> isConfirmed);
    QCoro::Task<TextEventWriteResult> postKeyboardTextUnderLease(QString text, qint64 processId,
                                                                 qint64 leaseGeneration, TargetPtr target);
    QCoro::Task<TextEventWriteResult> pasteText(QString text, qint64 processId, std::function<bool()> isConfirmed);
    static void restorePasteboard(Clipboard &clipboard, quint64 expectedChangeCount,
                                  const std::vector<ClipboardItem> &savedItems);
    QCoro::Task<bool> activateAndWaitFrontmost(TextApplicationIdentity identity);

    // Write bookkeeping (the read-back that comes before it is TextReadBack's).
    void commitVerifiedWrite(TextInsertionTarget &target, const QString &textBefore, const QString &textAfter,
                             TextRange edit, qint64 insertedLength, bool isKeyboard, bool isLive);
    void finishWrite(TextInsertionTarget &target, TextWriteState state, bool isKeyboard);

    void log(const TextInsertionTarget &target, const QString &event);

    // The element's value reads as exactly `text`.
    bool fieldShows(const AccessibleElementPtr &element, const QString &text);
    // The element's selection reads as `range` and fits its value.
    bool isSelectionAt(const AccessibleElementPtr &element, TextRange range);
    // The live targets other than `target` whose write state is idle and whose element is
    // `target`'s.
    std::vector<TargetPtr> idleTargetsOnElement(const TextInsertionTarget &target);
    // A write of `target` may have changed its field unseen: neither it nor the targets still
    // waiting on that field write there again.
    void markDeliveryUncertain(TextInsertionTarget &target);
    // Suspends the calling task; other main-thread work runs meanwhile.
    QCoro::Task<> wait(std::chrono::milliseconds duration);

private:
    // A look at the focus, and whether the program left its window unanswered during it: such a
    // look tells nothing of where the focus is, and the program is asked again.
    struct FocusLook {
        std::optional<TextFocusObservation> observation;
        bool isWindowUnanswered = false;
    };
    template<typename Look>
    FocusLook lookAtFocus(Look look);

    QCoro::Task<> runCapture(std::weak_ptr<TextInsertionTarget> target, MonotonicTime deadline);
    // The first look at the focused window and field, which completes the target's window;
    // true when the window or the field was not readable yet and later attempts follow.
    bool isFirstCaptureAttemptRetried(TextInsertionTarget &target);
    // The target's program is in front, started so lately that it may not be on the
    // accessibility bus yet.
    bool isYoungProgram(const TextInsertionTarget &target) const;
    bool isYoungProgramInFront(const TextInsertionTarget &target);
    // The target stands for none: its program shows no accessibility tree.
    void dropTargetWithoutTree(TextInsertionTarget &target);
    // Ends the capture: the target's outcome, and the end of its pending state.
    static void settleCapture(TextInsertionTarget &target, TextInsertionTarget::CaptureOutcome outcome);
    // The target takes the observation's window, with its frame, context and focus generation.
    static void adoptWindow(TextInsertionTarget &target, const TextFocusObservation &observation);
    // True once keys may go without a held modifier: at once when none is held or the keyboard
    // lifts them; false when one is still held after kHeldModifierPatience.
    QCoro::Task<bool> awaitModifiersReleased(TargetPtr target);
    // Binds a write's keys to the window holding the keyboard focus, before its first piece;
    // false when that window is not the process's.
    bool bindKeysToFocus(const TextInsertionTarget &target, qint64 processId, std::optional<std::uint32_t> &keyWindow);
    // Whether every key of a piece went; logs a focus found elsewhere.
    bool isChunkComplete(const TextInsertionTarget &target, const TypedText &typed);
    // Live typing into `target` may go on: no user activity since it began or since the write
    // read `generation`, and the target clean and in front.
    bool isLiveTypingUndisturbed(const TextInsertionTarget &target, qint64 generation);
    void registerTarget(const TargetPtr &target);
    void dropDeadTargets();
    // The live targets other than `writer` that point at the writer's element.
    std::vector<TargetPtr> othersOnSameField(const TextInsertionTarget &writer);
    bool isFrontmost(qint64 processId);

    TextInsertionBackend &m_backend;
    Clock &m_clock;
    TextInputInteractionClock &m_interactionClock;
    std::vector<std::weak_ptr<TextInsertionTarget>> m_targets;
    bool m_isDelivering = false;
    quint64 m_unansweredCalls = 0;
    quint64 m_waitsBegun = 0;
    quint64 m_writeSequence = 0;
};

} // namespace talvenor
