#pragma once

#include "audio/RecordingStartLifecycle.h"
#include "history/Recording.h"
#include "session/AppState.h"

#include <QObject>
#include <QString>

#include <functional>

namespace talvenor {

// The dictation's conductor as the hotkey path and the status item see it: it starts, stops
// and cancels recordings, says whether a start is pending or a capture runs, and reports its
// state back through the callbacks it was created with. Main thread only.
class RecordingSessionCoordinator : public QObject {
    Q_OBJECT
public:
    // What the root view model hands over at creation; each entry holds the view model weakly.
    struct Callbacks {
        std::function<void()> routeToInputSettingsIfPermissionIncomplete = [] {};
        std::function<AppState()> currentState = [] { return AppState::idle(); };
        std::function<void(const AppState &)> onStateChanged = [](const AppState &) {};
        std::function<void(const QString &)> onRecordingDurationChanged = [](const QString &) {};
        std::function<void()> onShowTextEditorResult = [] {};
        std::function<void()> onOpenHistoryRequested = [] {};
    };

    using QObject::QObject;

    virtual const RecordingStartLifecycle &recordingStartLifecycle() const = 0;
    // A capture recorder is held (the capture runs).
    virtual bool hasAudioRecorder() const = 0;

    // Starts a dictation unless one is starting or running.
    virtual void startRecording() = 0;
    // Ends the capture and hands the recording on; deferred while the start is pending.
    virtual void stopRecording() = 0;
    // The hotkey became a modifier of another key: ends the start or capture without a result.
    virtual void cancelForComboKey() = 0;
    // Ends the capture and every queued step.
    virtual void cancelTranscriptionQueue() = 0;
    // Shows the next pending text result, if any.
    virtual void presentNextTextResult() = 0;
    // Offers a history row as an editable text result (the floating widget's edit action).
    virtual void presentHistoryRecording(const Recording &recording) = 0;
};

} // namespace talvenor
