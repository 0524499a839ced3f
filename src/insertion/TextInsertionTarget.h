#pragma once

#include "insertion/RecordingSessionSourceContext.h"
#include "insertion/TextApplicationIdentity.h"
#include "insertion/TextInputContinuityLease.h"
#include "insertion/TextWriteContinuation.h"
#include "insertion/TextWriteState.h"
#include "platform/AccessibleElement.h"
#include "platform/TextRange.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QUuid>

#include <optional>

namespace talvenor {

// The text field that had the focus when a recording started, captured so that text written
// later goes there and not to whatever has the focus by then. Created only by
// TextInsertionService::captureTarget; shared by whoever writes into it (held strongly), the
// service keeps it weakly. Main thread only.
class TextInsertionTarget final : public QObject {
    Q_OBJECT
public:
    // What is known of the application at once; its window, pane and field come later.
    struct Capture {
        qint64 processIdentifier = 0;
        RecordingSessionSourceContext sourceContext;
        std::optional<QImage> appIcon;
        TextApplicationIdentity applicationIdentity;
        qint64 captureFocusGeneration = 0;
    };
    explicit TextInsertionTarget(Capture capture);
    ~TextInsertionTarget() override;

    const QUuid id;
    const qint64 processIdentifier;
    const std::optional<QImage> appIcon;
    const TextApplicationIdentity applicationIdentity;
    // The application's focused window as the capture's first look at it found it, with its
    // title in the source context; set once, by the capture (a target is made before its
    // window is looked up, so the hotkey waits for no other application).
    AccessibleElementPtr window;
    RecordingSessionSourceContext sourceContext;
    std::optional<QRectF> windowFrame;

    qint64 captureFocusGeneration = 0;
    std::optional<qint64> liveInteractionGeneration;
    bool replacementSelectionPrepared = false;
    std::optional<QRectF> messagePaneFrame;
    AccessibleElementPtr messagePane;
    AccessibleElementPtr element;
    std::optional<QString> baseline;
    std::optional<TextRange> selectionRange;
    std::optional<QString> originalDraft;
    std::optional<TextRange> insertedRange;
    bool deliveryUncertain = false;
    bool predecessorUncertain = false;
    bool anchorConflict = false;
    bool pendingUnverifiedChange = false;
    TextWriteState writeState = TextWriteState::idle;
    quint64 writeSequence = 0;
    std::optional<TextWriteContinuation> continuation;
    bool writebackUnavailable = false;
    std::optional<TextInputContinuityLease> continuityLease;
    // The last write read back as verified, and what had happened by then: the service's write
    // count, the user's input and the focus changes. Set by the service's commit.
    struct VerifiedWrite {
        QString text;
        quint64 serviceWriteSequence = 0;
        qint64 interactionGeneration = 0;
        qint64 focusGeneration = 0;
    };
    std::optional<VerifiedWrite> lastVerifiedWrite;
    // The field read back, after the keys of a write, with other characters exactly where the
    // write went (the keys met another keyboard layout than they were chosen for): the target is
    // anchored on what the field holds, `span` being the write's own text, so that the right
    // text can replace it. Gone once a verified write replaced the span.
    struct FieldMismatch {
        TextRange span;
    };
    std::optional<FieldMismatch> fieldMismatch;

    // How the capture ended: why a target has no field to write into.
    enum class CaptureOutcome {
        pending,
        resolved,            // the field, its text and its selection were read
        noAccessibilityTree, // the program shows no accessibility tree (a terminal): it stands for no target
        windowNotShown,      // the program never named the window the window manager made active
        noTextField,         // the focus in the window is on no field that takes text
        focusMoved,          // the focus went elsewhere while the capture was being made
    };
    CaptureOutcome captureOutcome = CaptureOutcome::pending;

    bool isCancelled() const { return m_cancelled; }
    // Final: every later write, removal or check refuses the target; a running capture stops.
    void cancel();

    // Whether the capture still runs (from creation until the field was read or given up);
    // captureSettled() fires once it ends.
    bool isCapturePending() const { return m_isCapturePending; }
    void setCapturePending(bool isPending);

    // The 36-character upper-case form used in log lines.
    QString logId() const;

    // None of the flags that stop every write is set.
    bool isClean() const { return !deliveryUncertain && !predecessorUncertain && !anchorConflict && !pendingUnverifiedChange; }

Q_SIGNALS:
    void captureSettled();

private:
    bool m_cancelled = false;
    bool m_isCapturePending = false;
};

} // namespace talvenor
