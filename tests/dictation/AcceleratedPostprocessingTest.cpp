/*
 * Runs the step after transcription, voice commands and text enhancement, against scripted model
 * answers and a clock moved by hand. The fixture's run() builds an AcceleratedPostprocessing,
 * starts its coroutine, and turns the event loop and the clock until a result arrives. The
 * scheduler, session, gate and cancellation flag belong to the fixture and are shared with the
 * code under test. Tests that loop over cases reset the script for each one, and the gate too
 * where enhancement is tested. Results are compared with plainResult(), the outcome in which the
 * spoken text is delivered untouched.
 */
#include "dictation/processing/AcceleratedPostprocessing.h"

#include "postprocess/FinalEnhancementGate.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

// Scripted answers of the two request kinds; every call is counted.
struct ScriptedModel {
    // Answers are used in call order, so the vector has to hold one for each request a test
    // expects, retries included.
    std::vector<VoiceCommandPostProcessor::Outcome> commandAnswers;
    std::vector<TextResult> enhancementAnswers;
    int commandCalls = 0;
    int enhancementCalls = 0;
    int attemptsStarted = 0;
};

// Pointer and index are passed by value, so the coroutine keeps its own copies. at() throws when
// there are more calls than scripted answers, which makes an unexpected request visible.
template <typename Answer>
QCoro::Task<Answer> answerFrom(std::vector<Answer> *answers, int index)
{
    co_return answers->at(std::size_t(index));
}

// Starts at once and carries on after its task object is dropped. The result goes into shared
// storage, which the coroutine keeps alive even if run() has already given up waiting.
QCoro::Task<> trackPostprocessing(QCoro::Task<AcceleratedPostprocessResult> running,
                                  std::shared_ptr<std::optional<AcceleratedPostprocessResult>> outcome)
{
    *outcome = co_await std::move(running);
}

const QString kSpoken = QStringLiteral("Please translate good morning");

class AcceleratedPostprocessingTest : public ::testing::Test {
protected:
    // Registered under the id that run() passes on, before any request is scheduled.
    AcceleratedPostprocessingTest() { scheduler.registerSession(sessionId, {}); }

    AcceleratedPostprocessResult run(AcceleratedPostprocessing::Input input)
    {
        ScriptedModel *scripted = &model;
        // Built afresh for each run, so a change a test has made to the configuration takes
        // effect.
        const AcceleratedPostprocessing postprocessing(
            {.scheduling = {.scheduler = &scheduler, .clock = &clock, .sessionId = sessionId, .configuration = configuration},
             .command = [scripted](VoiceCommandAction, QString, QString, RequestContext) {
                 // The counter doubles as the index of the next answer: the first call takes
                 // answer 0 and leaves the count at 1.
                 return answerFrom(&scripted->commandAnswers, scripted->commandCalls++);
             },
             .enhancement = [scripted](QString, QString, RequestContext) {
                 return answerFrom(&scripted->enhancementAnswers, scripted->enhancementCalls++);
             },
             .attemptStarted = [scripted] { ++scripted->attemptsStarted; }});
        auto outcome = std::make_shared<std::optional<AcceleratedPostprocessResult>>();
        trackPostprocessing(postprocessing.run(std::move(input), *gate, cancellation), outcome);
        // Rate-limit pauses run on the manual clock.
        for (int second = 0; second < 120 && !outcome->has_value(); ++second) {
            // One turn may not be enough, since a resumed coroutine can queue further work for the
            // next one.
            for (int turn = 0; turn < 20 && !outcome->has_value(); ++turn)
                QCoreApplication::processEvents();
            clock.advance(1s);
        }
        EXPECT_TRUE(outcome->has_value());
        // Whatever the outcome, a finished run must have given back its place in the scheduler.
        EXPECT_EQ(scheduler.activeCount(), 0u);
        // A run without a result has already failed the check above; the default value lets the
        // test go on and report.
        return outcome->value_or(AcceleratedPostprocessResult{});
    }

    // The whole spoken text serves both as the input text and as the command's content.
    static AcceleratedPostprocessing::Input commanded(VoiceCommandAction action)
    {
        return {.text = kSpoken, .command = VoiceCommandMatch{action, kSpoken}, .translationTarget = QStringLiteral("German")};
    }

    // Declared first because the scheduler and the gate are built with it. The gate's initialiser
    // also needs sessionId, so that has to stay above it.
    talvenor::testing::ManualClock clock;
    AccelerationConfiguration configuration;
    AccelerationScheduler scheduler{clock};
    QUuid sessionId = QUuid::createUuid();
    std::unique_ptr<FinalEnhancementGate> gate = freshGate();

    std::unique_ptr<FinalEnhancementGate> freshGate()
    {
        return std::make_unique<FinalEnhancementGate>(sessionId, QStringLiteral("model"), [](const QString &) {}, clock);
    }
    ScriptedModel model;
    std::shared_ptr<CancellationFlag> cancellation = std::make_shared<CancellationFlag>();
};

TEST_F(AcceleratedPostprocessingTest, CommandResults)
{
    const PostprocessDecision translated{PostprocessAction::translate, QStringLiteral("Guten Morgen"), true};
    const CloudRequestError rateLimit = AccelerationRateLimit{};
    const AcceleratedPostprocessResult plain = AcceleratedPostprocessing::plainResult(kSpoken);
    // After a failure the spoken text is kept, and the notice is added on a line below it.
    AcceleratedPostprocessResult failed = plain;
    failed.decision.finalText = kSpoken + QStringLiteral("\npostprocess.error.failed");
    // A successful command replaces the decision and leaves the other fields as in the plain
    // result.
    AcceleratedPostprocessResult carried = plain;
    carried.decision = translated;

    struct Case {
        const char *name;
        std::vector<VoiceCommandPostProcessor::Outcome> answers;
        AcceleratedPostprocessResult expected;
        int requests;
    };
    // Three rate limits use up the first try and two retries, and then look the same as a model
    // error. One rate limit followed by an answer costs two requests and leaves no trace in the
    // result. With action none the model's text "x" is ignored and the spoken text stays.
    const std::vector<Case> cases = {
        {"decision carried unchanged", {translated}, carried, 1},
        {"action none keeps the spoken text", {PostprocessDecision{PostprocessAction::none, QStringLiteral("x"), true}}, plain, 1},
        {"model error appends the notice", {VoiceCommandError(VoiceCommandPostProcessorError::completionFailed)}, failed, 1},
        {"rate limits until the retries are spent", {rateLimit, rateLimit, rateLimit}, failed, 3},
        {"a rate limit then an answer", {rateLimit, translated}, carried, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the counters as well as the answers, so the next case starts at answer 0.
        model = {};
        model.commandAnswers = c.answers;
        EXPECT_EQ(run(commanded(VoiceCommandAction::translate)), c.expected);
        EXPECT_EQ(model.commandCalls, c.requests);
        // A retry counts as a new attempt, so the attempt callback fires as often as the model is
        // asked.
        EXPECT_EQ(model.attemptsStarted, c.requests);
        EXPECT_EQ(model.enhancementCalls, 0);
    }
}

TEST_F(AcceleratedPostprocessingTest, AReplyCommandMakesNoRequestAndCarriesTheInstruction)
{
    AcceleratedPostprocessing::Input input = commanded(VoiceCommandAction::reply);
    // Enhancement is asked for too, to show that a reply command goes before it.
    input.enhance = true;
    const AcceleratedPostprocessResult result = run(input);
    ASSERT_TRUE(result.reply.has_value());
    // The instruction is handed over in the reply field for a later step, while the decision stays
    // at action none with the spoken text.
    EXPECT_EQ(result.reply->instruction, kSpoken);
    EXPECT_EQ(result.decision, (PostprocessDecision{PostprocessAction::none, kSpoken, false}));
    EXPECT_FALSE(result.enhancementApplied);
    EXPECT_EQ(model.commandCalls + model.enhancementCalls, 0);
}

TEST_F(AcceleratedPostprocessingTest, ACancelledCallerGetsThePlainTextWithoutARequest)
{
    // An answer is scripted although none should be used, so a request sent by mistake would show
    // up as the translation.
    model.commandAnswers = {PostprocessDecision{PostprocessAction::translate, QStringLiteral("Guten Morgen"), true}};
    cancellation->cancel();
    EXPECT_EQ(run(commanded(VoiceCommandAction::translate)), AcceleratedPostprocessing::plainResult(kSpoken));
    EXPECT_EQ(model.commandCalls, 0);
}

TEST_F(AcceleratedPostprocessingTest, EnhancementResults)
{
    struct Case {
        const char *name;
        QString text;
        bool enhance;
        std::vector<TextResult> answers;
        QString delivered;
        bool applied;
        bool failed;
        int requests;
    };
    const QString raw = QStringLiteral("hello there");
    const QString polished = QStringLiteral("Hello there.");
    // Applied does not mean that a request was sent or the text changed: empty text counts as
    // applied with no request, and so does an answer equal to the input. A network error is not
    // retried here; it costs one request, sets the failed flag and keeps the text.
    const std::vector<Case> cases = {
        {"enhanced", raw, true, {polished}, polished, true, false, 1},
        {"unchanged still counts as applied", raw, true, {raw}, raw, true, false, 1},
        {"failure keeps the text", raw, true, {CloudRequestError(NetworkRequestError{})}, raw, false, true, 1},
        {"not asked for", raw, false, {}, raw, false, false, 0},
        {"empty text is not sent", QString(), true, {}, QString(), true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model = {};
        model.enhancementAnswers = c.answers;
        gate = freshGate(); // the gate enhances a dictation once
        const AcceleratedPostprocessResult result = run({.text = c.text, .systemPrompt = QStringLiteral("p"), .enhance = c.enhance});
        // Enhancement changes the final text but not the action, which stays none.
        EXPECT_EQ(result.decision, (PostprocessDecision{PostprocessAction::none, c.delivered, false}));
        EXPECT_EQ(result.enhancementApplied, c.applied);
        EXPECT_EQ(result.enhancementFailed, c.failed);
        EXPECT_EQ(model.enhancementCalls, c.requests);
        EXPECT_FALSE(result.reply.has_value());
    }
}

// The caller is cancelled once the enhancement has come back (the gate's completion line is the
// last thing before it hands the text over): inline the spoken text is delivered, in parallel the
// enhanced one, and either way the enhancement stays on record.
TEST_F(AcceleratedPostprocessingTest, ACancellationAfterTheEnhancementDeliversByTheMode)
{
    const QString raw = QStringLiteral("hello there");
    const QString polished = QStringLiteral("Hello there.");
    for (const auto &[parallel, delivered] : {std::pair{false, raw}, std::pair{true, polished}}) {
        SCOPED_TRACE(parallel ? "parallel" : "inline");
        // Set before run(), which passes the configuration on when it builds the object under
        // test.
        configuration.parallelPostprocessing = parallel;
        model = {};
        model.enhancementAnswers = {polished};
        // The flag was cancelled in the previous round, so each mode needs a new one. It has to
        // exist before the gate, whose callback keeps a copy of the pointer.
        cancellation = std::make_shared<CancellationFlag>();
        gate = std::make_unique<FinalEnhancementGate>(
            sessionId, QStringLiteral("model"),
            [flag = cancellation](const QString &line) {
                // The gate reports its progress as text lines, and cancelling from inside this
                // callback fixes the moment exactly, with no timing involved.
                if (line.contains(QStringLiteral("event=completed")))
                    flag->cancel();
            },
            clock);
        const AcceleratedPostprocessResult result = run({.text = raw, .systemPrompt = QStringLiteral("p"), .enhance = true});
        EXPECT_TRUE(cancellation->isCancelled());
        // Inline mode delivers "hello there" and parallel mode "Hello there.", although the model
        // gave the same answer in both.
        EXPECT_EQ(result.decision, (PostprocessDecision{PostprocessAction::none, delivered, false}));
        // The enhanced text is kept in its own field, even when the decision delivers the spoken
        // one.
        EXPECT_EQ(result.enhanced, polished);
        EXPECT_TRUE(result.enhancementApplied);
        EXPECT_FALSE(result.enhancementFailed);
        EXPECT_EQ(model.enhancementCalls, 1);
    }
}

TEST_F(AcceleratedPostprocessingTest, AParallelEnhancementOfACancelledCallerIsNeverSent)
{
    configuration.parallelPostprocessing = true;
    model.enhancementAnswers = {QStringLiteral("Hello there.")};
    // Cancelled before the run starts, unlike in the test above, so the parallel request must be
    // dropped before it reaches the model.
    cancellation->cancel();
    EXPECT_EQ(run({.text = QStringLiteral("hello there"), .systemPrompt = QStringLiteral("p"), .enhance = true}),
              AcceleratedPostprocessing::plainResult(QStringLiteral("hello there")));
    EXPECT_EQ(model.enhancementCalls, 0);
}

} // namespace
