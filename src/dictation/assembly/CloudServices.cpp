/*
 * Builds the shared cloud objects once and hands out client settings that all point to them. The
 * constructor goes from the allowance through the vocabulary and the realtime hooks to the
 * dictation's own client, since each step uses what came before. textClient and takeClient go
 * through the same client() and differ only in encoder and hooks.
 */
#include "dictation/assembly/CloudServices.h"

#include "core/DebugLogger.h"
#include "prompts/PromptStore.h"
#include "providers/ManagedEntitlementStore.h"
#include "transports/FunASRRealtimeSession.h"
#include "transports/FunASRVocabularyService.h"
#include "transports/FunASRVocabularyStore.h"

namespace talvenor {

CloudServices::CloudServices(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    // Read from the member: the parameter has been moved from by now.
    const Dependencies &d = m_dependencies;
    // The allowance first: a managed request that went through reads it again.
    m_entitlements = std::make_unique<ManagedEntitlementStore>(d.identity, d.uploadFormatCache, d.sharedStore, d.network,
                                                               d.clock, d.loadManagedConfig);

    // One hot-word vocabulary for every realtime recognition: the segmentation's live sessions
    // and the clients' replays open theirs with the id it holds at that moment.
    m_vocabularyService = std::make_unique<FunASRVocabularyService>(d.network, d.clock, d.dashScope);
    m_vocabulary = std::make_unique<FunASRVocabularyStore>(FunASRVocabularyStore::Dependencies{
        .effectiveConfig = d.effectiveConfig,
        .glossary = d.prompts,
        .sharedPreferences = d.sharedStore,
        .service = *m_vocabularyService,
        .clock = d.clock,
        .debugLog = d.logger});
    // The store is the receiver, so Qt ends the connection when it is destroyed.
    QObject::connect(&d.prompts, &PromptStore::vocabularySyncRequested, m_vocabulary.get(),
                     &FunASRVocabularyStore::syncIfNeeded);

    FunASRVocabularyStore *vocabulary = m_vocabulary.get();
    // The hooks hold the store and the clock by plain pointer, so a client using them must not
    // outlive this object or the clock. The vocabulary id is looked up at each call, not fixed
    // here.
    m_realtime = RealtimeRecognitionHooks{
        .createSession =
            [endpoint = d.dashScope, clock = &d.clock](
                const QString &apiKey, const std::optional<QString> &vocabularyId) -> std::unique_ptr<RealtimeRecognitionSession> {
            return std::make_unique<FunASRRealtimeSession>(apiKey, FunASRRequestProfile::precompiled(vocabularyId),
                                                           endpoint, *clock);
        },
        .vocabularyId = [vocabulary](const MultimodalConfig &config) { return vocabulary->vocabularyID(config); }};
    // Last, because client() captures the entitlement store's pointer and copies the hooks as they
    // are now.
    m_service = std::make_unique<MultimodalService>(client(d.m4aEncoder, m_realtime));
}

// Defined here, where the types that the header only declares are complete for their unique_ptrs.
CloudServices::~CloudServices() = default;

MultimodalService::Dependencies CloudServices::client(M4aEncoder encoder, RealtimeRecognitionHooks realtime) const
{
    const Dependencies &d = m_dependencies;
    // The refresh callback captures a plain pointer to the entitlement store, so these settings
    // are usable only while this object lives.
    return MultimodalService::Dependencies{
        .network = d.network,
        .clock = d.clock,
        .identity = d.identity,
        .uploadFormatCache = d.uploadFormatCache,
        .loadManagedConfig = d.loadManagedConfig,
        .refreshManagedEntitlement = [entitlements = m_entitlements.get()] { entitlements->refresh(); },
        .m4aEncoder = std::move(encoder),
        .realtime = std::move(realtime),
        .dashScope = d.dashScope,
        .logObserver = d.logObserver};
}

MultimodalService::Dependencies CloudServices::textClient() const
{
    return client({}, {});
}

MultimodalService::Dependencies CloudServices::takeClient() const
{
    // The empty createSession keeps the client from opening sessions through this hook, while the
    // vocabulary lookup stays shared.
    return client(m_dependencies.m4aEncoder, {.createSession = {}, .vocabularyId = m_realtime.vocabularyId});
}

} // namespace talvenor
