// Which practice takes listen in realtime, and with which request profile.
#include "core/DebugLogger.h"
#include "onboarding/practice/OnboardingPracticeRealtimeSessions.h"
#include "platform/PreferenceStore.h"
#include "prompts/OnboardingPracticeRequest.h"
#include "providers/ProviderKinds.h"
#include "support/ManualClock.h"
#include "transports/FunASRRealtimeSession.h"
#include "transports/FunASRVocabularyService.h"
#include "transports/FunASRVocabularyStore.h"
#include "transports/GlossaryTermSource.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Yields no terms, so the vocabulary store built on it below never has anything to register and no
// test here waits for a vocabulary.
struct EmptyPracticeGlossary : GlossaryTermSource {
    QStringList glossaryTermStrings() const override { return {}; }
};

// Puts speech recognition on DashScope through the custom provider route, with the provider's
// default endpoint. The model name is the one thing a test chooses, and it decides whether the
// config counts as realtime.
MultimodalConfig dashScopeSpeech(const QString &model)
{
    MultimodalConfig config;
    config.transcriptionRoute = TranscriptionRoute::customProvider;
    config.speechRecognition = {MultimodalProvider::dashscope,
                                multimodalProvider::defaultEndpoint(MultimodalProvider::dashscope), model, {}};
    // The key is filed under role and provider together, so both must match the speechRecognition
    // entry above.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::speechRecognition, MultimodalProvider::dashscope),
                          QStringLiteral("sk-practice"));
    return config;
}

// Members are built in the order they are declared, and the later ones take the earlier ones: the
// preferences need the folder, the service needs network, clock and endpoint, and the store needs
// nearly all of them. Keep that order when adding a member.
class PracticeRealtimeSessions : public ::testing::Test {
protected:
    QTemporaryDir folder;
    PreferenceStore shared{folder.filePath(QStringLiteral("shared.json"))};
    talvenor::testing::ManualClock clock;
    QNetworkAccessManager network;
    // Nothing answers here: with an empty glossary no vocabulary is asked for anyway.
    DashScopeEndpoint endpoint{QUrl(QStringLiteral("http://127.0.0.1:1")), QUrl(QStringLiteral("ws://127.0.0.1:1"))};
    FunASRVocabularyService vocabularyService{network, clock, endpoint};
    EmptyPracticeGlossary glossary;
    DebugLogger log;
    // The store gets a default config here. The config under test reaches the factory only through
    // the request made in sessionFor.
    FunASRVocabularyStore vocabulary{{.effectiveConfig = [] { return MultimodalConfig{}; },
                                      .glossary = glossary,
                                      .sharedPreferences = shared,
                                      .service = vocabularyService,
                                      .clock = clock,
                                      .debugLog = log}};

    // Builds a new request for each call and returns what the factory makes of it: a session the
    // caller owns, or null when the take does not listen in realtime.
    std::unique_ptr<RealtimeRecognitionSession> sessionFor(OnboardingPracticeKind kind, const MultimodalConfig &config)
    {
        return makePracticeRealtimeSession(OnboardingPracticeRequest::make(kind, AppLanguage::en, config), vocabulary,
                                           endpoint, clock);
    }
};

} // namespace

// A custom endpoint with a plain audio model gives null for both kinds, so being the glossary page
// is not enough by itself to listen.
TEST_F(PracticeRealtimeSessions, OnlyARealtimeRouteOrTheGlossarysInlineTermListens)
{
    MultimodalConfig openAI;
    openAI.transcriptionRoute = TranscriptionRoute::customProvider;
    openAI.speechRecognition = {MultimodalProvider::custom, QStringLiteral("http://127.0.0.1:1/v1"), QStringLiteral("audio"), {}};
    EXPECT_EQ(sessionFor(OnboardingPracticeKind::cleanup, openAI), nullptr);
    EXPECT_EQ(sessionFor(OnboardingPracticeKind::glossary, openAI), nullptr);

    // The Fun-ASR realtime model: every page listens, with the dictation's vocabulary (none
    // ready here).
    const MultimodalConfig realtime = dashScopeSpeech(QStringLiteral("fun-asr-realtime-2026-02-28"));
    // Checks the premise first: if this model name stopped counting as realtime, the expectations
    // below would fail for a reason outside the factory.
    ASSERT_TRUE(realtime.usesFunASRRealtime());
    const auto cleanup = sessionFor(OnboardingPracticeKind::cleanup, realtime);
    ASSERT_NE(cleanup, nullptr);
    // The cast is unchecked, so it relies on the null check above and on the factory making this
    // session type for DashScope. The session stays in a local while its profile is read.
    const FunASRRequestProfile &cleanupProfile = static_cast<FunASRRealtimeSession &>(*cleanup).profile();
    EXPECT_EQ(cleanupProfile.kind, FunASRRequestProfile::Kind::precompiled);
    EXPECT_EQ(cleanupProfile.vocabularyId, std::nullopt);

    // The glossary page sends its sample term inline to the mainline model instead.
    const auto glossaryTake = sessionFor(OnboardingPracticeKind::glossary, realtime);
    ASSERT_NE(glossaryTake, nullptr);
    const FunASRRequestProfile &glossaryProfile = static_cast<FunASRRealtimeSession &>(*glossaryTake).profile();
    EXPECT_EQ(glossaryProfile.kind, FunASRRequestProfile::Kind::mainline);
    // The term comes with the practice request, since the fixture's own glossary is empty.
    EXPECT_EQ(glossaryProfile.contextTerms, QStringList{QStringLiteral("Blinkr")});
}
