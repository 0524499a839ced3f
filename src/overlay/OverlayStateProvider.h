#pragma once

#include "audio/AudioInputRouteRecords.h"
#include "overlay/CapsuleOverlayContent.h"
#include "overlay/OverlayMode.h"
#include "session/QualityWaitStage.h"
#include "theme/ThemeDefinition.h"

#include <QObject>

#include <functional>
#include <optional>

namespace talvenor {

// The observable state behind one capsule: the views draw only what it holds and report the
// user's taps through its callbacks. Every capsule on screen has its own (the panel's, the
// practice and demo capsules, the theme previews); what a look shows comes from
// capsuleOverlayContent, which the previews and the practice capsule write whole.
// Main thread only. Every setter that changes a value emits changed() once it is stored.
class OverlayStateProvider : public QObject {
    Q_OBJECT
public:
    struct ThemeSource {
        // The Default Theme's definition: every capsule starts with it.
        ThemeDefinition builtInDefault;
        // The selected theme's definition, asked each time a recording is configured; the
        // built-in default when empty.
        std::function<ThemeDefinition()> selected;
    };

    explicit OverlayStateProvider(ThemeSource themes, QObject *parent = nullptr);

    // Prepares the state for a new recording: a new feedback generation (also when nothing else
    // changes), the given theme or else the one selected now, and the microphone indicator.
    // Switching themes while a capsule shows therefore waits for the next recording.
    void configureFeedback(std::optional<RecordingMicrophoneIndicatorState> indicator,
                           bool reservesMicrophoneIndicatorWidth, std::optional<ThemeDefinition> theme = {});

    // Writes every field a look decides, the mode first and the visibility last.
    void setContent(const CapsuleOverlayContent &content);

    bool isVisible() const { return m_isVisible; }
    void setVisible(bool visible) { assign(m_isVisible, visible); }
    const OverlayMode &mode() const { return m_mode; }
    void setMode(const OverlayMode &mode) { assign(m_mode, mode); }
    bool isLiveFinishing() const { return m_isLiveFinishing; }
    void setLiveFinishing(bool finishing) { assign(m_isLiveFinishing, finishing); }
    std::optional<QualityWaitStage> qualityWaitStage() const { return m_qualityWaitStage; }
    void setQualityWaitStage(std::optional<QualityWaitStage> stage) { assign(m_qualityWaitStage, stage); }
    std::optional<int> qualityWaitSeconds() const { return m_qualityWaitSeconds; }
    void setQualityWaitSeconds(std::optional<int> seconds) { assign(m_qualityWaitSeconds, seconds); }
    const std::optional<QString> &aiWaitMessageKey() const { return m_aiWaitMessageKey; }
    void setAiWaitMessageKey(std::optional<QString> key) { assign(m_aiWaitMessageKey, std::move(key)); }
    double transcriptionProgress() const { return m_transcriptionProgress; }
    void setTranscriptionProgress(double progress) { assign(m_transcriptionProgress, progress); }
    double audioDuration() const { return m_audioDuration; }
    void setAudioDuration(double seconds) { assign(m_audioDuration, seconds); }
    int queueCount() const { return m_queueCount; }
    void setQueueCount(int count) { assign(m_queueCount, count); }
    const std::optional<QString> &completedMessage() const { return m_completedMessage; }
    void setCompletedMessage(std::optional<QString> message) { assign(m_completedMessage, std::move(message)); }
    std::optional<int> pendingResultCount() const { return m_pendingResultCount; }
    void setPendingResultCount(std::optional<int> count) { assign(m_pendingResultCount, count); }
    const ThemeDefinition &theme() const { return m_theme; }
    void setTheme(const ThemeDefinition &theme) { assign(m_theme, theme); }
    const std::optional<RecordingMicrophoneIndicatorState> &microphoneIndicatorState() const
    {
        return m_microphoneIndicatorState;
    }
    void setMicrophoneIndicatorState(std::optional<RecordingMicrophoneIndicatorState> state)
    {
        assign(m_microphoneIndicatorState, std::move(state));
    }
    bool reservesMicrophoneIndicatorWidth() const { return m_reservesMicrophoneIndicatorWidth; }
    void setReservesMicrophoneIndicatorWidth(bool reserves) { assign(m_reservesMicrophoneIndicatorWidth, reserves); }
    bool isFailedHovered() const { return m_isFailedHovered; }
    void setFailedHovered(bool hovered) { assign(m_isFailedHovered, hovered); }
    // Lets a late fade-out see that a newer recording was configured; never announced.
    int feedbackGeneration() const { return m_feedbackGeneration; }

    // Installed by the capsule's owner; the views call one only while it is set.
    std::function<void()> onCompletedTapped;
    std::function<void()> onCancelTapped;
    std::function<void()> onFailedTapped;
    std::function<void(bool)> onFailedHoverChanged;

Q_SIGNALS:
    void changed();

private:
    template<typename Value>
    void assign(Value &field, Value value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }

    ThemeSource m_themes;
    bool m_isVisible = false;
    OverlayMode m_mode = OverlayMode::recording();
    bool m_isLiveFinishing = false;
    std::optional<QualityWaitStage> m_qualityWaitStage;
    std::optional<int> m_qualityWaitSeconds;
    std::optional<QString> m_aiWaitMessageKey;
    double m_transcriptionProgress = 0;
    double m_audioDuration = 0;
    int m_queueCount = 0;
    std::optional<QString> m_completedMessage;
    std::optional<int> m_pendingResultCount;
    ThemeDefinition m_theme;
    std::optional<RecordingMicrophoneIndicatorState> m_microphoneIndicatorState;
    bool m_reservesMicrophoneIndicatorWidth = false;
    bool m_isFailedHovered = false;
    int m_feedbackGeneration = 0;
};

} // namespace talvenor
