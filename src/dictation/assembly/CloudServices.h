#pragma once

#include "transports/MultimodalService.h"
#include "transports/RealtimeRecognition.h"

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace talvenor {

class Clock;
class DebugLogger;
class FunASRVocabularyService;
class FunASRVocabularyStore;
class ManagedEntitlementStore;
class PreferenceStore;
class PromptStore;

// The program's one cloud side: the managed allowance, the realtime recognition's hot-word
// vocabulary and the clients that talk to the speech and language services, all over one
// network, one installation identity and one managed configuration. The dictation uses its
// client; the context memory and the onboarding practice make theirs from the inputs it hands
// out, so every client refreshes the same allowance and reads the same vocabulary.
// Main thread only.
class CloudServices {
public:
    struct Dependencies {
        QNetworkAccessManager &network;
        Clock &clock;
        ManagedInstallationIdentity &identity;
        ManagedUploadFormatCache &uploadFormatCache;
        // The managed backend's settings; the program reads them once when it starts.
        ManagedRequests::ConfigLoader loadManagedConfig;
        M4aEncoder m4aEncoder;
        DashScopeEndpoint dashScope = DashScopeEndpoint::standard();
        // Receives every line of the clients as well (the debug log gets them regardless).
        std::function<void(const QString &line)> logObserver;
        // Where the allowance and the vocabulary keep what they learnt.
        PreferenceStore &sharedStore;
        // The glossary the vocabulary follows.
        PromptStore &prompts;
        // The published configuration with the transcription route applied.
        std::function<MultimodalConfig()> effectiveConfig;
        DebugLogger &logger;
    };

    explicit CloudServices(Dependencies dependencies);
    ~CloudServices();
    CloudServices(const CloudServices &) = delete;
    CloudServices &operator=(const CloudServices &) = delete;

    ManagedEntitlementStore &entitlements() const { return *m_entitlements; }
    // The realtime recognition's hot-word vocabulary: it follows the glossary by itself; a saved
    // provider configuration is to ask it to follow too.
    FunASRVocabularyStore &vocabulary() const { return *m_vocabulary; }
    // Realtime recognitions over DashScope's socket, biased by the vocabulary.
    const RealtimeRecognitionHooks &realtime() const { return m_realtime; }
    // The dictation's client: speech with realtime sessions of its own, and text.
    MultimodalService &service() const { return *m_service; }
    // Where DashScope's own requests go, for every client.
    const DashScopeEndpoint &dashScope() const { return m_dependencies.dashScope; }

    // A client for text requests only: no audio is encoded and no realtime session opened.
    MultimodalService::Dependencies textClient() const;
    // A client for takes heard by a realtime session of their caller's: such a take is not sent
    // again; a Fun-ASR configuration without one streams the whole take with the vocabulary.
    MultimodalService::Dependencies takeClient() const;

private:
    MultimodalService::Dependencies client(M4aEncoder encoder, RealtimeRecognitionHooks realtime) const;

    Dependencies m_dependencies;
    std::unique_ptr<ManagedEntitlementStore> m_entitlements;
    std::unique_ptr<FunASRVocabularyService> m_vocabularyService;
    std::unique_ptr<FunASRVocabularyStore> m_vocabulary;
    RealtimeRecognitionHooks m_realtime;
    std::unique_ptr<MultimodalService> m_service;
};

} // namespace talvenor
