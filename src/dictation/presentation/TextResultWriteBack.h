#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextResultAction.h"
#include "session/RecordingTextResult.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class HistoryStore;
class TextDeliveryService;
class TextInsertionTarget;
struct TextResultState;

// The result panel's actions that write into another application: applying an edited text
// result, applying a drafted reply, copying with a return to the target when a write is not
// possible, and ending the presentation once the text got where it belongs. It reads the text
// results it is shown and reports what became of each write by its signals; the result presenter
// that owns the results keeps what they say (the text as applied, whether it may be in the field,
// a text to set aside as a quiet result, the end of the presentation) and turns them into the
// panel's and the capsule's looks. Main thread only; every write is awaited, and an outcome that
// arrives after the panel moved on is dropped.
class TextResultWriteBack final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        TextDeliveryService &delivery;
        HistoryStore &history;
        // Asks the context memory for a new short-term snapshot: a corrected text reached history.
        std::function<void()> generateSnapshot = [] {};
    };
    // What the presenter shows it: its results, read only, and its texts.
    struct Presentation {
        const TextResultState &state;
        std::function<QString(const QString &key)> localized;
    };

    TextResultWriteBack(Dependencies dependencies, Presentation presentation, QObject *parent = nullptr);

    // The panel's apply action for the active result; `text` is the panel's (possibly edited)
    // text, `shownAction` what the panel's apply button names.
    QCoro::Task<> applyTextResult(QString text, RecordingTextResult result, TextResultAction shownAction);
    // The panel's apply action for the drafted reply of the active reply run.
    QCoro::Task<> applyReplyDraft(QString text, TextResultAction shownAction);
    // Keeps the user's edit of the active result in its history row, when it changed anything.
    void recordEditedText(const QString &text);
    // Whether the application of `target` still runs, so that a text can go back to it.
    bool isApplicationRunning(const std::shared_ptr<TextInsertionTarget> &target) const;

Q_SIGNALS:
    // Applying the shown text does `action` now (when it differs from what the panel's button
    // named, the user presses the button again to go on).
    void actionFound(talvenor::TextResultAction action);
    // A write into the target began: a write-back or copy runs, and the panel is out of the way
    // until it ends. `result` is the text result being written, its text as applied (none for a
    // reply's draft).
    void writeStarted(const std::optional<talvenor::RecordingTextResult> &result);
    void writeEnded();
    // The write needs the user: `reason` says why. `result` is the text result as the write left
    // it, marked uncertain when its text may be in the field (none for a reply's draft).
    void writeNeedsUser(const QString &reason, const std::optional<talvenor::RecordingTextResult> &result);
    // The text got where it belongs and the presentation is over (the shown text, or the reply,
    // is done with): written into the target, or copied with `message` to say so. A text whose
    // keys were sent but never read back is handed over as `setAside`, a quiet result.
    void textWritten(const std::optional<talvenor::RecordingTextResult> &setAside);
    void textCopied(const QString &message);

private:
    // Copies `text` and brings the target's application back, selecting the text written there
    // earlier when `selectInsertedRange`, so that a paste replaces it; `result` is the text
    // result written (none for a reply's draft).
    QCoro::Task<> copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                      bool selectInsertedRange, std::optional<RecordingTextResult> result);
    // A write that needs the user: the panel comes back with the reason and a copy action.
    void presentAgainAfter(InsertionResult outcome, const std::shared_ptr<TextInsertionTarget> &target,
                           const std::optional<RecordingTextResult> &result);
    void presentAgainWith(const QString &messageKey, const std::optional<RecordingTextResult> &result);

    Dependencies m_dependencies;
    Presentation m_presentation;
};

} // namespace talvenor
