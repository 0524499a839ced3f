#pragma once

#include "audio/RecordingStartLifecycle.h"
#include "history/Recording.h"
#include "session/AppState.h"

#include <QObject>
#include <QString>

namespace talvenor {

// The dictation's conductor as the hotkey path and the status item see it: it starts, stops
// and cancels recordings, says whether a start is pending or a capture runs, and owns the app
// state, which it reports by its change signal. Main thread only.
class RecordingSessionCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(talvenor::AppState state READ state NOTIFY stateChanged)
public:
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

    // Where the dictation is; every change is announced, a repeated one too (the status item
    // redraws on each).
    const AppState &state() const { return m_state; }
    // A shown result gives way: the state returns to idle.
    void leaveShownResult();

Q_SIGNALS:
    void stateChanged(const talvenor::AppState &state);
    // The capsule's elapsed time of the recording, as "mm:ss".
    void recordingDurationChanged(const QString &duration);
    // A start found a required permission missing: the settings that grant it are to be shown.
    void permissionSettingsRequested();

protected:
    // Only the coordinator itself moves the state.
    void setState(const AppState &state);

private:
    AppState m_state;
};

} // namespace talvenor
