#pragma once

#include "session/RecordingSessionCoordinator.h"

namespace talvenor {

// The coordinator when no sound server could be reached at launch: nothing can be recorded,
// so every start is refused with a log line and the state stays idle. The result panel is there
// all the same: a history row to edit, and the waiting results, are announced for it.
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
    void presentNextTextResult() override { Q_EMIT textResultsMayBePresented(); }
    void presentHistoryRecording(const Recording &recording) override { Q_EMIT historyRecordingPresented(recording); }

Q_SIGNALS:
    // The text results that wait may be offered now.
    void textResultsMayBePresented();
    // The floating widget's edit action chose a history row.
    void historyRecordingPresented(const talvenor::Recording &recording);

private:
    std::function<void(const QString &)> m_log;
    RecordingStartLifecycle m_lifecycle;
};

} // namespace talvenor
