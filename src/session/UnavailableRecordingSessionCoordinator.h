#pragma once

#include "session/RecordingSessionCoordinator.h"

namespace talvenor {

// The coordinator when no sound server could be reached at launch: nothing can be recorded,
// so every start is refused with a log line and the state stays idle.
class UnavailableRecordingSessionCoordinator final : public RecordingSessionCoordinator {
    Q_OBJECT
public:
    explicit UnavailableRecordingSessionCoordinator(std::function<void(const QString &)> log = {},
                                                    QObject *parent = nullptr);

    const RecordingStartLifecycle &recordingStartLifecycle() const override { return m_lifecycle; }
    bool hasAudioRecorder() const override { return false; }
    void startRecording() override;
    void stopRecording() override {}
    void cancelForComboKey() override {}
    void cancelTranscriptionQueue() override;
    void presentNextTextResult() override {}
    // There is no result panel to edit text in yet: the row is only noted as the last saved
    // recording, which is what a later result would update.
    void presentHistoryRecording(const Recording &recording) override { m_lastSavedRecordingID = recording.id; }
    std::optional<QUuid> lastSavedRecordingID() const { return m_lastSavedRecordingID; }

private:
    std::function<void(const QString &)> m_log;
    RecordingStartLifecycle m_lifecycle;
    std::optional<QUuid> m_lastSavedRecordingID;
};

} // namespace talvenor
