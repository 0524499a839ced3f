#pragma once

#include "insertion/InsertionResult.h"
#include "session/RecordingTextResult.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class CapsulePresenter;
class HistoryStore;
class ResultPresenter;
class TextDeliveryService;
class TextInsertionTarget;
struct TextResultState;

// The result panel's actions that write into another application: applying an edited text
// result, applying a drafted reply, copying with a return to the target when a write is not
// possible, and ending the presentation once the text got where it belongs. A write that needs
// the user brings the panel back with the reason; a write whose text may already be in the
// target sets the text aside as a quiet result. Main thread only; every write is awaited, and
// an outcome that arrives after the panel moved on is dropped.
class TextResultWriteBack final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        TextDeliveryService &delivery;
        HistoryStore &history;
        // Asks the context memory for a new short-term snapshot: a corrected text reached history.
        std::function<void()> generateSnapshot = [] {};
    };
    // What the presenter lends: its results, itself, its capsule and how the dictation carries on
    // afterwards.
    struct Presentation {
        TextResultState &state;
        ResultPresenter &panel;
        CapsulePresenter &capsule;
        std::function<QString(const QString &key)> localized;
        // The panel is done: report idle, then run the queue when sessions wait, else present the
        // next text result.
        std::function<void()> resume;
    };

    TextResultWriteBack(Dependencies dependencies, Presentation presentation, QObject *parent = nullptr);

    // The panel's apply action for the active result; `text` is the panel's (possibly edited) text.
    QCoro::Task<> applyTextResult(QString text, RecordingTextResult result);
    // The panel's apply action for the drafted reply of the active reply run.
    QCoro::Task<> applyReplyDraft(QString text);
    // Copies `text` and brings the target's application back, selecting the text written there
    // earlier when `selectInsertedRange`, so that a paste replaces it.
    QCoro::Task<> copyResultAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                      bool selectInsertedRange);
    // Keeps the user's edit of the active result in its history row, when it changed anything.
    void recordEditedText(const QString &text);
    // Whether the application of `target` still runs, so that a text can go back to it.
    bool isApplicationRunning(const std::shared_ptr<TextInsertionTarget> &target) const;

private:
    // Ends the presentation: the capsule says "copied" (or `message`) when `copied`, else hides.
    void finishResultPresentation(bool copied, const std::optional<QString> &message);
    void beginApplying();
    void endApplying();
    // A write that needs the user: the panel comes back with the reason and a copy action.
    void presentAgainAfter(InsertionResult outcome, const std::shared_ptr<TextInsertionTarget> &target);
    void presentAgainWith(const QString &messageKey);

    Dependencies m_dependencies;
    Presentation m_presentation;
};

} // namespace talvenor
