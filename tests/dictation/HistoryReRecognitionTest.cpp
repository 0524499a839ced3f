/*
 * Runs re-recognition of stored dictations against scripted providers and checks what it leaves
 * behind. A test saves a row in the history store, scripts the answers, waits for the coroutine,
 * then reads back the row, the store's running text, the captured log and the requests the fakes
 * received. Storing runs are judged by the row, because they return nothing even on success;
 * candidate runs are judged by the returned value and by the row staying as it was. The fakes
 * count requests over a whole test, so tests that run several cases compare against a count taken
 * beforehand. Settings are read through a callback, which lets a test change them between runs.
 */
#include "dictation/processing/HistoryReRecognition.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryAudioFile.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "history/support/HistoryLogCapture.h"
#include "transports/MultimodalService.h"
#include "providers/LocalizationFixture.h"
#include "transports/CloudClientFixture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>

#include <functional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

using Mode = ReRecognitionMode;

// A history store on a real store file, a re-recognition over the fake providers, and the
// settings a run reads, set by each test.
class HistoryReRecognitionTest : public CloudClientFixture {
protected:
    // Builds from the bottom up: the store takes references to the persistence, statistics and
    // playback objects, and the re-recognition takes one to the store, so each must exist before
    // the object that uses it.
    void SetUp() override
    {
        CloudClientFixture::SetUp();
        m_persistence = std::make_unique<PersistenceController>(m_dir.filePath(QStringLiteral("app")));
        m_stats = std::make_unique<DashboardStatsStore>(m_shared, m_clock, QTimeZone::utc());
        // The identity function hands keys back unchanged.
        m_playback = std::make_unique<HistoryPlayback>(m_players, m_clock, [](const QString &key) { return key; });
        m_store = std::make_unique<HistoryStore>(
            HistoryStore::Dependencies{*m_persistence, m_standard, *m_stats, *m_playback, m_clock});
        // The spy is connected before the flag is looked at. If housekeeping has already finished,
        // waiting for its signal would run the full ten seconds and fail, hence the check.
        QSignalSpy housekeeping(m_store.get(), &HistoryStore::housekeepingFinished);
        if (!m_store->hasFinishedHousekeeping()) {
            ASSERT_TRUE(housekeeping.wait(10000));
        }
        m_settings.effectiveConfig = geminiConfig();
        // The settings callback returns a copy of m_settings as it stands when called, so a test
        // can alter the member after SetUp and the next run sees it.
        m_reRecognition = std::make_unique<HistoryReRecognition>(HistoryReRecognition::Dependencies{
            .store = *m_store,
            .service = service(),
            .readSettings = [this] { return m_settings; },
            .standard = m_standard,
            .shared = m_shared,
            .buildPrompt =
                [](const RerecognitionPromptInputs &inputs) {
                    // The fake prompt spells out its inputs so that a test can compare the whole
                    // string, for example "PROMPT level=3 app=gedit terms=Talvenor base=be tidy".
                    // The three texts go in with one arg call, which replaces %2 to %4 together,
                    // so a percent sign inside a glossary term is not taken for a placeholder.
                    return QStringLiteral("PROMPT level=%1 app=%2 terms=%3 base=%4")
                        .arg(contextLevel::rawValue(inputs.contextLevel))
                        .arg(inputs.sourceApp.value_or(QStringLiteral("-")), inputs.glossaryTerms.join(QLatin1Char(',')),
                             inputs.baseInstruction);
                },
            .clock = m_clock});
    }

    // Takes things down against the order of SetUp: the re-recognition refers to the store and to
    // the base fixture's service, so it goes first, and the base is torn down last.
    void TearDown() override
    {
        m_reRecognition.reset();
        m_store.reset();
        CloudClientFixture::TearDown();
    }

    // A stored dictation with `sampleCount` samples of audio.
    Recording saveRow(const QString &text = QStringLiteral("stored words"), std::size_t sampleCount = 1600)
    {
        RecordingDraft draft;
        draft.originalText = text;
        draft.samples = tone(qsizetype(sampleCount));
        // Audio is counted at 16000 samples a second, so the default 1600 samples last 0.1 s.
        draft.durationSeconds = double(sampleCount) / 16000.0;
        draft.sourceApp = QStringLiteral("gedit");
        // Moves the test clock on so that two rows saved in a row do not share a time.
        m_clock.advance(std::chrono::seconds(1));
        const std::optional<QUuid> id = QCoro::waitFor(m_store->saveRecording(std::move(draft)));
        EXPECT_TRUE(id);
        // A failed save has already failed the expectation above; the null id then normally finds
        // no row, and the caller gets an empty Recording instead of a crash.
        return listed(id.value_or(QUuid()));
    }

    // Returns a copy of the row as the store lists it now, or a default Recording with a null id
    // if it is not listed. A copy does not follow later runs, so tests call this again after a
    // run.
    Recording listed(const QUuid &id) const
    {
        for (const Recording &row : m_store->recordings()) {
            if (row.id == id)
                return row;
        }
        return {};
    }

    AvailableModel model(MultimodalProvider provider = MultimodalProvider::gemini,
                         const QString &id = QStringLiteral("gemini-2.5-flash")) const
    {
        AvailableModel picked;
        picked.provider = provider;
        picked.model.id = id;
        // The display name differs from the id so that tests can tell which one was kept: stored
        // results carry "Picked gemini-2.5-flash", candidates carry "gemini-2.5-flash".
        picked.model.displayName = QStringLiteral("Picked ") + id;
        return picked;
    }

    // Blocks until the run has ended while the event loop keeps turning. The picked model is the
    // Gemini one whatever configuration is passed, so a run over the custom endpoint is still
    // recorded under the picked model's name and provider.
    std::optional<HistoryRetryCandidate> run(const Recording &row, Mode mode,
                                             std::optional<MultimodalConfig> configuration,
                                             ContextLevel level = ContextLevel::shortTerm)
    {
        return QCoro::waitFor(m_reRecognition->reRecognize(row, model(), level, mode, std::move(configuration)));
    }

    // The system prompt the n-th Gemini request carried; empty without one.
    QString geminiPrompt(int index) const
    {
        // The index counts from the start of the test, not from the latest run. A request without
        // a system instruction yields an empty array here, which is how tests recognise a plain
        // request.
        const QJsonArray parts =
            m_gemini.requestJson(index)[QStringLiteral("systemInstruction")][QStringLiteral("parts")].toArray();
        return parts.isEmpty() ? QString() : parts.first()[QStringLiteral("text")].toString();
    }

    // A row without a mode reads as an empty string, so a comparison fails instead of
    // dereferencing an empty optional.
    static QString rawMode(const Recording &row) { return row.processingMode.value_or(QString()); }

    // Fixes the language, because tests compare visible English text such as "Recognition failed:
    // ".
    ScopedLanguage m_language{AppLanguage::en};
    // Declared ahead of the preference stores, whose initialisers take their paths from it; it is
    // also destroyed after them.
    QTemporaryDir m_dir;
    PreferenceStore m_standard{m_dir.filePath(QStringLiteral("standard.json"))};
    PreferenceStore m_shared{m_dir.filePath(QStringLiteral("shared.json"))};
    FakeAudioClipPlayerFactory m_players;
    std::unique_ptr<PersistenceController> m_persistence;
    std::unique_ptr<DashboardStatsStore> m_stats;
    std::unique_ptr<HistoryPlayback> m_playback;
    // Declared after the objects it refers to, so that even without the reset in TearDown it would
    // be destroyed before them.
    std::unique_ptr<HistoryStore> m_store;
    ReRecognitionSettings m_settings;
    std::unique_ptr<HistoryReRecognition> m_reRecognition;
};

// The cases differ in what lies at the row's audio path. The first two must stop with one log line
// and no request; the last two must get through to the provider.
TEST_F(HistoryReRecognitionTest, AudioFilesThatCannotBeReadEndTheRunBeforeAnyRequest)
{
    struct FileCase {
        const char *name;
        std::optional<QByteArray> bytes; // none: no file at the path
        const char *logLine;             // none: the request is sent
        qsizetype sentSamples;
    };
    // A header for no audio data, 44 bytes long. The cases append bytes without updating it, so
    // the expected sample counts follow from the bytes present in the file.
    const QByteArray header = *HistoryAudioFile::header(0);
    // Samples take two bytes. With 45 bytes there is one byte after the header, half a sample, so
    // 0 samples are sent but the request still goes out; with 46 bytes there are two, so 1 sample
    // is sent.
    const std::vector<FileCase> cases{
        {"missing file", std::nullopt, "[HistoryStore] No audio file for re-recognition", 0},
        {"header only (44 bytes)", header, "[HistoryStore] Failed to load audio samples", 0},
        {"45 bytes", header + QByteArray(1, '\x01'), nullptr, 0},
        {"46 bytes", header + QByteArray("\xff\x7f", 2), nullptr, 1},
    };
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("heard")}));
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        Recording row = saveRow();
        // The file is replaced after saving, so the row still carries a path while its content is
        // under the test's control.
        QFile::remove(*row.audioFilePath);
        if (c.bytes) {
            QFile file(*row.audioFilePath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.bytes);
        }
        const qsizetype requestsBefore = m_gemini.requests().size();
        HistoryLogCapture log;
        // Text left over from before must not keep the store busy once this run has ended.
        m_store->setReRecognizingText(QStringLiteral("earlier"));
        run(row, Mode::storing, geminiConfig());
        EXPECT_FALSE(m_store->isReRecognizing());
        if (c.logLine) {
            // Compares the complete log, so a refused run may not write the lines that announce a
            // model or a request.
            EXPECT_EQ(log.lines(), QStringList{QString::fromUtf8(c.logLine)});
            EXPECT_EQ(m_gemini.requests().size(), requestsBefore);
        } else {
            // Stops the test here if nothing was sent, since last() on an empty list below would
            // be undefined.
            ASSERT_EQ(m_gemini.requests().size(), requestsBefore + 1);
            EXPECT_EQ(qsizetype(m_gemini.receivedSamples().last().size()), c.sentSamples);
            EXPECT_EQ(listed(row.id).transcriptionResults.size(), 1);
        }
    }
    // A row without a path at all is refused the same way.
    Recording silent = saveRow();
    // Clears the path in the local copy alone; the stored row keeps its own. The refusal shows
    // that the run goes by the Recording it is given.
    silent.audioFilePath.reset();
    HistoryLogCapture log;
    run(silent, Mode::storing, geminiConfig());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] No audio file")).size(), 1);
}

TEST_F(HistoryReRecognitionTest, TheModeDecidesThePromptTheRequestsAndTheStoredMode)
{
    struct ModeCase {
        const char *name;
        bool enhancement;
        MultimodalConfig config;
        const char *storedMode;
        bool promptOnSpeech;
        // Summed over both fakes, so a request sent to the wrong provider as well would be
        // noticed.
        int requests; // speech plus enhancement
    };
    // Enhancement can ride along with the audio as a prompt, giving one request, or follow as a
    // request of its own, giving two. The custom endpoint takes the second way, and both its
    // requests go to the same fake.
    const std::vector<ModeCase> cases{
        {"prompted multimodal", true, geminiConfig(), "promptedMultimodal", true, 1},
        {"enhancement off", false, geminiConfig(), "plainMultimodal", false, 1},
        {"custom endpoint with a language model", true, openAIConfig(), "nativeASRWithLanguageEnhancement", false, 2},
    };
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("gemini text")}));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("openai text")}));
    m_settings.glossaryTerms = {QStringLiteral("Talvenor")};
    m_settings.baseInstruction = QStringLiteral("be tidy");
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.enhancementEnabled = c.enhancement;
        const qsizetype geminiBefore = m_gemini.requests().size();
        const qsizetype openAIBefore = m_openAI.requests().size();
        const Recording row = saveRow();
        // A storing run returns no candidate even when it succeeds; its outcome is read from the
        // row below.
        EXPECT_FALSE(run(row, Mode::storing, c.config, ContextLevel::longTerm));
        const Recording after = listed(row.id);
        EXPECT_EQ(rawMode(after), QString::fromLatin1(c.storedMode));
        ASSERT_EQ(after.transcriptionResults.size(), 1);
        const TranscriptionResult &result = after.transcriptionResults.first();
        EXPECT_EQ(result.modelName, QStringLiteral("Picked gemini-2.5-flash"));
        EXPECT_EQ(result.providerName, QStringLiteral("Google Gemini"));
        // The level is stored as its raw number, 3 for longTerm.
        EXPECT_EQ(result.contextLevel, 3);
        // The row had text: only its mode changed.
        EXPECT_EQ(after.originalText, row.originalText);
        EXPECT_FALSE(after.isRecoveredByRerecognition);
        const qsizetype sent = (m_gemini.requests().size() - geminiBefore) + (m_openAI.requests().size() - openAIBefore);
        EXPECT_EQ(sent, c.requests);
        const QString expectedPrompt = QStringLiteral("PROMPT level=3 app=gedit terms=Talvenor base=be tidy");
        if (c.config.speechRecognition.provider == MultimodalProvider::gemini) {
            // The count taken before the run is also the index of the run's first request: 0 in
            // the first case, 1 in the second.
            EXPECT_EQ(geminiPrompt(int(geminiBefore)), c.promptOnSpeech ? expectedPrompt : QString());
            EXPECT_EQ(result.text, QStringLiteral("gemini text"));
        } else {
            // The prompt built for enhancement goes with the enhancement request only.
            const QJsonArray speech = m_openAI.requestJson(int(openAIBefore))[QStringLiteral("messages")].toArray();
            EXPECT_NE(speech.first()[QStringLiteral("role")].toString(), QStringLiteral("system"));
            // Enhancement follows recognition, so its request sits one place after the speech
            // request.
            const QJsonArray polish = m_openAI.requestJson(int(openAIBefore + 1))[QStringLiteral("messages")].toArray();
            EXPECT_TRUE(polish.first()[QStringLiteral("content")].toString().contains(expectedPrompt));
            EXPECT_EQ(result.text, QStringLiteral("openai text"));
        }
        // The final text stays readable in the store after the run has ended.
        EXPECT_EQ(m_store->reRecognizingText(), result.text.value_or(QString()));
    }
}

TEST_F(HistoryReRecognitionTest, TheManagedRouteRecognisesNativelyUpToItsDurationLimit)
{
    // Without the managed service's prompted-audio flag, and enhancement off: plain recognition.
    m_settings.enhancementEnabled = false;
    answerManagedStream("event: delta\ndata: {\"text\":\"managed words\"}\n");
    const Recording row = saveRow();
    run(row, Mode::storing, managedConfig());
    EXPECT_EQ(rawMode(listed(row.id)), QStringLiteral("nativeASR"));
    ASSERT_EQ(listed(row.id).transcriptionResults.size(), 1);
    EXPECT_EQ(listed(row.id).transcriptionResults.first().text, QStringLiteral("managed words"));
    // Taken after the successful run, so that the refused one must leave the count exactly here.
    const qsizetype sent = m_backend.received().size();

    // One sample more than 300 s: refused before any request, and the storing run says why.
    const Recording tooLong = saveRow(QStringLiteral("long"), std::size_t(MultimodalService::kManagedDurationLimitSamples) + 1);
    run(tooLong, Mode::storing, managedConfig());
    EXPECT_EQ(m_backend.received().size(), sent);
    EXPECT_TRUE(listed(tooLong.id).transcriptionResults.isEmpty());
    EXPECT_TRUE(m_store->reRecognizingText().startsWith(QStringLiteral("Recognition failed: ")));
}

TEST_F(HistoryReRecognitionTest, AnEmptyPromptedAnswerIsAskedOncePlainlyAndTagsAreStripped)
{
    // Uses the default settings, under which the first request carries a prompt. The first answer
    // holds nothing but white space between its tags, which counts as empty and sets off one more
    // request without a prompt.
    const Recording row = saveRow();
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription>  \n </transcription>")}));
    m_gemini.queueAnswer(FakeProviderAnswer::text(
        {QStringLiteral("noise <transcription> plain words </transcription> trailing")}));
    run(row, Mode::storing, geminiConfig());
    ASSERT_EQ(m_gemini.requests().size(), 2);
    EXPECT_FALSE(geminiPrompt(0).isEmpty());
    EXPECT_TRUE(geminiPrompt(1).isEmpty());
    const Recording after = listed(row.id);
    // The mode names the request that produced the text, so the plain retry replaces the prompted
    // mode even though the run began with a prompt.
    EXPECT_EQ(rawMode(after), QStringLiteral("plainMultimodal"));
    ASSERT_EQ(after.transcriptionResults.size(), 1);
    // Text outside the tags is dropped and the rest trimmed: "noise <transcription> plain words
    // </transcription> trailing" becomes "plain words".
    EXPECT_EQ(after.transcriptionResults.first().text, QStringLiteral("plain words"));

    // A fallback that fails: storing keeps what arrived, still as a prompted run; a candidate
    // run gives nothing.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription></transcription>")}));
    m_gemini.queueAnswer(FakeProviderAnswer::failing(500, "down"));
    HistoryLogCapture log;
    run(row, Mode::storing, geminiConfig());
    // The log names the kind of error and not the provider's "down".
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Plain multimodal fallback failed: ")),
              QStringList{QStringLiteral("[HistoryStore] Plain multimodal fallback failed: MultimodalServiceError")});
    EXPECT_EQ(rawMode(listed(row.id)), QStringLiteral("promptedMultimodal"));
    // The same row is used again, so this run's result is added to the earlier one instead of
    // replacing it.
    EXPECT_EQ(listed(row.id).transcriptionResults.size(), 2);

    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription></transcription>")}));
    m_gemini.queueAnswer(FakeProviderAnswer::failing(500, "down"));
    EXPECT_FALSE(run(row, Mode::candidate, geminiConfig()));
    EXPECT_EQ(listed(row.id).transcriptionResults.size(), 2);
    EXPECT_FALSE(m_store->isReRecognizing());
}

TEST_F(HistoryReRecognitionTest, FailuresEndStoringAndCandidateRunsAsTheTableSays)
{
    m_settings.enhancementEnabled = false;
    MultimodalConfig disabled = geminiConfig();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;

    // Nothing received: the storing run shows the error, a candidate run gives nothing.
    const Recording row = saveRow();
    HistoryLogCapture log;
    run(row, Mode::storing, disabled);
    EXPECT_TRUE(m_store->reRecognizingText().startsWith(QStringLiteral("Recognition failed: ")))
        << m_store->reRecognizingText().toStdString();
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] Re-recognition error: ")).size(), 1);
    EXPECT_TRUE(listed(row.id).transcriptionResults.isEmpty());
    EXPECT_FALSE(run(row, Mode::candidate, disabled));
    EXPECT_FALSE(m_store->isReRecognizing());

    // Some text before the failure: storing keeps it, a candidate run gives nothing.
    m_gemini.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("first "), QStringLiteral("second")}, 1));
    run(row, Mode::storing, geminiConfig());
    ASSERT_EQ(listed(row.id).transcriptionResults.size(), 1);
    EXPECT_EQ(listed(row.id).transcriptionResults.first().text, QStringLiteral("first"));
    m_gemini.queueAnswer(FakeProviderAnswer::dropping({QStringLiteral("first "), QStringLiteral("second")}, 1));
    EXPECT_FALSE(run(row, Mode::candidate, geminiConfig()));

    // Enhancement fails: storing keeps the raw text with a line saying so; a candidate gives nothing.
    m_settings.enhancementEnabled = true;
    // Two answers are needed, taken in order: the first for speech, the second for enhancement.
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("raw words")}));
    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, "busy"));
    run(row, Mode::storing, openAIConfig());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] AI enhancement failed; raw re-recognition preserved: "))
                  .size(),
              1);
    // The last result in sorted order is the one this run added.
    EXPECT_EQ(listed(row.id).sortedTranscriptionResults().last().text, QStringLiteral("raw words"));
    m_openAI.queueAnswer(FakeProviderAnswer::text({QStringLiteral("raw words")}));
    m_openAI.queueAnswer(FakeProviderAnswer::failing(500, "busy"));
    EXPECT_FALSE(run(row, Mode::candidate, openAIConfig()));

    // A blank answer: stored as it is in storing mode, nothing in candidate mode.
    m_settings.enhancementEnabled = false;
    // Set as the default answer because both the candidate run and the storing run below need it.
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("   ")}));
    EXPECT_FALSE(run(row, Mode::candidate, geminiConfig()));
    const qsizetype before = listed(row.id).transcriptionResults.size();
    run(row, Mode::storing, geminiConfig());
    EXPECT_EQ(listed(row.id).transcriptionResults.size(), before + 1);
    // The three spaces are trimmed to a text that is present but empty. A missing text would not
    // equal an empty string here, so the comparison tells the two apart.
    EXPECT_EQ(listed(row.id).sortedTranscriptionResults().last().text, QString());
    // A blank result is added to the row but does not replace the text it already had.
    EXPECT_EQ(listed(row.id).originalText, row.originalText);
}

TEST_F(HistoryReRecognitionTest, ACandidateProposesWithoutStoringAndRunsTheEnabledCommand)
{
    const Recording row = saveRow(QStringLiteral("old"), 16000 * 20);
    m_settings.enhancementEnabled = false;
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Please translate good morning")}));
    // The recognised phrase is a translation command, so a second request follows, and its JSON
    // answer supplies the candidate's text.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("{\"translatedText\":\"Guten Morgen 3\"}")}));
    HistoryLogCapture log;
    const std::optional<HistoryRetryCandidate> candidate = run(row, Mode::candidate, geminiConfig());
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->text, QStringLiteral("Guten Morgen 3"));
    EXPECT_EQ(candidate->processingMode, QStringLiteral("plainMultimodal"));
    EXPECT_EQ(candidate->modelName, QStringLiteral("gemini-2.5-flash"));
    // Present because a language model carried out the command; it is absent in the plain run
    // further down.
    EXPECT_EQ(candidate->languageModelName, QStringLiteral("gemini-2.5-flash"));
    EXPECT_EQ(candidate->contextLevel, 2);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[HistoryStore] numeral_normalization=")).first(),
              QStringLiteral("[HistoryStore] numeral_normalization=lab_off changed=false duration_ms=0"));
    // Compares the row with the copy taken before the run, so a change to a compared field would
    // show, not just an added result.
    EXPECT_EQ(listed(row.id), row); // nothing stored

    // The labs switch off: the trigger phrase stays in the text.
    ASSERT_TRUE(m_standard.setValue(QStringLiteral("Talvenor.labsAutoTranslateEnabled"), false));
    // One answer is enough: with the command switched off, no translation request follows.
    m_gemini.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Please translate twenty one")}));
    const std::optional<HistoryRetryCandidate> plain = run(row, Mode::candidate, geminiConfig());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, QStringLiteral("Please translate twenty one"));
    EXPECT_FALSE(plain->languageModelName);
}

TEST_F(HistoryReRecognitionTest, ARowWithoutTextTakesTheNewOne)
{
    // A text of two spaces counts as no text, so the row is open to being filled by the run.
    const Recording row = saveRow(QStringLiteral("  "));
    m_settings.enhancementEnabled = false;
    const QString longText = QString(60, QLatin1Char('w'));
    m_gemini.setDefaultAnswer(FakeProviderAnswer::text({longText}));
    run(row, Mode::storing, geminiConfig());
    const Recording after = listed(row.id);
    EXPECT_EQ(after.originalText, longText);
    // The title is cut to the first 50 characters: 60 letters go in and 50 remain, while the text
    // itself keeps all 60.
    EXPECT_EQ(after.title, QString(50, QLatin1Char('w')));
    EXPECT_TRUE(after.isRecoveredByRerecognition);
}

TEST_F(HistoryReRecognitionTest, ARowDeletedOrARunCancelledWhileTheRequestRunsWritesNothing)
{
    m_settings.enhancementEnabled = false;
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels ? "cancelled" : "deleted");
        const Recording row = saveRow();
        // The delay leaves time to start a second run and to cancel or delete while the answer is
        // still on its way.
        m_gemini.queueAnswer(FakeProviderAnswer::delayedText({QStringLiteral("late")}, std::chrono::milliseconds(300)));
        const auto cancellation = std::make_shared<CancellationFlag>();
        // A QCoro task starts running at the call and returns at its first suspension, so the
        // store is already marked busy on the next line, before anything waits for it.
        QCoro::Task<std::optional<HistoryRetryCandidate>> running =
            m_reRecognition->reRecognize(row, model(), ContextLevel::realtime, Mode::storing, geminiConfig(), cancellation);
        EXPECT_TRUE(m_store->isReRecognizing());
        // A second run meanwhile is turned away without touching the first.
        EXPECT_FALSE(QCoro::waitFor(m_reRecognition->reRecognize(row, model(), ContextLevel::realtime, Mode::candidate,
                                                                 geminiConfig())));
        EXPECT_TRUE(m_store->isReRecognizing());
        if (cancels)
            cancellation->cancel();
        else
            m_store->deleteRecording(row.id);
        // Awaited to the end in both cases, so that the late answer cannot arrive after the checks
        // or spill into the next case.
        EXPECT_FALSE(QCoro::waitFor(std::move(running)));
        EXPECT_FALSE(m_store->isReRecognizing());
        if (cancels) {
            EXPECT_TRUE(listed(row.id).transcriptionResults.isEmpty());
        } else {
            EXPECT_FALSE(m_store->isRecordingStored(row.id));
            // The store itself holds no orphaned result either.
            EXPECT_TRUE(m_store->fetchAllRecordings(RecordingRepository::Order::newestFirst).isEmpty() ||
                        listed(row.id).id.isNull());
        }
    }
}

TEST_F(HistoryReRecognitionTest, ARunCancelledWhileTheServiceHoldsItsAnswerEndsAtOnce)
{
    // The clock stands still: only the cancellation can end a request the service holds, and
    // until the run has ended the store turns every other re-recognition away.
    m_settings.enhancementEnabled = false;
    // The managed service accepts the request and then withholds its answer; the two fakes below
    // do the same for the other routes.
    m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions/stream"), [](const FakeHttpRequest &) {
        return FakeManagedBackend::Answer{200, {}, FakeManagedBackend::Answer::Fault::hold};
    });
    m_gemini.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    m_openAI.setDefaultAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    // Adds up all three fakes, so the same wait fits whichever route a case takes.
    const auto requestCount = [this] {
        return m_backend.server().requests().size() + m_gemini.requests().size() + m_openAI.requests().size();
    };
    // Turns the event loop for at most 250 rounds of 20 ms, about five seconds of real time,
    // because the test clock stands still. The condition is read once more at the end, so a change
    // in the last round still counts.
    const auto waitUntil = [](const std::function<bool()> &isDone) {
        for (int i = 0; i < 250 && !isDone(); ++i)
            spinEventLoop(std::chrono::milliseconds(20));
        return isDone();
    };
    const Recording row = saveRow();
    const std::pair<const char *, MultimodalConfig> routes[] = {
        {"managed", managedConfig()}, {"Gemini", geminiConfig()}, {"OpenAI-compatible", openAIConfig()}};
    // Three routes in two modes give six runs over the same row; a run that left the store busy
    // would have the next one turned away.
    for (const auto &[name, config] : routes) {
        for (const Mode mode : {Mode::candidate, Mode::storing}) {
            SCOPED_TRACE(std::string(name) + (mode == Mode::candidate ? ", candidate" : ", storing"));
            const qsizetype before = requestCount();
            const auto cancellation = std::make_shared<CancellationFlag>();
            QCoro::Task<std::optional<HistoryRetryCandidate>> running =
                m_reRecognition->reRecognize(row, model(), ContextLevel::realtime, mode, config, cancellation);
            // Cancels once the request has reached a fake. Cancelling earlier could end the run
            // before it sends anything and would not test the wait for an answer.
            ASSERT_TRUE(waitUntil([&] { return requestCount() == before + 1; }));
            cancellation->cancel();
            EXPECT_TRUE(waitUntil([&] { return running.isReady(); })) << "the run still waits for the answer";
            // Without this, a run that ignored the cancellation would block the wait below for
            // good, since the clock does not move by itself.
            if (!running.isReady())
                m_clock.advance(std::chrono::minutes(5)); // the time-out ends it, so the case can go on
            EXPECT_FALSE(QCoro::waitFor(std::move(running)));
            EXPECT_FALSE(m_store->isReRecognizing());
        }
    }
    // Checked once after all six runs, so a result written by one of them would show here.
    EXPECT_TRUE(listed(row.id).transcriptionResults.isEmpty());
}

TEST_F(HistoryReRecognitionTest, WithoutAConfigurationTheSpeechRoleBecomesThePickedModel)
{
    // The detail view passes no configuration: the custom provider's default endpoint is empty,
    // so the request cannot go anywhere, and the log names the model it was built for.
    MultimodalConfig custom = openAIConfig();
    m_settings.effectiveConfig = custom;
    m_settings.enhancementEnabled = false;
    const Recording row = saveRow();
    HistoryLogCapture log;
    // Calls the re-recognition directly, because the run helper passes the Gemini model and this
    // test needs a custom one.
    QCoro::waitFor(m_reRecognition->reRecognize(row, model(MultimodalProvider::custom, QStringLiteral("my-asr")),
                                                ContextLevel::none, Mode::storing, std::nullopt));
    // value() gives an empty string when a line is missing, so a short log fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(log.lines().value(0),
              QStringLiteral("[HistoryStore] Re-recognizing: model=") +
                  model(MultimodalProvider::custom, QStringLiteral("my-asr")).label() +
                  QStringLiteral(", contextLevel=") + contextLevel::label(ContextLevel::none));
    EXPECT_EQ(log.lines().value(1),
              QStringLiteral("[HistoryStore] Re-recognition request: route=customProvider, provider=custom, model=my-asr"));
    // The settings' own configuration points at this fake. No request arriving shows that its
    // endpoint was not carried over to the picked model.
    EXPECT_TRUE(m_openAI.requests().isEmpty());
    // The store must be released even though the request could not be sent, or later runs would be
    // turned away.
    EXPECT_FALSE(m_store->isReRecognizing());
}

} // namespace
