/*
 * Chooses the recognition profile for a practice take and opens a Fun-ASR session object with it,
 * or returns null when no profile applies.
 */
#include "onboarding/practice/OnboardingPracticeRealtimeSessions.h"

#include "prompts/OnboardingPracticeRequest.h"
#include "transports/FunASRRealtimeSession.h"
#include "transports/FunASRVocabularyStore.h"

namespace talvenor {

std::unique_ptr<RealtimeRecognitionSession> makePracticeRealtimeSession(const OnboardingPracticeRequest &request,
                                                                        FunASRVocabularyStore &vocabulary,
                                                                        const DashScopeEndpoint &endpoint, Clock &clock)
{
    std::optional<FunASRRequestProfile> profile = request.realtimeProfile;
    // A profile in the request wins and leaves the vocabulary untouched. The sync is requested
    // before the ID is read, and whatever ID is there at that moment is used.
    if (!profile && request.config.usesFunASRRealtime()) {
        vocabulary.syncIfNeeded();
        profile = FunASRRequestProfile::precompiled(vocabulary.vocabularyID(request.config));
    }
    if (!profile)
        return nullptr;
    return std::make_unique<FunASRRealtimeSession>(request.config.apiKeyForRequestRole(), *profile, endpoint, clock);
}

} // namespace talvenor
