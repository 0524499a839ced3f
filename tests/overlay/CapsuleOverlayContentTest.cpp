/*
 * Checks how a CapsuleLook is turned into the CapsuleOverlayContent that a capsule displays, and
 * how an OverlayStateProvider takes that content. The table test feeds each look through
 * capsuleOverlayContent and compares the result with a complete expected value. The last test
 * works on one provider: it fills the state from a transcribing look and single setters, writes a
 * completed look and expects the leftovers to be gone, then counts change signals for a repeated
 * look and for a different one.
 */
#include "overlay/CapsuleOverlayContent.h"
#include "overlay/OverlayStateProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Kind = CapsuleLook::Kind;

// Differs from the empty default, so that a look which must drop its indicator can be told from
// one that had none.
const RecordingMicrophoneIndicatorState kHeadset =
    RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, QStringLiteral("Headset"));

// Both sides use designated initialisers, so a field left out holds its default. In `expected`
// that is a claim too: the row with a queue of -3 names no count and thereby demands the default
// one.
struct LookCase {
    const char *name;
    CapsuleLook look;
    CapsuleOverlayContent expected;
};

// Failures print a row by its name through this operator, which lookup finds because it shares the
// namespace of LookCase.
std::ostream &operator<<(std::ostream &stream, const LookCase &row)
{
    return stream << row.name;
}

class CapsuleLookContent : public ::testing::TestWithParam<LookCase> {};

TEST_P(CapsuleLookContent, IsWhatEveryCapsuleShowsForTheLook)
{
    const LookCase &row = GetParam();
    const CapsuleOverlayContent content = capsuleOverlayContent(row.look);
    // The fields are compared singly first, so that a failure names the one that differs; EXPECT
    // lets the remaining checks run after it.
    EXPECT_EQ(content.isVisible, row.expected.isVisible);
    EXPECT_EQ(content.mode, row.expected.mode);
    EXPECT_EQ(content.isLiveFinishing, row.expected.isLiveFinishing);
    EXPECT_EQ(content.qualityWaitStage, row.expected.qualityWaitStage);
    EXPECT_EQ(content.aiWaitMessageKey, row.expected.aiWaitMessageKey);
    EXPECT_EQ(content.audioDuration, row.expected.audioDuration);
    EXPECT_EQ(content.queueCount, row.expected.queueCount);
    EXPECT_EQ(content.completedMessage, row.expected.completedMessage);
    EXPECT_EQ(content.pendingResultCount, row.expected.pendingResultCount);
    EXPECT_EQ(content.microphoneIndicator, row.expected.microphoneIndicator);
    EXPECT_EQ(content.reservesMicrophoneIndicatorWidth, row.expected.reservesMicrophoneIndicatorWidth);
    // Comparing the whole value also covers a field that operator== looks at but the list above
    // leaves out. The description tells which look was translated.
    EXPECT_EQ(content, row.expected) << describe(row.look).toStdString();
}

// A fixed identifier keeps the table the same in each run. The row that uses it names no session
// in its expected content.
const QUuid kSession = QUuid::fromString(QStringLiteral("{4d3c2b1a-0000-4000-8000-000000000001}"));

// Several rows give a look more than its kind displays and expect the surplus to be dropped: the
// hidden one has a message, the transcribing one an indicator, the live-finishing one a length of
// 7, the pending one a message. A kind that begins to use such a field needs its row changed with
// it.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, CapsuleLookContent,
    ::testing::Values(
        LookCase{"hiddenRestsAsAnUnseenRecording",
                 {.kind = Kind::hidden, .message = QStringLiteral("Done")},
                 {.isVisible = false, .mode = OverlayMode::recording()}},
        LookCase{"recording",
                 {.kind = Kind::recording, .isWhisperMode = true},
                 {.isVisible = true, .mode = OverlayMode::recording()}},
        LookCase{"recordingWithIndicatorAndQueue",
                 {.kind = Kind::recording, .showsMicrophoneIndicator = true, .microphoneIndicator = kHeadset,
                  .queueCount = 2},
                 {.isVisible = true, .mode = OverlayMode::recording(), .queueCount = 2,
                  .microphoneIndicator = kHeadset, .reservesMicrophoneIndicatorWidth = true}},
        LookCase{"recordingKeepsRoomForAPendingIndicator",
                 {.kind = Kind::recording, .showsMicrophoneIndicator = true},
                 {.isVisible = true, .mode = OverlayMode::recording(), .reservesMicrophoneIndicatorWidth = true}},
        LookCase{"recordingWithoutIndicatorNamesNone",
                 {.kind = Kind::recording, .microphoneIndicator = kHeadset},
                 {.isVisible = true, .mode = OverlayMode::recording()}},
        LookCase{"negativeQueueIsNone",
                 {.kind = Kind::recording, .queueCount = -3},
                 {.isVisible = true, .mode = OverlayMode::recording()}},
        LookCase{"transcribingWithItsLengthAndStage",
                 {.kind = Kind::transcribing, .showsMicrophoneIndicator = true, .microphoneIndicator = kHeadset,
                  .queueCount = 1, .sessionID = kSession, .durationSeconds = 4.5,
                  .progress = CapsuleLook::ProgressPhase::streaming, .streamedPieces = 3,
                  .waitStage = QualityWaitStage::polishing},
                 {.isVisible = true, .mode = OverlayMode::transcribing(), .qualityWaitStage = QualityWaitStage::polishing,
                  .audioDuration = 4.5, .queueCount = 1}},
        LookCase{"transcribingWithAWaitingMessage",
                 {.kind = Kind::transcribing, .durationSeconds = 2,
                  .waitMessageKey = QStringLiteral("overlay.wait.long")},
                 {.isVisible = true, .mode = OverlayMode::transcribing(),
                  .aiWaitMessageKey = QStringLiteral("overlay.wait.long"), .audioDuration = 2}},
        LookCase{"liveFinishingShowsNoLength",
                 {.kind = Kind::liveFinishing, .durationSeconds = 7, .waitStage = QualityWaitStage::inserting},
                 {.isVisible = true, .mode = OverlayMode::transcribing(), .isLiveFinishing = true,
                  .qualityWaitStage = QualityWaitStage::inserting}},
        LookCase{"completedWithItsText",
                 {.kind = Kind::completed, .message = QStringLiteral("Copied"), .opensResult = true},
                 {.isVisible = true, .mode = OverlayMode::completed(), .completedMessage = QStringLiteral("Copied")}},
        LookCase{"completedWithoutText",
                 {.kind = Kind::completed, .waitStage = QualityWaitStage::recognizing},
                 {.isVisible = true, .mode = OverlayMode::completed()}},
        LookCase{"failedWithItsText",
                 {.kind = Kind::failed, .message = QStringLiteral("No speech")},
                 {.isVisible = true, .mode = OverlayMode::transcriptionFailed(QStringLiteral("No speech"))}},
        LookCase{"failedWithoutText",
                 {.kind = Kind::failed},
                 {.isVisible = true, .mode = OverlayMode::transcriptionFailed(std::nullopt)}},
        LookCase{"pendingResultsAsAFailedCapsuleWithTheirCount",
                 {.kind = Kind::pendingResults, .message = QStringLiteral("ignored"), .pendingCount = 3},
                 {.isVisible = true, .mode = OverlayMode::transcriptionFailed(std::nullopt), .pendingResultCount = 3}},
        LookCase{"hintWithItsText",
                 {.kind = Kind::hint, .message = QStringLiteral("Busy"), .hintSeconds = 2},
                 {.isVisible = true, .mode = OverlayMode::loadingHint(QStringLiteral("Busy"))}},
        LookCase{"hintWithoutTextIsEmpty",
                 {.kind = Kind::hint},
                 {.isVisible = true, .mode = OverlayMode::loadingHint(QString())}}),
    [](const auto &info) { return std::string(info.param.name); });

// A state written whole keeps nothing of the look before, and a second write of the same look
// announces nothing (so a preview whose inputs did not move is not redrawn).
TEST(CapsuleLookContent, WrittenWholeKeepsNothingOfTheLookBefore)
{
    OverlayStateProvider state(OverlayStateProvider::ThemeSource{});
    // Fills the wait, queue and length fields by the normal path. The setters that follow fill the
    // fields a transcribing look leaves empty, so that the empty values expected later prove a
    // reset.
    state.setContent(capsuleOverlayContent({.kind = Kind::transcribing,
                                            .queueCount = 2,
                                            .durationSeconds = 3,
                                            .waitStage = QualityWaitStage::processing,
                                            .waitMessageKey = QStringLiteral("overlay.wait.long")}));
    state.setCompletedMessage(QStringLiteral("left over"));
    state.setPendingResultCount(4);
    state.setLiveFinishing(true);
    state.setMicrophoneIndicatorState(kHeadset);
    state.setReservesMicrophoneIndicatorWidth(true);

    const CapsuleLook completed{.kind = Kind::completed};
    state.setContent(capsuleOverlayContent(completed));
    EXPECT_TRUE(state.isVisible());
    EXPECT_EQ(state.mode(), OverlayMode::completed());
    EXPECT_FALSE(state.isLiveFinishing());
    // For the optional values, false means that no value is held, which is not the same as an
    // empty text or a count of 0.
    EXPECT_FALSE(state.qualityWaitStage());
    EXPECT_FALSE(state.aiWaitMessageKey());
    EXPECT_EQ(state.audioDuration(), 0);
    EXPECT_EQ(state.queueCount(), 0);
    EXPECT_FALSE(state.completedMessage());
    EXPECT_FALSE(state.pendingResultCount());
    EXPECT_FALSE(state.microphoneIndicatorState());
    EXPECT_FALSE(state.reservesMicrophoneIndicatorWidth());

    // Attached after the completed look was written, so the count begins with the repeated write:
    // 0 for equal content, then 1 once the message differs, although the kind is the same.
    QSignalSpy changes(&state, &OverlayStateProvider::changed);
    state.setContent(capsuleOverlayContent(completed));
    EXPECT_EQ(changes.size(), 0);
    state.setContent(capsuleOverlayContent({.kind = Kind::completed, .message = QStringLiteral("Copied")}));
    EXPECT_EQ(changes.size(), 1);
}

} // namespace
