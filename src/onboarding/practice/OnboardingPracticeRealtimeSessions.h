#pragma once

#include "transports/DashScopeEndpoint.h"

#include <memory>

namespace talvenor {

class Clock;
class FunASRVocabularyStore;
class RealtimeRecognitionSession;
struct OnboardingPracticeRequest;

// The realtime recognition of one practice take: with the request's own profile when it
// forces one (the glossary's inline term), else, on a Fun-ASR realtime configuration, the
// dictation's hot-word vocabulary as far as it is ready (asking it to catch up first); none for
// any other configuration.
std::unique_ptr<RealtimeRecognitionSession> makePracticeRealtimeSession(const OnboardingPracticeRequest &request,
                                                                        FunASRVocabularyStore &vocabulary,
                                                                        const DashScopeEndpoint &endpoint, Clock &clock);

} // namespace talvenor
