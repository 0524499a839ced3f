#pragma once

#include "context/EnhancementPromptInputs.h"
#include "history/HistoryRetryCandidate.h"
#include "history/Recording.h"
#include "providers/AvailableModel.h"
#include "providers/ContextLevel.h"
#include "providers/MultimodalConfig.h"
#include "transports/RequestContext.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class Clock;
class HistoryStore;
class MultimodalService;
class PreferenceStore;

// The settings a run reads once, at its start; a change during the run does not reach it.
struct ReRecognitionSettings {
    MultimodalConfig effectiveConfig;
    bool enhancementEnabled = true;
    std::optional<QString> baseInstruction;
    QStringList glossaryTerms;
    // The managed service's prompted-audio flag; none without an entitlement or when it says nothing.
    std::optional<bool> promptedAudioAllowed;
};

// Whether a run adds a result to the row (the detail view) or proposes its text (a history
// retry), storing nothing.
enum class ReRecognitionMode { storing, candidate };

// Recognises a stored recording's audio again with a model and context level the user picked,
// and takes the new text through the steps of a live dictation: tag removal, one plain retry
// of an empty prompted answer, the translate and explain commands (candidate mode only), AI
// enhancement and numeral normalisation. One run at a time in the whole program: the history
// store's flag is tested and set before the first suspension. A run whose caller cancels, or
// whose row is deleted meanwhile, writes nothing. Main thread; never throws.
class HistoryReRecognition {
public:
    // The context memory's prompt for a stored recording.
    using PromptBuilder = std::function<QString(const RerecognitionPromptInputs &)>;

    struct Dependencies {
        HistoryStore &store;
        MultimodalService &service;
        std::function<ReRecognitionSettings()> readSettings;
        // The labs switches live in the standard store, the trigger phrases in the shared one.
        PreferenceStore &standard;
        PreferenceStore &shared;
        PromptBuilder buildPrompt;
        const Clock &clock;
    };

    explicit HistoryReRecognition(Dependencies dependencies);

    // In candidate mode the proposal, or none when the run failed or was abandoned; in storing
    // mode always none (the outcome is in the row and in the store's re-recognition text).
    // `configuration`, when given, is used as it is; otherwise the speech role becomes `model`.
    QCoro::Task<std::optional<HistoryRetryCandidate>> reRecognize(Recording recording, AvailableModel model,
                                                                  ContextLevel contextLevel, ReRecognitionMode mode,
                                                                  std::optional<MultimodalConfig> configuration,
                                                                  std::shared_ptr<CancellationFlag> cancellation = {});

private:
    Dependencies m_dependencies;
};

} // namespace talvenor
