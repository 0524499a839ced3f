#include "dictation/FinalTextDelivery.h"

#include "dictation/DictationRun.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using InsertionState = LiveTranscriptionDeliveryState::InsertionState;

struct LiveSetup {
    InsertionState insertionState = InsertionState::none;
    const char *deliveredText = "";
    bool writeBlocked = false;
    bool uncertain = false;
};

struct DeliveryCase {
    const char *name;
    const char *text;
    TextDisplayMode mode;
    std::optional<LiveSetup> live;
    bool hasTarget = true;
    bool noWritableTarget = false;
    bool failed = false;
    bool segmented = false;
    std::vector<InsertionResult> script;
    // Expected.
    std::vector<bool> writesReplacing; // one entry per write
    bool writesLive = false;
    FinalDeliveryOutcome outcome;
    const char *logLine; // empty: no line
};

class FinalTextDeliveryTable : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(FinalTextDeliveryTable, ReconcilesTheFinalTextWithLiveTyping)
{
    const DeliveryCase &c = GetParam();
    testing::ManualClock clock;
    testing::ScriptedInserter inserter(clock);
    inserter.script.assign(c.script.begin(), c.script.end());
    QStringList log;
    std::vector<QUuid> inserting;
    FinalTextDelivery delivery({inserter, clock, [] { return false; }, [&](const QString &line) { log.append(line); }});

    QueuedRecordingSession session;
    session.id = QUuid::createUuid();
    session.textDisplayMode = c.mode;
    if (c.hasTarget)
        session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    if (c.live) {
        auto live = std::make_shared<LiveTranscriptionDeliveryState>(session.insertionTarget, false, false);
        live->insertionState = c.live->insertionState;
        live->deliveredText = QString::fromUtf8(c.live->deliveredText);
        live->writeBlocked = c.live->writeBlocked;
        live->stopped = c.live->writeBlocked;
        live->uncertain = c.live->uncertain;
        session.liveDelivery = live;
    }

    testing::FakeDictationStatus status;
    DictationRun reports(session, status);
    QObject::connect(&reports, &DictationRun::stageReached, [&](QualityWaitStage stage) {
        if (stage == QualityWaitStage::inserting)
            inserting.push_back(session.id);
    });
    std::optional<FinalDeliveryOutcome> outcome;
    auto run = [&]() -> QCoro::Task<> {
        outcome = co_await delivery.deliverFinalText(QString::fromUtf8(c.text), session, c.noWritableTarget, c.failed,
                                                     c.segmented, &reports);
    };
    run();
    for (int step = 0; step < 300 && !outcome; ++step) {
        clock.advance(10ms);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(outcome.has_value());

    EXPECT_EQ(outcome->delivered, c.outcome.delivered);
    EXPECT_EQ(outcome->result, c.outcome.result);
    EXPECT_EQ(outcome->replacesInsertion, c.outcome.replacesInsertion);
    ASSERT_EQ(inserter.writes.size(), c.writesReplacing.size());
    for (std::size_t i = 0; i < inserter.writes.size(); ++i) {
        EXPECT_EQ(inserter.writes[i].text, QString::fromUtf8(c.text));
        EXPECT_EQ(inserter.writes[i].isReplacing, c.writesReplacing[i]);
        EXPECT_EQ(inserter.writes[i].isLive, c.writesLive);
        EXPECT_EQ(inserter.writes[i].intent, TextInsertionIntent::automatic);
    }
    if (*c.logLine) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << log.join('\n').toStdString();
    } else {
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    }
    // The capsule reaches its inserting stage exactly when a write is tried.
    EXPECT_EQ(inserting.size(), c.writesReplacing.empty() ? 0u : 1u);
}

const LiveSetup kVerifiedNineOfEleven{InsertionState::verified, "hello wor"};
const LiveSetup kProvisionalSame{InsertionState::provisional, "hello world"};
const LiveSetup kNothingTyped{};
constexpr auto ok = InsertionResult::verified;
constexpr auto retry = InsertionResult::retryable;

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalTextDeliveryTable,
    ::testing::Values(
        DeliveryCase{"ProvisionalUnchangedWritesNothing", "hello world", TextDisplayMode::whileSpeaking,
                     kProvisionalSame, true, false, false, true, {}, {}, false,
                     {false, InsertionResult::provisional, true},
                     "[LiveTranscription] final_replacement=skipped reason=provisional_text_unchanged"},
        DeliveryCase{"VerifiedLiveTextIsReplacedInOneWrite", "hello world", TextDisplayMode::whileSpeaking,
                     kVerifiedNineOfEleven, true, false, false, true, {ok}, {true}, false,
                     {true, InsertionResult::verified, true},
                     "[App] Final text insertion (11 chars, replacesLive=true): verified"},
        DeliveryCase{"NothingTypedLiveIsTypedThroughTheLoopWithRetry", "hello world", TextDisplayMode::whileSpeaking,
                     kNothingTyped, true, false, false, true, {retry, ok}, {false, false}, true,
                     {true, InsertionResult::verified, true},
                     "[App] Final text insertion (11 chars, replacesLive=false): verified"},
        DeliveryCase{"RecoveryTypingGivesUpOneSecondAfterTheFirstFailure", "hello", TextDisplayMode::whileSpeaking,
                     std::nullopt, true, false, false, false, std::vector<InsertionResult>(10, retry),
                     {false, false, false, false, false}, true, {false, InsertionResult::notInserted, false},
                     "[App] Final text insertion (5 chars, replacesLive=false): notInserted"},
        DeliveryCase{"WithoutTargetWhileSpeakingIsOneDirectWrite", "hi", TextDisplayMode::whileSpeaking, std::nullopt,
                     false, false, false, false, {InsertionResult::notInserted}, {false}, false,
                     {false, InsertionResult::notInserted, false},
                     "[App] Final text insertion (2 chars, replacesLive=false): notInserted"},
        DeliveryCase{"AfterRecordingIsOneWriteNotReplacing", "hello", TextDisplayMode::afterRecording, std::nullopt,
                     true, false, false, false, {ok}, {false}, false, {true, InsertionResult::verified, true},
                     "[App] Final text insertion (5 chars, replacesLive=false): verified"},
        DeliveryCase{"AfterRecordingUnverifiedStillReplacesLater", "hello", TextDisplayMode::afterRecording,
                     std::nullopt, true, false, false, false, {InsertionResult::eventsSentUnverified}, {false}, false,
                     {false, InsertionResult::eventsSentUnverified, true},
                     "[App] Final text insertion (5 chars, replacesLive=false): eventsSentUnverified"},
        DeliveryCase{"ResultPanelIsDeliveredWithoutWriting", "hello", TextDisplayMode::whileSpeaking,
                     kVerifiedNineOfEleven, true, true, false, false, {}, {}, false,
                     {true, InsertionResult::notInserted, true}, ""},
        DeliveryCase{"SegmentedFailureWritesNothing", "partial", TextDisplayMode::whileSpeaking, std::nullopt, true,
                     false, true, true, {}, {}, false, {false, InsertionResult::notInserted, false}, ""},
        DeliveryCase{"EmptyTextWritesNothing", "", TextDisplayMode::afterRecording, std::nullopt, true, false, false,
                     false, {}, {}, false, {false, InsertionResult::notInserted, false}, ""},
        DeliveryCase{"BlockedUncertainFieldIsRefused", "hello", TextDisplayMode::whileSpeaking,
                     LiveSetup{InsertionState::verified, "hel", true, true}, true, false, false, true, {}, {}, false,
                     {false, InsertionResult::uncertain, true}, "[LiveTranscription] final_replacement=blocked"},
        DeliveryCase{"BlockedFieldIsRefused", "hello", TextDisplayMode::whileSpeaking,
                     LiveSetup{InsertionState::none, "", true, false}, true, false, false, true, {}, {}, false,
                     {false, InsertionResult::notInserted, false}, "[LiveTranscription] final_replacement=blocked"}),
    [](const ::testing::TestParamInfo<DeliveryCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
