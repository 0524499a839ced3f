/*
 * Turns the current provider configuration into a retry the session can run. retryOperation()
 * takes the model and configuration at the moment of the request and packs them with the recording
 * into a callable; nothing is recognised until that callable is invoked.
 */
#include "screens/history/HistoryRetryRecognizer.h"

#include "dictation/processing/HistoryReRecognition.h"
#include "providers/MultimodalConfigStore.h"

namespace talvenor {

ConfiguredHistoryRetryRecognizer::ConfiguredHistoryRetryRecognizer(MultimodalConfigStore &configStore,
                                                                   HistoryReRecognition &reRecognition,
                                                                   QObject *parent)
    : HistoryRetryRecognizer(parent)
    , m_configStore(configStore)
    , m_reRecognition(reRecognition)
{
    // Any configuration change is passed on, whether or not availability differs, so listeners
    // have to ask isSpeechServiceAvailable() again.
    connect(&configStore, &MultimodalConfigStore::configChanged, this,
            &HistoryRetryRecognizer::availabilityChanged);
}

bool ConfiguredHistoryRetryRecognizer::isSpeechServiceAvailable() const
{
    return m_configStore.isSpeechRouteAvailable();
}

std::optional<HistoryRetrySession::Operation> ConfiguredHistoryRetryRecognizer::retryOperation(
    const Recording &recording, ContextLevel level)
{
    const AvailableModel model = m_configStore.activeSpeechModel();
    if (model.model.id.isEmpty())
        return std::nullopt;
    const MultimodalConfig configuration = m_configStore.effectiveConfig();
    HistoryReRecognition *reRecognition = &m_reRecognition;
    // The captured values are copies, so later configuration changes do not affect this retry; the
    // re-recognition is captured as a pointer and has to live until the run ends.
    return [reRecognition, recording, model, level,
            configuration](std::shared_ptr<CancellationFlag> cancellation)
               -> QCoro::Task<std::optional<HistoryRetryCandidate>> {
        return reRecognition->reRecognize(recording, model, level, ReRecognitionMode::candidate, configuration,
                                          std::move(cancellation));
    };
}

} // namespace talvenor
