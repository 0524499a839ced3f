#pragma once

#include "insertion/TextInsertionBackend.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace talvenor {

class AccessibilityService;
class KeyboardSynthesizer;
class TextInputInteractionClock;

// The platform side of text insertion: observes the focused application, window and editable
// element over accessibility, checks and reads elements, writes through accessibility, types
// and pastes with tagged synthetic events. Every application activation advances the
// interaction clock and the focus generation. Main thread only.
class SystemTextInsertionBackend final : public TextInsertionBackend {
    Q_OBJECT
public:
    // Bounds the observation's queries against an application that does not answer.
    static constexpr std::chrono::milliseconds kObservationTimeout{30};
    // Bounds each query of the element check, so that an application that stopped answering
    // holds the main thread no longer than this, even right after it started.
    static constexpr std::chrono::milliseconds kElementCheckTimeout{100};

    SystemTextInsertionBackend(AccessibilityService &accessibility, Workspace &workspace,
                               KeyboardSynthesizer &keyboard, Clipboard &clipboard,
                               TextInputInteractionClock &interactionClock, std::function<bool()> isProcessTrusted,
                               QObject *parent = nullptr);

    qint64 focusGeneration() const override { return m_focusGeneration; }
    std::optional<TextFocusObservation> frontmostApplicationObservation() override;
    std::optional<TextFocusObservation> currentObservation() override;
    std::optional<TextFocusObservation> focusObservation(const AccessibleElementPtr &likelyWindow,
                                                         const AccessibleElementPtr &likelyElement) override;
    bool isElementValid(const AccessibleElementPtr &element, const AccessibleElementPtr &window,
                        qint64 processId) override;
    std::optional<QString> readValue(const AccessibleElementPtr &element) override;
    std::optional<TextSelectionReading> readSelection(const AccessibleElementPtr &element) override;
    bool setSelectedRange(const AccessibleElementPtr &element, TextRange range) override;
    TextAXWriteResult writeSelectedText(const QString &text, const AccessibleElementPtr &element) override;
    std::uint64_t heldModifierFlags() override;
    bool typesPastHeldModifiers() const override;
    std::optional<KeyboardFocus> keyboardFocus() override;
    QCoro::Task<TypedText> postKeyboardChunk(QString chunk, std::optional<std::uint32_t> intoWindow) override;
    std::optional<PasteShortcut> pasteShortcut(qint64 processId) override;
    bool postPasteShortcut(PasteShortcut shortcut) override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(qint64 processId) override;
    bool activateApplication(qint64 processId) override;
    void raiseWindowAndFocus(const AccessibleElementPtr &window, const AccessibleElementPtr &element) override;
    Clipboard &clipboard() override { return m_clipboard; }

    // The element itself or an ancestor that takes text; none for secure and disabled fields.
    AccessibleElementPtr editableElement(const AccessibleElementPtr &element);
    AccessibleElementPtr windowOfElement(const AccessibleElementPtr &element);
    std::optional<QRectF> elementFrame(const AccessibleElementPtr &element);
    // The outermost ancestor (ten elements at most) framed like a conversation area of the window.
    std::optional<std::pair<AccessibleElementPtr, QRectF>> findMessagePane(const AccessibleElementPtr &element,
                                                                          const QRectF &windowFrame);

private:
    struct ObservedFocus {
        qint64 pid;
        AccessibleElementPtr window;
        AccessibleElementPtr element;
    };

    // The frontmost application when an observation may name it; sets the miss otherwise.
    std::optional<RunningApplication> observableFrontmost();
    // The application's part of an observation, at the current focus generation.
    TextFocusObservation applicationObservation(const RunningApplication &application) const;
    enum class ObservationDetail { focusOnly, withWindowDetails };
    // The frontmost application's focused window and editable element; none when the frontmost
    // application changed meanwhile. A likely element that has the focus in the focused window
    // spares the search.
    std::optional<TextFocusObservation> observe(ObservationDetail detail, const AccessibleElementPtr &likelyWindow,
                                                const AccessibleElementPtr &likelyElement);
    // Advances the focus generation when the focus moved since the last observation.
    void noteObservedFocus(qint64 processId, const AccessibleElementPtr &window, const AccessibleElementPtr &element);
    void addWindowDetails(TextFocusObservation &observation);
    void applicationActivated();

    // The field an element check last passed, or a look at the focus last found focused and
    // editable, while nothing has moved: the look or the check that follows need not ask the
    // program what kind of element it is once more.
    struct KnownField {
        AccessibleElementPtr element;
        std::int64_t interactionGeneration = 0;
        qint64 focusGeneration = 0;
        QElapsedTimer age;
    };
    static constexpr std::chrono::milliseconds kKnownFieldLifetime{1000};
    bool isKnownField(const AccessibleElementPtr &element) const;
    void rememberKnownField(const AccessibleElementPtr &element);

    AccessibilityService &m_accessibility;
    Workspace &m_workspace;
    KeyboardSynthesizer &m_keyboard;
    Clipboard &m_clipboard;
    TextInputInteractionClock &m_interactionClock;
    std::function<bool()> m_isProcessTrusted;
    qint64 m_focusGeneration = 0;
    std::optional<ObservedFocus> m_lastObservedFocus;
    std::optional<KnownField> m_knownField;
};

} // namespace talvenor
