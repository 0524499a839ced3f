#include "dictation/capture/DictationCapturePreparation.h"

#include "dictation/capture/LiveSegmentConsumer.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/processing/TranscriptionModeChoice.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "history/HistoryStore.h"
#include "history/TakeJournal.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/TextInputInteractionClock.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/TextDisplay.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"

namespace talvenor {

DictationCapturePreparation::DictationCapturePreparation(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

bool DictationCapturePreparation::isSegmented(bool enhancementEnabled, const MultimodalConfig &configuration,
                                              const std::optional<ManagedEntitlement> &entitlement)
{
    const RecordingProcessingMode mode = chooseTranscriptionProcessingMode(enhancementEnabled, configuration, entitlement);
    return mode == RecordingProcessingMode::nativeASR || mode == RecordingProcessingMode::nativeASRWithLanguageEnhancement;
}

RecordingCaptureSetup DictationCapturePreparation::prepare(LiveTyping &liveTyping,
                                                           const std::shared_ptr<TextInsertionTarget> &target)
{
    RecordingCaptureSetup setup;
    setup.textDisplayMode = storedTextDisplayMode(m_dependencies.standardStore);
    const TextDisplayFrequency frequency = storedTextDisplayFrequency(m_dependencies.standardStore);
    setup.characterByCharacterEnabled = false;

    const MultimodalConfig config = m_dependencies.effectiveConfig();
    if (config.usesFunASRRealtime())
        m_dependencies.syncRealtimeVocabulary();
    setup.modelConfiguration = SessionModelConfiguration::capture(config);

    const std::optional<ManagedEntitlement> entitlement = m_dependencies.entitlement();
    if (!isSegmented(m_dependencies.isEnhancementEnabled(), config, entitlement)) {
        journalWholeTake(setup, target);
        return setup;
    }

    AccelerationSession::Settings settings;
    settings.configuration =
        m_dependencies.accelerationSettings.configuration().applyingTextDisplay(setup.textDisplayMode, frequency);
    settings.speechConfiguration = config.forRequestRole(ModelRole::speechRecognition);
    settings.hotwords = m_dependencies.glossaryTerms();
    // The session decides live segmentation and, on the managed route, its request cap from the
    // entitlement.
    settings.entitlement = entitlement;
    settings.longPauseOverride = setup.textDisplayMode == TextDisplayMode::whileSpeaking;
    settings.transcribe = m_dependencies.transcribe;
    // Its segments (or, on the realtime route, its stream) leave while the user speaks: the audio
    // goes to disk as it comes.
    const QUuid takeID = target ? target->id : QUuid::createUuid();
    if (m_dependencies.history)
        settings.journal = m_dependencies.history->journalForTake(
            takeID, target ? std::optional(target->sourceContext.appName) : std::nullopt);
    if (settings.journal)
        setup.takeID = takeID;
    AccelerationSession &session =
        m_dependencies.registry.add(AccelerationSession::start(m_dependencies.environment, std::move(settings)));
    setup.accelerationID = session.id();
    // The controller closes the capture's sample queue before it releases or cancels the
    // session, and a closed queue calls no consumer, so the session outlives every call here.
    setup.appendSamples = [session = &session](const std::vector<float> &block) { session->append(block); };

    if (setup.textDisplayMode == TextDisplayMode::whileSpeaking && session.supportsLiveSegmentation() && target) {
        target->liveInteractionGeneration = m_dependencies.interactionClock.value();
        auto live = std::make_shared<LiveTranscriptionDeliveryState>(target, m_dependencies.isReduceMotionEnabled(),
                                                                     setup.characterByCharacterEnabled);
        consumeLiveSegments(&liveTyping, &session, live, m_dependencies.log);
        setup.liveDelivery = std::move(live);
    }
    return setup;
}

void DictationCapturePreparation::journalWholeTake(RecordingCaptureSetup &setup,
                                                   const std::shared_ptr<TextInsertionTarget> &target)
{
    // The writers of earlier takes go once they have ended; one still writing is not waited for.
    if (m_wholeTakeJournal) {
        m_endingWriters.push_back(std::move(m_wholeTakeJournal->writer));
        m_wholeTakeJournal.reset();
    }
    std::erase_if(m_endingWriters, [](const std::unique_ptr<TakeJournalWriter> &writer) { return writer->hasEnded(); });
    if (!m_dependencies.history)
        return;
    const QUuid takeID = target ? target->id : QUuid::createUuid();
    std::shared_ptr<TakeJournal> journal = m_dependencies.history->journalForTake(
        takeID, target ? std::optional(target->sourceContext.appName) : std::nullopt);
    if (!journal)
        return;
    auto writer = std::make_unique<TakeJournalWriter>(std::move(journal), QStringLiteral("take journal"));
    setup.takeID = takeID;
    // As with a session: the controller closes the sample queue before it releases or cancels
    // the take, and a closed queue calls no consumer, so the writer outlives every call here.
    setup.appendSamples = [writer = writer.get()](const std::vector<float> &block) { writer->append(block); };
    m_wholeTakeJournal = WholeTakeJournal{takeID, std::move(writer)};
}

void DictationCapturePreparation::release(const std::optional<QUuid> &accelerationID,
                                          const std::optional<QUuid> &takeID)
{
    if (accelerationID) {
        if (AccelerationSession *session = m_dependencies.registry.find(*accelerationID))
            session->release();
    }
    if (takeID && m_wholeTakeJournal && m_wholeTakeJournal->takeID == *takeID)
        m_wholeTakeJournal->writer->end();
}

void DictationCapturePreparation::cancel(const std::optional<QUuid> &accelerationID,
                                         const std::optional<QUuid> &takeID)
{
    if (accelerationID) {
        if (AccelerationSession *session = m_dependencies.registry.find(*accelerationID)) {
            session->cancel();
            m_dependencies.registry.remove(*accelerationID);
        }
    }
    if (!takeID)
        return;
    // Its last write is done before its files go, so none comes back after.
    if (m_wholeTakeJournal && m_wholeTakeJournal->takeID == *takeID)
        m_wholeTakeJournal->writer->finish();
    if (m_dependencies.history)
        m_dependencies.history->releaseUnfinishedTake(*takeID);
}

} // namespace talvenor
