#pragma once

#include "insertion/PasteShortcut.h"
#include "insertion/TextFocusObservation.h"
#include "insertion/TextRangeEdits.h"
#include "insertion/TextWriteState.h"
#include "platform/Clipboard.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/Workspace.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>

namespace talvenor {

// The text-insertion service's one way to the platform: accessibility, the workspace,
// synthetic keyboard events and the clipboard. Main thread only.
class TextInsertionBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Advanced whenever the observed focus moves and on every application activation.
    virtual qint64 focusGeneration() const = 0;

    // The frontmost application alone, from what the desktop already told this program: no
    // accessibility round trip, cheap enough for the hotkey path. None when accessibility is not
    // trusted or not available, no application is frontmost, or this program is. It names no
    // window or element, and its context has only the application's name and identifier.
    virtual std::optional<TextFocusObservation> frontmostApplicationObservation() = 0;
    virtual std::optional<TextFocusObservation> currentObservation() = 0;
    // The focus alone, for the checks around a write: process, window, element and focus
    // generation, without the window's frame and title or a message pane. When `likelyElement`
    // has the keyboard focus in `likelyWindow` and that is the application's focused window, it
    // is taken without searching the tree for the focused element (a search costs a round trip
    // per element it passes).
    virtual std::optional<TextFocusObservation> focusObservation(const AccessibleElementPtr &likelyWindow,
                                                                 const AccessibleElementPtr &likelyElement) = 0;
    // The element still exists, belongs to the process and the window, and is still a text target.
    virtual bool isElementValid(const AccessibleElementPtr &element, const AccessibleElementPtr &window,
                                qint64 processId) = 0;
    virtual std::optional<QString> readValue(const AccessibleElementPtr &element) = 0;
    virtual std::optional<TextSelectionReading> readSelection(const AccessibleElementPtr &element) = 0;
    virtual bool setSelectedRange(const AccessibleElementPtr &element, TextRange range) = 0;
    virtual TextAXWriteResult writeSelectedText(const QString &text, const AccessibleElementPtr &element) = 0;

    // The modifier keys the user holds down right now (key event flags): keys posted meanwhile
    // would reach the target combined with them.
    virtual std::uint64_t heldModifierFlags() = 0;
    // Whether typed pieces go without the modifiers the user holds (they are lifted for the
    // typed keys and pressed again afterwards while the user still holds them).
    virtual bool typesPastHeldModifiers() const { return false; }
    // Where the window system holds the keyboard focus now; none when the keyboard cannot tell.
    virtual std::optional<KeyboardFocus> keyboardFocus() { return std::nullopt; }
    // One piece of text typed as synthetic keyboard events carrying the program's tag;
    // completes when its keys have reached the display. With `intoWindow`, its keys go only
    // while that window holds the keyboard focus.
    virtual QCoro::Task<TypedText> postKeyboardChunk(QString chunk, std::optional<std::uint32_t> intoWindow) = 0;
    // The keys that paste into the process's focused program; none when no key does.
    virtual std::optional<PasteShortcut> pasteShortcut(qint64 processId) = 0;
    // The paste shortcut, tagged likewise.
    virtual bool postPasteShortcut(PasteShortcut shortcut) = 0;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::optional<RunningApplication> runningApplication(qint64 processId) = 0;
    virtual bool activateApplication(qint64 processId) = 0;
    // Brings the window forward and gives the element the keyboard focus, bounded by a short
    // messaging time-out; whether it worked is for the caller to observe.
    virtual void raiseWindowAndFocus(const AccessibleElementPtr &window, const AccessibleElementPtr &element) = 0;
    virtual Clipboard &clipboard() = 0;

    // Unexpected accessibility failures: (operation or attribute name, error code).
    std::function<void(const QString &, int)> onAXError;

    // Why the last observation found nothing, in words; empty after one that found something.
    const QString &observationMiss() const { return m_observationMiss; }

protected:
    QString m_observationMiss;
    void reportAXError(const QString &operation, int code)
    {
        if (onAXError)
            onAXError(operation, code);
    }
};

} // namespace talvenor
