/*
 * Checks a single draft run: which evidence is chosen, what is sent with it, and what comes back
 * as draft, reason, error class and log line. The run prefers text read from the conversation when
 * a language model is configured, turns to a picture of the window when that text is unusable and
 * vision is available, and otherwise ends with a reason. The fixture fakes both sources and keeps
 * whatever reaches the draft function, so evidence that was never set means nothing was sent.
 * Tests adjust the fakes first and then call draft, which runs the task to its end.
 */
#include "dictation/reply/ReplyDraftRun.h"

#include "../insertion/FakeInsertionPlatform.h"
#include "DictationConfigs.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing::dictationConfigs;

namespace {

// The conversation, the window list and the reply target all use this one id, which marks them as
// the same program.
constexpr qint64 kChatProcess = 500;

// A conversation pane with one message on each side, or with nothing worth sending.
class FakeConversation final : public ReplyAccessibilityElementReading {
public:
    // The elements carry no content. They serve as identities that snapshot compares, so the
    // target has to hold this very window pointer.
    AccessibleElementPtr window = std::make_shared<talvenor::testing::FakeAccessibleElement>();
    AccessibleElementPtr theirs = std::make_shared<talvenor::testing::FakeAccessibleElement>();
    bool hasMessages = true;
    // Counts the liveness checks, which lets a test prove that the text route was not even tried.
    int aliveChecks = 0;

    bool isApplicationAlive(const TextApplicationIdentity &) override
    {
        ++aliveChecks;
        return true;
    }
    std::optional<qint64> processIdentifier(const AccessibleElementPtr &) override { return kChatProcess; }
    std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) override
    {
        // The window is the root with one child. Any other element is answered as the message, or
        // as an empty node when there are no messages.
        if (element == window)
            return AccessibleNodeSnapshot{.frame = QRectF(0, 0, 600, 400), .children = {theirs}};
        if (!hasMessages)
            return AccessibleNodeSnapshot{};
        return AccessibleNodeSnapshot{.role = AccessibleNodeRole::staticText, .frame = QRectF(10, 10, 200, 20),
                                      .value = QStringLiteral("lunch at noon?")};
    }
};

class FakeChatWindowCapture final : public WindowCapture {
public:
    bool allowed = true;
    // A picture of 40 by 30, the size of the listed window at one pixel per point. A test can put
    // a refusal here instead.
    WindowImageOutcome taken = QImage(40, 30, QImage::Format_RGB32);
    int captures = 0;

    bool isCaptureAllowed() override { return allowed; }
    bool requestCaptureAccess() override { return false; }
    double pixelsPerPoint() const override { return 1; }
    WindowListOutcome windows() override
    {
        return QList<CapturableWindow>{{1, kChatProcess, QStringLiteral("Chat"), QRectF(0, 0, 40, 30)}};
    }
    WindowImageOutcome captureWindow(quint64, QSize) override
    {
        ++captures;
        return taken;
    }
};

// With its route disabled, this configuration offers neither language processing nor vision.
MultimodalConfig disabledRoute()
{
    MultimodalConfig config = managed();
    config.transcriptionRoute = TranscriptionRoute::disabled;
    return config;
}

class ReplyDraftRunTest : public ::testing::Test {
protected:
    FakeConversation conversation;
    FakeChatWindowCapture windows;
    // Stays the same during a run, so the logged latency is 0.
    double uptime = 10;
    ReplyAccessibilityContextReader reader{conversation, [this] { return uptime; }};
    ReplyWindowCaptureService capture{windows};
    std::optional<ReplyDraftContext> sentEvidence;
    std::optional<ReplyRequest> sentRequest;
    ReplyDraftResult answer = QStringLiteral("Sure, see you there");
    QStringList log;
    // Declared after the reader, the capture service and the recording members because it is built
    // from them and its callbacks write into them; it is also destroyed before them.
    ReplyDraftRun run{{.reader = reader,
                       .capture = capture,
                       .draft = [this](ReplyDraftContext evidence, ReplyRequest request, MultimodalConfig,
                                       RequestContext) -> QCoro::Task<ReplyDraftResult> {
                           sentEvidence = std::move(evidence);
                           sentRequest = std::move(request);
                           co_return answer;
                       },
                       .uptimeSeconds = [this] { return uptime; },
                       .log = [this](const QString &line) { log << line; }}};
    ActiveReplyContext context;

    // Fills in one target that suits both routes: the element and the 600 by 400 frames for
    // reading text, and the title and the 40 by 30 frame of the listed window for the picture.
    ReplyDraftRunTest()
    {
        ReplyAccessibilityCaptureTarget &target = context.target.accessibilityTarget;
        target.processIdentifier = kChatProcess;
        target.applicationIdentity = {.pid = kChatProcess, .bundleID = std::nullopt,
                                      .launchDate = QDateTime::fromSecsSinceEpoch(5)};
        target.window = conversation.window;
        target.windowFrame = QRectF(0, 0, 600, 400);
        target.messagePaneFrame = QRectF(0, 0, 600, 400);
        context.target.processIdentifier = kChatProcess;
        context.target.windowTitle = QStringLiteral("Chat");
        context.target.windowFrame = QRectF(0, 0, 40, 30);
        context.instruction = QStringLiteral("say yes");
    }

    ReplyDraftOutcome draft(const MultimodalConfig &config)
    {
        return QCoro::waitFor(run.run(context, config, {}));
    }
};

TEST_F(ReplyDraftRunTest, UsableConversationTextIsSentWithoutAPicture)
{
    const ReplyDraftOutcome outcome = draft(managed());

    EXPECT_EQ(outcome.draft, QStringLiteral("Sure, see you there"));
    EXPECT_EQ(outcome.contextSource, QStringLiteral("accessibility"));
    ASSERT_TRUE(sentEvidence && std::holds_alternative<ReplyAccessibilityContext>(*sentEvidence));
    EXPECT_EQ(std::get<ReplyAccessibilityContext>(*sentEvidence).items.first().text, QStringLiteral("lunch at noon?"));
    EXPECT_EQ(sentRequest->instruction, QStringLiteral("say yes"));
    // The picture is only a fallback, so usable text must leave the capture count at 0.
    EXPECT_EQ(windows.captures, 0);
    // One message was read, and "lunch at noon?" has 14 characters including its spaces.
    EXPECT_EQ(log, QStringList{QStringLiteral(
                       "[ReplyAssistant] context_source=accessibility items=1 characters=14 truncated=false latency_ms=0")});
}

TEST_F(ReplyDraftRunTest, UnusableTextFallsBackToThePictureWhenThereIsVision)
{
    conversation.hasMessages = false;

    const ReplyDraftOutcome outcome = draft(managed());

    EXPECT_EQ(outcome.contextSource, QStringLiteral("image"));
    ASSERT_TRUE(sentEvidence && std::holds_alternative<ReplyScreenshot>(*sentEvidence));
    // The evidence holds encoded PNG data. Decoding it shows that the 40 by 30 picture arrived
    // whole and unscaled.
    EXPECT_EQ(QImage::fromData(std::get<ReplyScreenshot>(*sentEvidence).png).size(), QSize(40, 30));
    EXPECT_EQ(log, QStringList{QStringLiteral("[ReplyAssistant] context_source=image cropped=false latency_ms=0")});
}

struct FailureCase {
    const char *name;
    MultimodalConfig configuration;
    bool hasMessages;
    // Empty keeps the default picture of the fake; a value replaces what the capture returns.
    std::optional<WindowImageOutcome> taken;
    bool captureAllowed;
    ReplyAssistantError shown;
};

class ReplyDraftRunFailureTest : public ReplyDraftRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReplyDraftRunFailureTest, ShowsWhyThereIsNoDraftAndSendsNothing)
{
    const FailureCase &failure = GetParam();
    conversation.hasMessages = failure.hasMessages;
    windows.allowed = failure.captureAllowed;
    if (failure.taken)
        windows.taken = *failure.taken;

    const ReplyDraftOutcome outcome = draft(failure.configuration);

    EXPECT_FALSE(outcome.draft);
    EXPECT_EQ(outcome.failureMessage, replyAssistantError::description(failure.shown));
    // The flag is set for a missing permission alone; a capture that fails for another reason must
    // not raise it.
    EXPECT_EQ(outcome.screenPermissionDenied, failure.shown == ReplyAssistantError::screenPermissionDenied);
    EXPECT_FALSE(sentEvidence);
    EXPECT_EQ(outcome.errorClass, QStringLiteral("ReplyAssistantError"));
}

// managed() has both roles and customEndpoint(true) has language only. The second case therefore
// stops at the unusable text, while the last two go on to the picture, where one is refused by the
// capture and the other by the missing permission.
INSTANTIATE_TEST_SUITE_P(
    Runs, ReplyDraftRunFailureTest,
    ::testing::Values(
        FailureCase{"NeitherLanguageNorVision", disabledRoute(), true, std::nullopt, true,
                    ReplyAssistantError::visionNotConfigured},
        FailureCase{"LanguageOnlyWithUnusableText", customEndpoint(true), false, std::nullopt, true,
                    ReplyAssistantError::accessibilityContextUnavailable},
        FailureCase{"CoveredWindow", managed(), false, WindowImageOutcome{WindowCaptureRefused{}}, true,
                    ReplyAssistantError::captureFailed},
        FailureCase{"NoScreenPermission", managed(), false, std::nullopt, false,
                    ReplyAssistantError::screenPermissionDenied}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplyDraftRunTest, NoAccessibilityReadWithoutALanguageModel)
{
    // Makes sure of the precondition; with language processing, the count of 0 below would not be
    // expected.
    ASSERT_FALSE(disabledRoute().supportsLanguageProcessing());
    draft(disabledRoute());
    EXPECT_EQ(conversation.aliveChecks, 0);
    EXPECT_EQ(windows.captures, 0);
}

TEST_F(ReplyDraftRunTest, DraftErrorsAreShownWithTheirOwnDescription)
{
    // Evidence was gathered and sent here, and the error comes from the draft function. Both the
    // message and the class must then be those of the cloud error.
    answer = CloudRequestError{RequestCancelled{}};
    const ReplyDraftOutcome outcome = draft(managed());
    EXPECT_EQ(outcome.failureMessage, cloudRequestError::description(CloudRequestError{RequestCancelled{}}));
    EXPECT_EQ(outcome.errorClass, QStringLiteral("CloudRequestError"));
}

TEST_F(ReplyDraftRunTest, ApplicationNameAndIdentifierAreTrimmedAndCut)
{
    context.target.appName = QStringLiteral("  \n ");
    context.target.bundleIdentifier = QStringLiteral(" org.example.chat\n");
    // White space alone leaves nothing after trimming and becomes no name at all, not an empty
    // one.
    EXPECT_EQ(ReplyDraftRun::request(context).appName, std::nullopt);
    EXPECT_EQ(ReplyDraftRun::request(context).bundleIdentifier, QStringLiteral("org.example.chat"));
    context.target.appName = QString(300, QLatin1Char('a'));
    // The name of 300 characters is cut to 128.
    EXPECT_EQ(ReplyDraftRun::request(context).appName->size(), 128);
}

} // namespace
