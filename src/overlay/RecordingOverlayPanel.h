#pragma once

#include "overlay/TranscribingStatus.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;


namespace talvenor {

class PanelTranslucency;

// The recording capsule near the bottom of the screen. It shows hints and the transcribing
// look (the recording's length, the step being waited for or a rotating waiting message, and
// a click to cancel); the recording and result looks join with the capsule's own screens.
// Main thread only.
class RecordingOverlayPanel : public QObject {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;
    explicit RecordingOverlayPanel(QObject *parent = nullptr);
    ~RecordingOverlayPanel() override;

    // Hides again after `seconds` unless `persistent`.
    virtual void showHint(const QString &message, double seconds, bool persistent);
    // The capsule of the session being processed, `durationSeconds` long, with no wait shown.
    // While it shows, the pointer over it offers to cancel and a click calls `cancel`.
    virtual void showTranscribing(double durationSeconds, std::function<void()> cancel);
    // What the transcribing capsule of `sessionID` waits for; ignored in any other look, and
    // for another session than the first to report since the capsule was shown.
    virtual void updateQualityWait(const QUuid &sessionID, std::optional<QualityWaitStage> stage,
                                   std::optional<QString> messageKey);
    // Hides the capsule and drops its pending timers.
    virtual void hide();

    bool isVisible() const;
    bool isTranscribing() const { return m_isTranscribing; }
    // The line the capsule shows.
    QString text() const;
    // Grows at every show and hide; a delayed action does nothing once it has changed.
    quint64 generation() const { return m_generation; }

    std::function<void()> onTransientFeedbackEnded;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window();
    // Every show starts afresh: pending dismissals lapse and no wait is carried over.
    void beginPresentation();
    // A new look fits its text; a line changing within one look only grows the capsule, so the
    // capsule never shrinks from under the pointer and flickers between hover and its line.
    enum class Sizing { fit, growOnly };
    void present(const QString &text, Sizing sizing);

    QPointer<QWidget> m_window;
    QLabel *m_label = nullptr;
    PanelTranslucency *m_translucency = nullptr;
    quint64 m_generation = 0;
    bool m_isTranscribing = false;
    TranscribingStatus m_transcribingStatus;
    std::function<void()> m_cancelTranscription;
};

} // namespace talvenor
