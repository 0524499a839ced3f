#pragma once

#include "providers/ManagedEntitlement.h"
#include "providers/MultimodalConfig.h"
#include "history/TakeJournalWriter.h"
#include "segmentation/AccelerationSession.h"
#include "session/RecordingCapturePreparation.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvenor {

class AccelerationSessionRegistry;
class HistoryStore;
class AccelerationSettings;
class PreferenceStore;
class TextInputInteractionClock;

// The transcription side of a recording's start, stop and drop: it takes the effective provider
// configuration and the stored text display mode, starts a segmentation session exactly when the
// recording will be recognised natively (its processing mode is one of the two native ones), keeps
// it in the registry under its id, and, when text is shown while speaking, the session delivers
// live segments and a field was captured, creates the live-typing state with its segment reader.
// Every take's audio is journalled while it is captured (unless the history keeps no rows): a
// segmented one by its session's worker, any other by a journal writer of its own, so that a
// program that ends mid-take leaves the take to the next start. Main thread, except the sample
// hand-off of the setup.
class DictationCapturePreparation final : public RecordingCapturePreparation {
public:
    struct Dependencies {
        AccelerationSession::Environment environment;
        AccelerationSessionRegistry &registry;
        AccelerationSettings &accelerationSettings;
        PreferenceStore &standardStore; // the text display mode and frequency
        TextInputInteractionClock &interactionClock;
        // The published configuration with the transcription route applied.
        std::function<MultimodalConfig()> effectiveConfig;
        std::function<bool()> isEnhancementEnabled;
        std::function<QStringList()> glossaryTerms;
        std::function<std::optional<ManagedEntitlement>()> entitlement;
        // Starts the hot-word vocabulary synchronisation of the realtime recogniser; not awaited.
        std::function<void()> syncRealtimeVocabulary = [] {};
        AccelerationTranscribeOperation transcribe;
        std::function<bool()> isReduceMotionEnabled = [] { return false; };
        std::function<void(const QString &)> log = [](const QString &) {};
        // Keeps a take's audio on disk while it is captured; none keeps nothing.
        HistoryStore *history = nullptr;
    };

    explicit DictationCapturePreparation(Dependencies dependencies);

    RecordingCaptureSetup prepare(LiveTyping &liveTyping, const std::shared_ptr<TextInsertionTarget> &target) override;
    void release(const std::optional<QUuid> &accelerationID, const std::optional<QUuid> &takeID) override;
    void cancel(const std::optional<QUuid> &accelerationID, const std::optional<QUuid> &takeID) override;
    NumeralNormalizationMode numeralNormalizationMode() const override { return NumeralNormalizationMode::twoPassAI; }

    // Whether a recording with this configuration is segmented.
    static bool isSegmented(bool enhancementEnabled, const MultimodalConfig &configuration,
                            const std::optional<ManagedEntitlement> &entitlement);

private:
    // A take that is not segmented: its journal writer, fed on the audio thread.
    void journalWholeTake(RecordingCaptureSetup &setup, const std::shared_ptr<TextInsertionTarget> &target);

    struct WholeTakeJournal {
        QUuid takeID;
        std::unique_ptr<TakeJournalWriter> writer;
    };

    Dependencies m_dependencies;
    // The journal of the last take that was not segmented, and the writers of earlier ones still
    // ending (their last write and the journal's end run on their own threads).
    std::optional<WholeTakeJournal> m_wholeTakeJournal;
    std::vector<std::unique_ptr<TakeJournalWriter>> m_endingWriters;
};

} // namespace talvenor
