/*
 * Checks the bookkeeping around queued recordings: the two counts of the queue state, the result
 * queue's handling of a repeated id, and what a retry copy of a session keeps or drops. The retry
 * test first copies a session whose field is still untouched, which keeps its target and automatic
 * delivery. It then spoils one condition at a time and expects each copy to go to the result panel
 * instead.
 */
#include "insertion/TextInsertionTarget.h"
#include "session/CapturedModelConfiguration.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/QueuedRecordingSession.h"
#include "session/RecordingQueueState.h"
#include "session/RecordingTextResultQueue.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvenor {
namespace {

TEST(RecordingQueueState, BadgeAndStartCountsDifferWhileTheSlotIsReserved)
{
    struct Case {
        int pending;
        bool reserved;
        bool active;
        int queueCount;
        int capturesAhead;
    };
    // capturesAhead is the pending count plus one if the slot is reserved or active, never two: 1
    // pending with both gives 2. queueCount adds one only for an active session; with a mere
    // reservation it is one less than pending and not below 0, so 4 pending give 3 and none give
    // 0.
    const Case cases[] = {
        {0, false, false, 0, 0}, {0, true, false, 0, 1}, {1, true, false, 0, 2},
        {1, false, true, 2, 2},  {1, true, true, 2, 2},  {4, true, false, 3, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pending << " pending, reserved " << c.reserved << ", active " << c.active);
        RecordingQueueState state;
        // Default sessions will do, as only their number matters here.
        state.pendingSessions.resize(std::size_t(c.pending));
        state.hasReservedProcessingSlot = c.reserved;
        if (c.active)
            state.activeProcessingSessionID = QUuid::createUuid();
        EXPECT_EQ(state.queueCount(), c.queueCount);
        EXPECT_EQ(state.capturesAhead(), c.capturesAhead);
    }
}

TEST(RecordingTextResultQueue, KeepsOneResultPerId)
{
    RecordingTextResultQueue queue;
    const QUuid id = QUuid::createUuid();
    const auto result = [](const QUuid &resultID, const QString &text) {
        RecordingTextResult value;
        value.id = resultID;
        value.text = text;
        return value;
    };
    queue.append(result(id, QStringLiteral("first")));
    // A second result with a known id is ignored and does not replace the first, so two entries
    // remain and the earlier text stands.
    queue.append(result(id, QStringLiteral("edited")));
    queue.append(result(QUuid::createUuid(), QStringLiteral("second")));
    ASSERT_EQ(queue.pending.size(), 2u);
    EXPECT_EQ(queue.pending[0].text, QStringLiteral("first"));
}

TEST(QueuedRecordingSession, RetryCopyGoesToThePanelWithoutTarget)
{
    QueuedRecordingSession session;
    session.id = QUuid::createUuid();
    session.audio = std::vector<float>{0.1f, 0.2f};
    session.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
    session.numeralNormalizationMode = NumeralNormalizationMode::transcriptionOnly;
    session.modelConfiguration = std::make_shared<CapturedModelConfiguration>();
    // These three are set away from what the retry must have, so that the checks below show them
    // being reset and not just left at their defaults.
    session.accelerationID = QUuid::createUuid();
    session.textDisplayMode = TextDisplayMode::whileSpeaking;
    session.characterByCharacterEnabled = true;
    const QUuid row = QUuid::createUuid();
    const QueuedRecordingSession retry = session.retryCopy(row);
    EXPECT_NE(retry.id, session.id);
    // Comparing the addresses of the samples proves the sharing; equal contents would pass for a
    // copy too.
    EXPECT_EQ(retry.audio.samples().data(), session.audio.samples().data()) << "one buffer, not a copy";
    EXPECT_EQ(retry.delivery, RecordingSessionDelivery::automatic) << "nothing was written: the field still waits";
    EXPECT_EQ(retry.historyRecordingID, row);
    EXPECT_EQ(retry.insertionTarget, session.insertionTarget);
    EXPECT_EQ(retry.numeralNormalizationMode, NumeralNormalizationMode::transcriptionOnly);
    EXPECT_EQ(retry.modelConfiguration, session.modelConfiguration);
    EXPECT_FALSE(retry.accelerationID);
    EXPECT_EQ(retry.textDisplayMode, TextDisplayMode::afterRecording);
    EXPECT_FALSE(retry.characterByCharacterEnabled);

    // With no row kept (retention keeps nothing) the retry has none either.
    EXPECT_FALSE(session.retryCopy(std::nullopt).historyRecordingID);

    // A field that is gone, already holds some of the take, or had none goes to the panel.
    const std::vector<std::pair<const char *, std::function<void(QueuedRecordingSession &)>>> toThePanel{
        {"cancelled target", [](QueuedRecordingSession &s) { s.insertionTarget->cancel(); }},
        {"text already written", [](QueuedRecordingSession &s) { s.insertionTarget->insertedRange = TextRange{0, 3}; }},
        {"live typing", [](QueuedRecordingSession &s) { s.liveDelivery = std::make_shared<LiveTranscriptionDeliveryState>(s.insertionTarget, false, false); }},
        {"no target", [](QueuedRecordingSession &s) { s.insertionTarget.reset(); }},
        {"a retry shown in the panel", [](QueuedRecordingSession &s) { s.delivery = RecordingSessionDelivery::resultPanel; }},
    };
    for (const auto &[name, arrange] : toThePanel) {
        SCOPED_TRACE(name);
        QueuedRecordingSession failed = session;
        // Copying the session copies only the pointer to its target. Without a fresh target,
        // cancelling it or setting its range in one case would carry over into session and the
        // cases after it.
        failed.insertionTarget = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
        // Runs after the fresh target is in place, because most cases change that target or build
        // on it.
        arrange(failed);
        const QueuedRecordingSession panelRetry = failed.retryCopy(row);
        EXPECT_EQ(panelRetry.delivery, RecordingSessionDelivery::resultPanel);
        // Going to the panel also means letting go of the field: neither the target nor the live
        // typing state may come along, even where the failed session still holds them.
        EXPECT_FALSE(panelRetry.insertionTarget);
        EXPECT_FALSE(panelRetry.liveDelivery);
    }
}

} // namespace
} // namespace talvenor
