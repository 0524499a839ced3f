#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class LiveTranscriptionDeliveryState;
class TextInserter;
class TextInsertionTarget;

// Typing while the user speaks: starts the typing loop of a live state, asks for the recovery
// preview when a write fails (and, once the capture stopped, starts the 1 s recovery deadline),
// for its end when everything is typed, and lets the preview follow the recognised text; the
// preview itself is the result panel's, which the dictation connects. One preview at a time;
// the dictation says which state may show it. Main thread only.
class LiveTyping final : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Clock &clock;
        // Where live typing writes; without it nothing is typed while the user speaks.
        TextInserter *inserter = nullptr;
        // Whether the state's failed write may show the preview now: it belongs to the capture
        // or to the take in front, and no reply run holds the target.
        std::function<bool(const LiveTranscriptionDeliveryState &)> mayShowPreview =
            [](const LiveTranscriptionDeliveryState &) { return true; };
    };

    explicit LiveTyping(Dependencies dependencies, QObject *parent = nullptr);

    void startDelivery(const std::shared_ptr<LiveTranscriptionDeliveryState> &state);
    void updateRecoveryPreview(const std::shared_ptr<LiveTranscriptionDeliveryState> &state);
    void hideRecoveryPreview(const LiveTranscriptionDeliveryState &state);
    // Hides the recovery preview at once, whoever owns it.
    void closeRecoveryPreview();
    // The user closed the preview: typing ends for its recording and its field is blocked.
    void dismissRecoveryPreview();
    // The preview of `state`, when shown, follows its recognised text.
    void followRecognizedText(const LiveTranscriptionDeliveryState &state);
    // The recovery preview of the field `targetID` shows `text` instead, when it is showing.
    void replaceRecoveryPreviewText(const QUuid &targetID, const QString &text);
    // Ends the typing and segment reading of `live`, hides its preview and cancels `target`.
    void drop(const std::shared_ptr<LiveTranscriptionDeliveryState> &live,
              const std::shared_ptr<TextInsertionTarget> &target);

    std::optional<QUuid> recoveryPreviewOwner() const { return m_recoveryPreviewOwner; }
    TextInserter *inserter() const { return m_dependencies.inserter; }

Q_SIGNALS:
    // A write keeps failing: `text`, what could not be typed, is to be seen.
    void recoveryPreviewWanted(const QString &text);
    // The shown preview's text changed.
    void recoveryPreviewTextChanged(const QString &text);
    // The preview is not wanted any more.
    void recoveryPreviewEnded();

private:
    Dependencies m_dependencies;
    std::optional<QUuid> m_recoveryPreviewOwner;
    std::weak_ptr<LiveTranscriptionDeliveryState> m_recoveryPreviewState;
};

} // namespace talvenor
