#pragma once

#include "context/ContextProfileCounters.h"
#include "context/ContextSnapshotData.h"
#include "context/EnhancementPromptInputs.h"
#include "context/UserProfileData.h"
#include "history/ContextMemoryRepository.h"
#include "history/RecordingRepository.h"
#include "providers/MultimodalConfig.h"
#include "transports/MultimodalService.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class PersistenceContainer;
class PreferenceStore;

// The context memory: counts delivered dictations, has the language model write a short-term
// snapshot (from the last hour's dictations and hand corrections, redacted) and a long-term
// profile (from the active profile, the day's snapshots and its redacted corrections), keeps them
// in the persistent store, and builds the enhancement system prompt from what it holds.
//
// Main thread only. recordUtterance() only starts generation, on a later turn of the event loop;
// each generation gives the thread up only while it waits for the model, and a busy flag per
// kind makes a second one of the same kind end at once. Each stored snapshot or profile is one
// transaction of the store: a failed save leaves nothing behind, the next is unaffected, and the
// new value is in use (published, counters reset) all the same.
class ContextProfileService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSnapshotUtteranceThreshold = 10;
    static constexpr qint64 kSnapshotCharacterThreshold = 500;
    static constexpr qint64 kProfileIntervalMs = 86'400'000;
    static constexpr qint64 kRecentDictationsSeconds = 3600;

    struct Dependencies {
        // The store beside the history: its dictations are read, snapshots and profiles kept.
        PersistenceContainer &store;
        // The counters and dates.
        PreferenceStore &sharedStore;
        const Clock &clock;
        // The inputs of the service's own cloud client.
        MultimodalService::Dependencies cloud;
        // The published provider configuration with the transcription route applied.
        std::function<MultimodalConfig()> effectiveConfig;
        std::function<bool()> isSpeechRouteAvailable;
        std::function<bool()> isLanguageRouteAvailable;
        // Receives each line with its "[ContextProfile] " prefix; empty: the debug log.
        std::function<void(const QString &line)> log = {};
    };

    // Loads the newest stored snapshot and the active profile before returning.
    explicit ContextProfileService(Dependencies dependencies, QObject *parent = nullptr);
    ~ContextProfileService() override;

    const std::optional<ContextSnapshotData> &latestSnapshot() const { return m_latestSnapshot; }
    const std::optional<UserProfileData> &activeProfile() const { return m_activeProfile; }
    const std::optional<QDateTime> &latestSnapshotDate() const { return m_latestSnapshotDate; }
    const std::optional<QDateTime> &activeProfileDate() const { return m_activeProfileDate; }
    bool isSnapshotProcessing() const { return m_isSnapshotProcessing; }
    bool isProfileProcessing() const { return m_isProfileProcessing; }
    const ContextProfileCounters &counters() const { return m_counters; }

    // Counts one delivered dictation (never an empty one) when both a speech and a language route
    // are there, and starts a snapshot once 10 dictations or 500 characters have gathered, and a
    // profile when none was made yet or the last is more than a day old.
    void recordUtterance(const QString &text);

    QCoro::Task<> generateSnapshot();
    QCoro::Task<> generateProfile();

    // The prompts reflect the snapshot and profile held at the time of the call.
    QString buildEnhancementPrompt(const EnhancementPromptInputs &inputs) const;
    QString buildRerecognitionPrompt(const RerecognitionPromptInputs &inputs) const;

    // Fills the published snapshot, profile and their dates from the newest stored rows; a side
    // without a row, or whose fetch fails, is left as it was.
    void loadLatest();

    // One text completion on the configured language route (the speech route when no language
    // role is set), as the managed route's "postprocess" operation.
    QCoro::Task<TextResult> requestModelReply(QString message, QString systemPrompt);
    void saveSnapshot(const ContextSnapshotData &snapshot, const QString &reply);
    void saveProfile(const UserProfileData &profile, const QString &reply);

    void log(const QString &message) const;

private:
    QDateTime startOfToday() const;

    Dependencies m_dependencies;
    std::unique_ptr<MultimodalService> m_service;
    RecordingRepository m_recordings;
    ContextMemoryRepository m_memory;
    ContextProfileCounters m_counters;

    std::optional<ContextSnapshotData> m_latestSnapshot;
    std::optional<UserProfileData> m_activeProfile;
    std::optional<QDateTime> m_latestSnapshotDate;
    std::optional<QDateTime> m_activeProfileDate;
    bool m_isSnapshotProcessing = false;
    bool m_isProfileProcessing = false;
};

} // namespace talvenor
