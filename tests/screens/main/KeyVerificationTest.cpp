// Key checks against fake providers on 127.0.0.1, through the page's model as the verify
// button drives it.
#include "CloudClientFixture.h"
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"

#include "postprocess/ReplyAssistantService.h"
#include "screens/main/ExternalAPIRoleCard.h"
#include "screens/main/ExternalAPISettingsModel.h"
#include "screens/main/ProviderKeyVerifier.h"
#include "screens/main/VerificationClip.h"
#include "support/TestEnvironment.h"
#include "ui/AppPalette.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// Drives key checks from end to end: a test stores a config, scripts the answer of a fake server,
// starts a check through the settings model and reads the outcome back from that model. One model
// serves a whole test, so an outcome outlives later changes of the stored config, and several
// tests rely on that. The speech check also needs a clip, which a test supplies by filling m_clip.
// Expectations cover both sides, the message the user would see and the requests the fake servers
// recorded.
class KeyVerificationTest : public CloudClientFixture, public ConfigStoreHarness {
protected:
    // Builds the verifier and the model on the first call and hands out the same pair afterwards.
    // The verifier comes first because the model is given a raw pointer to it.
    ExternalAPISettingsModel &model()
    {
        if (!m_model) {
            // The clip is passed as a callback that reads m_clip when it is called, not as a value
            // fixed here. A test can therefore run a check without a clip, fill m_clip, and check
            // again with the same model.
            m_verifier = std::make_unique<ProviderKeyVerifier>(service(), [this] { return m_clip; });
            m_model = std::make_unique<ExternalAPISettingsModel>(store(), m_verifier.get());
        }
        return *m_model;
    }

    // Runs the check and waits for its outcome.
    ExternalAPISettingsModel::Validation verify(ModelRole role)
    {
        // Starting the check does not wait for the network. qWaitFor keeps the event loop turning
        // so that replies can arrive, and gives up after 15 seconds; a check that ended at once
        // passes straight through.
        model().verifyAPIKey(role);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model().isValidating(role); }, 15000));
        const auto validation = model().validation(role);
        EXPECT_TRUE(validation.has_value());
        // A missing outcome has already been recorded as a failure above. The default value keeps
        // the calling test running instead of reading an empty optional.
        return validation.value_or(ExternalAPISettingsModel::Validation{});
    }

    // Works on its own copy of the config, so the caller's stays as it was. The key is stored for
    // the pair of language role and provider; an entry already there for that pair is replaced,
    // and keys of other roles or providers are kept.
    MultimodalConfig withLanguageKey(MultimodalConfig config, MultimodalProvider provider, const QString &key)
    {
        config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, provider), key);
        return config;
    }

    // Empty stands for "no clip", the state in which a test starts.
    std::optional<QByteArray> m_clip;
    // Declared before m_model so that it is destroyed after it: members go in reverse order, and
    // the model holds a plain pointer to the verifier.
    std::unique_ptr<ProviderKeyVerifier> m_verifier;
    std::unique_ptr<ExternalAPISettingsModel> m_model;
};

TEST_F(KeyVerificationTest, OpenAICompatibleLanguageKeySucceedsWhateverTheAnswerSays)
{
    // The answer deliberately lacks the word the prompt asks for. An answered request is enough to
    // prove the key; the wording of the reply must not decide the outcome.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("not pong at all")}));
    storeConfig(openAIConfig());
    const auto validation = verify(ModelRole::language);
    EXPECT_TRUE(validation.isSuccess);
    // No language is chosen in this test, and the expected text is the string's key itself.
    EXPECT_EQ(validation.message, QStringLiteral("settings.api_verify_success"));
    ASSERT_EQ(m_openAI.requests().size(), 1);
    const QJsonObject body = m_openAI.requestJson(0);
    // The request is turned back into text and searched as a whole, so the instruction and the
    // word may sit in whichever message of the body carries them.
    EXPECT_TRUE(QJsonDocument(body).toJson().contains("Return exactly: pong"));
    EXPECT_TRUE(QJsonDocument(body).toJson().contains("ping"));
    EXPECT_TRUE(m_openAI.violations().isEmpty()) << m_openAI.violations().join('\n').toStdString();
}

// The outcome beside the key: the message and a bundled mark, no symbol character a font must
// have.
TEST_F(KeyVerificationTest, TheCardMarksTheOutcomeWithABundledSymbol)
{
    storeConfig(openAIConfig());
    // The card gets the same model that verify() uses, which is how an outcome produced by the
    // helper reaches the card's labels.
    ExternalAPIRoleCard card(model(), ModelRole::language);
    card.show();
    // isHidden() asks whether the label itself was hidden, whatever its parents do. Before the
    // first check there is no outcome and so no mark.
    EXPECT_TRUE(card.statusSymbol()->isHidden());
    // Both outcomes run on one card, so the second pass also shows that a failure mark replaces
    // the success mark left by the first.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        m_openAI.setDefaultAnswer(accepted ? FakeProviderAnswer::text({QStringLiteral("pong")})
                                           : FakeProviderAnswer::failing(401, R"({"error":{"message":"bad key"}})"));
        const auto validation = verify(ModelRole::language);
        card.refresh();
        EXPECT_EQ(card.statusLabel()->text(), validation.message);
        EXPECT_FALSE(card.statusSymbol()->isHidden());
        EXPECT_FALSE(card.statusSymbol()->pixmap().isNull());
        // The pixel is taken in the middle column, a fifth of the way down: for a mark of 20 by 20
        // pixels that is column 10, row 4. The exact centre could hit the white drawing instead of
        // the coloured disc.
        const QImage mark = card.statusSymbol()->pixmap().toImage();
        // Near the top of the disc, clear of the white mark inside it.
        const QColor centre = mark.pixelColor(mark.width() / 2, mark.height() / 5);
        // RGB_MASK drops the alpha byte, so only red, green and blue are compared: 0xff102030 and
        // 0x80102030 both become 0x00102030.
        EXPECT_EQ(centre.rgb() & RGB_MASK, (accepted ? appPalette::success() : appPalette::failure()).rgb() & RGB_MASK);
    }
}

TEST_F(KeyVerificationTest, GeminiLanguageKeySucceeds)
{
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("pong")}));
    storeConfig(geminiConfig());
    EXPECT_TRUE(verify(ModelRole::language).isSuccess);
    // One check costs one request, and it reaches the Gemini fake because the stored config names
    // that provider.
    ASSERT_EQ(m_gemini.requests().size(), 1);
}

// A refused check says why in one sentence of the interface language, never what the server
// answered (its JSON, its English, the key it echoed).
TEST_F(KeyVerificationTest, AFailedCheckIsOneSentencePerReasonInTheInterfaceLanguage)
{
    // The same key is stored in the config and repeated in the server's error body. A leak from
    // either source would put it into the message, where the last expectation of the loop looks
    // for it.
    const QString key = QStringLiteral("sk-secret-1234567890abcdef");
    const QByteArray body = R"({"error":{"message":"Incorrect API key provided: sk-secret-1234567890abcdef"}})";
    storeConfig(withLanguageKey(openAIConfig(), MultimodalProvider::custom, key));
    // Pairs an HTTP status with the string key of the reason the user should read for it.
    struct Case {
        int status;
        const char *reasonKey;
    };
    // The chosen language lasts for one pass of this loop. The expected texts are looked up inside
    // the pass, so they are in the same language as the message they are compared with.
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        const ScopedLanguage scoped(language);
        // 401 and 403 share one reason, since both mean the key was refused. 429 has a text of its
        // own, while 500 and 404 use texts that have room for the status.
        for (const Case &c : {Case{401, "settings.api_verify_key_refused"}, Case{403, "settings.api_verify_key_refused"},
                              Case{429, "error.reason.busy"}, Case{500, "error.reason.service_failed_fmt"},
                              Case{404, "error.reason.request_refused_fmt"}}) {
            m_openAI.queueAnswer(FakeProviderAnswer::failing(c.status, body));
            const auto validation = verify(ModelRole::language);
            QString reason = localizedString(QString::fromLatin1(c.reasonKey));
            // Only some reasons carry a placeholder. With status 500 the "%1" becomes "500";
            // calling arg() on a text without one would only make Qt print a warning.
            if (reason.contains(QStringLiteral("%1")))
                reason = reason.arg(c.status);
            EXPECT_FALSE(validation.isSuccess);
            // The reason is placed inside the general failure sentence and the whole message is
            // compared, so nothing can be added before or after it unnoticed.
            EXPECT_EQ(validation.message, localizedString(QStringLiteral("settings.api_verify_failed_fmt")).arg(reason))
                << c.status;
            // The fragments are the body's brace, a word of its English text and its field name.
            // "error" would also catch a reason left untranslated, such as the bare key
            // error.reason.busy.
            for (const char *fragment : {"{", "Incorrect", "error"})
                EXPECT_FALSE(validation.message.contains(QLatin1String(fragment))) << c.status << " " << fragment;
            EXPECT_FALSE(validation.message.contains(key));
        }
    }
    // The Chinese sentence runs with a full-width colon, the English with a plain one.
    {
        const ScopedLanguage chinese(AppLanguage::zhHans);
        EXPECT_TRUE(localizedString(QStringLiteral("settings.api_verify_failed_fmt")).contains(QChar(0xFF1A)));
    }
    EXPECT_FALSE(localizedString(QStringLiteral("settings.api_verify_failed_fmt")).contains(QChar(0xFF1A)));
}

TEST_F(KeyVerificationTest, ManagedLanguageCheckIsSignedAndAccepted)
{
    // The managed backend answers in its own shape, a plain object with a text field, rather than
    // in that of a provider.
    m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, R"({"text":"pong"})"};
    });
    MultimodalConfig config = managedConfig();
    config.language = ExternalAPISettingsModel::defaultLanguageConfiguration();
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::dashscope),
                          QStringLiteral("any"));
    storeConfig(config);
    const auto validation = verify(ModelRole::language);
    EXPECT_TRUE(validation.isSuccess) << validation.message.toStdString();
    // Checked with ASSERT because last() must not be called on an empty list. Looking at the
    // newest request leaves open how many others came before it.
    ASSERT_FALSE(m_backend.received().isEmpty());
    EXPECT_TRUE(m_backend.received().last().rejection.isEmpty()) << "the signature must check out";
}

TEST_F(KeyVerificationTest, EmptyKeyAnswersAtOnceWithoutARequest)
{
    MultimodalConfig config = openAIConfig();
    // A key made of blanks counts as no key: once space, line break and tab are trimmed, nothing
    // is left to send.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, MultimodalProvider::custom),
                          QStringLiteral(" \n\t"));
    storeConfig(config);
    // Calls the model directly instead of verify(). The outcome has to be there as soon as the
    // call returns, and the helper's wait would hide a check that needed the event loop.
    model().verifyAPIKey(ModelRole::language);
    EXPECT_FALSE(model().isValidating(ModelRole::language));
    ASSERT_TRUE(model().validation(ModelRole::language).has_value());
    EXPECT_FALSE(model().validation(ModelRole::language)->isSuccess);
    EXPECT_EQ(model().validation(ModelRole::language)->message, QStringLiteral("settings.api_verify_key_empty"));

    // No language role stored: its key reads empty too.
    config.language.reset();
    storeConfig(config);
    model().verifyAPIKey(ModelRole::language);
    EXPECT_EQ(model().validation(ModelRole::language)->message, QStringLiteral("settings.api_verify_key_empty"));
    // Gives a request started by mistake the chance to reach the fake server before its list is
    // examined; without this turn of the loop the list could be empty too early.
    spinEventLoop();
    EXPECT_TRUE(m_openAI.requests().isEmpty());
}

// An outcome belongs to the settings it checked: a change of the route, the role's provider,
// model, address or key, made on the page or anywhere else, puts it away; going back to the
// checked settings brings it back. An answer to settings that changed while it ran is not shown.
TEST_F(KeyVerificationTest, AnOutcomeShowsOnlyWhileTheCheckedSettingsStay)
{
    // The baseline is never edited. Changes are made to copies, so storing it again restores
    // exactly the settings that were checked.
    const MultimodalConfig checked = openAIConfig();
    // A named edit of a config. Several of the edits below reach into c.language, so the config
    // they are applied to must have a language role.
    struct Change {
        const char *name;
        std::function<void(MultimodalConfig &)> apply;
    };
    const Change changes[] = {
        {"address", [](MultimodalConfig &c) { c.language->endpoint += QStringLiteral("/other"); }},
        {"typed model", [](MultimodalConfig &c) { c.language->customModelId = QStringLiteral("another-model"); }},
        {"chosen model", [](MultimodalConfig &c) { c.language->selectedModelId = QStringLiteral("another-model"); }},
        {"provider", [](MultimodalConfig &c) { c.language->provider = MultimodalProvider::openrouter; }},
        {"key",
         [](MultimodalConfig &c) {
             // The entry is chosen by the role's current provider, so the edit replaces the key
             // that the role really reads, not one stored for another provider.
             c.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, c.language->provider),
                              QStringLiteral("sk-another"));
         }},
        {"route", [](MultimodalConfig &c) { c.transcriptionRoute = TranscriptionRoute::defaultBFF; }},
    };
    storeConfig(checked);
    // A failed outcome is used so that its message can be recognised when it comes back.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::failing(500, "{}"));
    const auto failed = verify(ModelRole::language);
    EXPECT_FALSE(failed.isSuccess);
    // No check is started inside this loop. An outcome that reappears after the baseline is stored
    // again is therefore the remembered one, not a fresh result.
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        MultimodalConfig changed = checked;
        change.apply(changed);
        storeConfig(changed);
        EXPECT_FALSE(model().validation(ModelRole::language).has_value());
        storeConfig(checked);
        ASSERT_TRUE(model().validation(ModelRole::language).has_value());
        EXPECT_EQ(model().validation(ModelRole::language)->message, failed.message);
    }
    // Another role's settings are not this check's.
    MultimodalConfig speechChanged = checked;
    // Only the address of the speech role changes, and the language outcome has to stay in view.
    speechChanged.speechRecognition.endpoint += QStringLiteral("/other");
    storeConfig(speechChanged);
    EXPECT_TRUE(model().validation(ModelRole::language).has_value());

    // The key is edited while its check runs: the answer is the old key's and stays unseen.
    storeConfig(checked);
    // The server would now accept the key. If no outcome shows at the end, the edited key is the
    // reason and not a failed request.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("pong")}));
    model().verifyAPIKey(ModelRole::language);
    // The edit follows directly on the start of the check, before the wait below lets the answer
    // in, so the answer arrives when the settings no longer match.
    model().setAPIKey(ModelRole::language, QStringLiteral("sk-typed-meanwhile"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isValidating(ModelRole::language); }, 15000));
    EXPECT_FALSE(model().validation(ModelRole::language).has_value());
}

TEST_F(KeyVerificationTest, DisabledRouteFailsWithoutARequest)
{
    // Both the message and the error text it is compared with are produced while this language is
    // set.
    const ScopedLanguage english(AppLanguage::en);
    MultimodalConfig config = openAIConfig();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(config);
    const auto language = verify(ModelRole::language);
    EXPECT_FALSE(language.isSuccess);
    // Only the end of the message is compared, where the failure sentence puts its reason. The
    // same pattern is used for the other error texts below.
    EXPECT_TRUE(language.message.endsWith(MultimodalServiceError::of(MultimodalServiceError::Kind::serviceDisabled)
                                              .errorDescription()))
        << language.message.toStdString();
    EXPECT_TRUE(m_openAI.requests().isEmpty());
}

TEST_F(KeyVerificationTest, SpeechChecksNeedAClipAndSendItToTheSpeechModel)
{
    const ScopedLanguage english(AppLanguage::en);
    // m_clip is still empty here, so the first speech check runs without audio.
    storeConfig(openAIConfig());
    // No clip: every speech check fails with the missing-clip text; the language check is not affected.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("pong")}));
    EXPECT_TRUE(verify(ModelRole::speechRecognition)
                    .message.endsWith(MultimodalServiceError::of(MultimodalServiceError::Kind::verificationAudioMissing)
                                          .errorDescription()));
    EXPECT_TRUE(verify(ModelRole::language).isSuccess);

    // The bundled clip decodes; an OpenAI-compatible speech model gets it as a take's request
    // and the check says what the server said.
    QFile clip(QDir(sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    // Filled after the model was built and used once already. The verifier's callback picks the
    // clip up at the next check.
    m_clip = clip.readAll();
    const std::optional<verificationClip::Format> format = verificationClip::format(*m_clip);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->sampleRate, 16000);
    EXPECT_GT(format->durationSeconds, 1.0);
    // The language check above already reached this server, so later counts are measured from
    // here.
    const qsizetype before = m_openAI.requests().size();
    const auto speech = verify(ModelRole::speechRecognition);
    EXPECT_TRUE(speech.isSuccess) << speech.message.toStdString();
    ASSERT_EQ(m_openAI.requests().size(), before + 1);
    EXPECT_EQ(m_openAI.requests().last().header("Authorization"), QByteArray("Bearer sk-test"));
    ASSERT_FALSE(m_openAI.receivedSamples().isEmpty());
    // The expected number of samples is the duration times 16000, give or take 1600 samples, a
    // tenth of a second. For a clip of 2 seconds that allows 30400 to 33600 samples, so a clip cut
    // clearly short would fail.
    EXPECT_NEAR(double(m_openAI.receivedSamples().last().size()), format->durationSeconds * 16000, 1600)
        << "the whole clip was sent";
    EXPECT_TRUE(m_openAI.violations().isEmpty()) << m_openAI.violations().join('\n').toStdString();

    // A key the server refuses: the check says so in a sentence of its own, as a take would.
    m_openAI.queueAnswer(FakeProviderAnswer::failing(401, R"({"error":{"message":"Incorrect API key provided"}})"));
    const auto refused = verify(ModelRole::speechRecognition);
    EXPECT_FALSE(refused.isSuccess);
    EXPECT_TRUE(refused.message.endsWith(localizedString(QStringLiteral("settings.api_verify_key_refused"))))
        << refused.message.toStdString();
    EXPECT_FALSE(refused.message.contains(QStringLiteral("Incorrect API key provided"))) << refused.message.toStdString();
    // The refused check added one request to the accepted one: a refusal is final and the clip is
    // not sent again.
    EXPECT_EQ(m_openAI.requests().size(), before + 2);

    // DashScope's realtime and native recognition models are checked with the clip.
    for (const char *model : {"fun-asr-realtime-2026-02-28", "qwen-audio-3.0-asr-flash"}) {
        // Starts from the store's default config and changes only what the check needs: the route,
        // the model and a key. The key's entry is written out here as role, dot, provider.
        MultimodalConfig dashScope = MultimodalConfig::storeDefault();
        dashScope.transcriptionRoute = TranscriptionRoute::customProvider;
        dashScope.speechRecognition.selectedModelId = QString::fromLatin1(model);
        dashScope.apiKeys.insert(QStringLiteral("speechRecognition.dashscope"), QStringLiteral("sk-ds"));
        storeConfig(dashScope);
        const auto checked = verify(ModelRole::speechRecognition);
        EXPECT_TRUE(checked.isSuccess) << model << ": " << checked.message.toStdString();
    }
    // Two models, one request each. The keys differ between the servers, sk-ds here and sk-test
    // above, so a key taken from the wrong provider would show in the header.
    ASSERT_EQ(m_dashScope.server().requests().size(), 2);
    for (const auto &request : m_dashScope.server().requests())
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-ds"));
    EXPECT_TRUE(m_dashScope.violations().isEmpty()) << m_dashScope.violations().join('\n').toStdString();
}

// The vision key drafts a reply to the small white picture, as a reply from a window would go.
TEST_F(KeyVerificationTest, AVisionKeyIsCheckedWithThePictureAndItsErrorsCarryNoKey)
{
    const ScopedLanguage english(AppLanguage::en);
    const QString key = QStringLiteral("AIzaVisionKeyThatMustNotShow123");
    MultimodalConfig config = geminiConfig();
    // The vision role gets a key of its own, so finding it in the request proves that this role's
    // key was used.
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::vision, MultimodalProvider::gemini), key);
    storeConfig(config);
    ASSERT_TRUE(model().canVerify(ModelRole::vision));
    // The reply is itself a JSON object carried inside the model's text, so it has to be parsed a
    // second time before the draft can be read.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"reply":"Hello!"})")}));
    EXPECT_TRUE(verify(ModelRole::vision).isSuccess);
    ASSERT_EQ(m_gemini.requests().size(), 1);
    // Gemini takes the key as a query parameter, so it is looked for in the request target rather
    // than in a header.
    EXPECT_TRUE(m_gemini.requests().first().target.contains("key=" + key.toUtf8()));
    // The picture is the first part and the prompt the second. The expectations below depend on
    // that order.
    const QJsonArray parts =
        m_gemini.requestJson(0).value("contents").toArray().at(0).toObject().value("parts").toArray();
    EXPECT_EQ(parts.at(0).toObject().value("inlineData").toObject().value("mimeType"), QStringLiteral("image/png"));
    const QString prompt = parts.at(1).toObject().value("text").toString();
    // Start and end of the prompt are fixed, the application's name and the check's instruction;
    // the text between them is left open.
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Target conversation app: Talvenor."))) << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Additional user requirement: Return only: pong"))) << prompt.toStdString();

    // A model that drafts nothing usable fails the check, and a refusal that echoes the key shows
    // its text without it.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("I see a white square.")}));
    // Unlike the language check, this one needs a usable draft: the server accepted the key, yet
    // plain prose without a reply object fails.
    EXPECT_FALSE(verify(ModelRole::vision).isSuccess);
    // This error body is plain text, not JSON, and has the key in its middle. The message still
    // ends with the same fixed sentence as for other refused keys.
    m_gemini.queueAnswer(FakeProviderAnswer::failing(403, "API key " + key.toUtf8() + " is not allowed to use vision"));
    const auto refused = verify(ModelRole::vision);
    EXPECT_FALSE(refused.isSuccess);
    EXPECT_FALSE(refused.message.contains(key)) << refused.message.toStdString();
    EXPECT_TRUE(refused.message.endsWith(localizedString(QStringLiteral("settings.api_verify_key_refused"))))
        << refused.message.toStdString();
    EXPECT_TRUE(m_gemini.violations().isEmpty()) << m_gemini.violations().join('\n').toStdString();
}

// On the managed route the check sends the same fixed instruction and names this program as the
// conversation's application.
TEST_F(KeyVerificationTest, TheManagedVisionCheckAsksForPongAndNamesThisProgram)
{
    // The path comes from the service's own constant, so the fake route follows it if it changes.
    m_backend.setRoute("POST", QString::fromLatin1(ReplyAssistantService::kVisionRepliesPath),
                       [](const FakeHttpRequest &) { return FakeManagedBackend::Answer{200, R"({"reply":"pong"})"}; });
    MultimodalConfig config = managedConfig();
    config.apiKeys.insert(MultimodalConfig::apiKeyDictionaryKey(ModelRole::vision, config.vision.provider),
                          QStringLiteral("stored-vision-key"));
    storeConfig(config);
    EXPECT_TRUE(verify(ModelRole::vision).isSuccess);
    ASSERT_EQ(m_backend.received().size(), 1);
    EXPECT_TRUE(m_backend.received().first().rejection.isEmpty()) << m_backend.received().first().rejection.toStdString();
    const QJsonObject body = QJsonDocument::fromJson(m_backend.received().first().request.body).object();
    EXPECT_EQ(body.value("instruction"), QStringLiteral("Return only: pong"));
    // Compares the whole object, so a second field in the context would fail. The extra
    // parentheses keep the macro from splitting its arguments at a comma inside the braces.
    EXPECT_EQ(body.value("conversationContext"), (QJsonObject{{"appName", "Talvenor"}}));
    EXPECT_EQ(body.value("processingMode"), QStringLiteral("speed"));
    EXPECT_EQ(body.value("mimeType"), QStringLiteral("image/png"));
}

TEST_F(KeyVerificationTest, BothRolesRunSideBySideAndEachButtonWaitsForItsOwnCheck)
{
    // The server keeps its answer back until releaseHeld() is called, which holds the language
    // check in flight for as long as the test needs.
    m_openAI.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    storeConfig(openAIConfig());
    model().verifyAPIKey(ModelRole::language);
    EXPECT_TRUE(model().isValidating(ModelRole::language));
    // A running check blocks only its own role; the speech role can still be checked.
    EXPECT_FALSE(model().canVerify(ModelRole::language));
    ASSERT_TRUE(model().canVerify(ModelRole::speechRecognition));

    // The speech check runs and ends while the language check is still in flight.
    model().verifyAPIKey(ModelRole::speechRecognition);
    // The speech check can end although the server holds its answers: m_clip is empty, so it fails
    // for want of audio.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isValidating(ModelRole::speechRecognition); }, 5000));
    EXPECT_TRUE(model().validation(ModelRole::speechRecognition).has_value());
    EXPECT_TRUE(model().isValidating(ModelRole::language));
    EXPECT_FALSE(model().validation(ModelRole::language).has_value());

    // A provider change while the check runs: the old check ends, and its outcome, which is the
    // old provider's, is not shown beside the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_openAI.requests().isEmpty(); }, 5000));
    // The wait before this makes sure the old provider's request has reached the server. Changing
    // the provider earlier could leave releaseHeld() with nothing to answer.
    model().selectProvider(ModelRole::language, MultimodalProvider::gemini);
    m_openAI.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isValidating(ModelRole::language); }, 15000));
    EXPECT_FALSE(model().validation(ModelRole::language).has_value());
    // Once the old check has ended, the button works again for the newly selected provider.
    EXPECT_TRUE(model().canVerify(ModelRole::language));
}

} // namespace
