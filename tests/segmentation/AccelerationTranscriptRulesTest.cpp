/*
 * Checks, without network or audio, how transcript pieces are joined, in what order segment
 * results are let out, which errors allow a fallback and how they read in the log, and how long a
 * retry waits. The joining and error rules run as tables of named cases, so a new case is one more
 * row. The buffer tests feed in results by hand, because the order of the accept calls is the very
 * thing they test.
 */
#include "segmentation/AccelerationClipRequest.h"
#include "segmentation/AccelerationFallbackPolicy.h"
#include "segmentation/AccelerationLiveSegmentBuffer.h"
#include "segmentation/AccelerationTranscriptOutcome.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// The name becomes the suffix of the generated test, so it must be unique within the table and
// hold only characters GoogleTest accepts there.
struct JoinCase {
    const char *name;
    QString base;
    QString piece;
    QString expected;
};

class TranscriptJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(TranscriptJoinTest, SpacesOnlyBetweenTwoAsciiWords)
{
    // The piece is passed before the base, the reverse of the field order. Both are strings, so a
    // swap would still compile but give "world Hello" for the first case.
    EXPECT_EQ(accelerationTranscript::joined(GetParam().piece, GetParam().base), GetParam().expected);
}

// Only the piece is trimmed. In PieceTrimmedBaseKept the base keeps its trailing space, the piece
// shrinks to "world" and a separator is still added, hence two spaces. A comma opening the piece
// suppresses the separator, whereas "$" does not.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptJoinTest,
                         ::testing::Values(JoinCase{"Words", "Hello", "world", "Hello world"},
                                           JoinCase{"Punctuation", "Hello", ", world", "Hello, world"},
                                           JoinCase{"AfterChinese", "你好", "world", "你好world"},
                                           JoinCase{"BeforeChinese", "Hello", "你好", "Hello你好"},
                                           JoinCase{"EmptyBase", "", "x", "x"},
                                           JoinCase{"BlankPiece", "Hello", "   ", "Hello"},
                                           JoinCase{"PieceTrimmedBaseKept", "Hello ", "\n world \n", "Hello  world"},
                                           JoinCase{"AfterEmoji", "Hi 👋", "there", "Hi 👋there"},
                                           JoinCase{"SymbolIsNoPunctuation", "costs", "$5", "costs $5"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AccelerationTranscriptOutcomeTest, BlankTextIsNoSpeechAndOtherTextStaysUntrimmed)
{
    EXPECT_EQ(AccelerationTranscriptOutcome::fromText(" \n\t"), AccelerationTranscriptOutcome::noSpeech());
    EXPECT_EQ(AccelerationTranscriptOutcome::fromText(" a "),
              (AccelerationTranscriptOutcome{AccelerationTranscriptOutcome::Kind::text, " a "}));
    // The list overload skips blank entries altogether, so the gap between "one" and "two" stays a
    // single space.
    EXPECT_EQ(accelerationTranscript::joined(QStringList{"", "one", " ", "two"}), "one two");
}

// Sets the index alone, since the buffer tests tell segments apart by nothing else.
SpeechSegment segment(int index)
{
    SpeechSegment result;
    result.index = index;
    return result;
}

TEST(AccelerationLiveSegmentBufferTest, ReleasesInOrderAndStopsForGoodAtTheFirstFailure)
{
    AccelerationLiveSegmentBuffer buffer;
    // Segment 0 is still outstanding, so segment 1 is held and the call returns nothing.
    EXPECT_TRUE(buffer.accept(segment(1), QStringLiteral("b")).empty());
    // An early failure is held like a text, so the texts that belong before it can still come out
    // first.
    EXPECT_TRUE(buffer.accept(segment(2), MultimodalServiceError::httpError(500, {})).empty());
    // Index 0 closes the gap, and this one call returns 0, 1 and the failure at 2 together.
    const auto released = buffer.accept(segment(0), QStringLiteral("a"));
    ASSERT_EQ(released.size(), 3u);
    EXPECT_EQ(released[0].text, "a");
    EXPECT_EQ(released[1].text, "b");
    EXPECT_EQ(released[2].kind, AccelerationLiveSegmentEvent::Kind::failed);
    EXPECT_EQ(released[2].segment.index, 2);
    EXPECT_TRUE(buffer.hasFailed());
    EXPECT_EQ(buffer.nextIndex(), 2) << "a failure does not move past itself";
    // Index 3 is swallowed because the buffer stays at the failed index 2 from now on.
    EXPECT_TRUE(buffer.accept(segment(3), QStringLiteral("d")).empty());
}

TEST(AccelerationLiveSegmentBufferTest, IgnoresResultsForSegmentsAlreadyReleased)
{
    AccelerationLiveSegmentBuffer buffer;
    ASSERT_EQ(buffer.accept(segment(0), QStringLiteral("a")).size(), 1u);
    // The next index is already 1, so this late failure for 0 is dropped and must not put the
    // buffer into its failed state.
    EXPECT_TRUE(buffer.accept(segment(0), MultimodalServiceError::httpError(500, {})).empty());
    EXPECT_FALSE(buffer.hasFailed());
    EXPECT_EQ(buffer.accept(segment(1), QStringLiteral("b")).size(), 1u);
}

struct PolicyCase {
    const char *name;
    CloudRequestError error;
    bool isEligible;
    // Expected texts begin with a space, which is part of the compared value.
    QString logText;
};

class FallbackPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(FallbackPolicyTest, ClassifiesTheError)
{
    EXPECT_EQ(accelerationFallback::isFallbackEligible(GetParam().error), GetParam().isEligible);
    EXPECT_EQ(accelerationFallback::errorClass(GetParam().error).logText(), GetParam().logText);
}

// The Qt error is the same for each case, so the expected differences can come only from the
// NetworkErrorCode.
NetworkRequestError network(NetworkErrorCode code)
{
    return {code, QNetworkReply::UnknownNetworkError, {}};
}

MultimodalServiceError service(MultimodalServiceError::Kind kind)
{
    return MultimodalServiceError::of(kind);
}

using Kind = MultimodalServiceError::Kind;

// Eligibility and log text are checked separately because they do not follow from each other: 408
// and 401 both log as http_error, yet only 408 is eligible. A cancellation is ineligible in both
// its forms, though one logs as cancelled and the other as url_-999.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackPolicyTest,
    ::testing::Values(
        PolicyCase{"Cancelled", RequestCancelled{}, false, " error=cancelled"},
        PolicyCase{"TimedOut", network(NetworkErrorCode::timedOut), true, " error=url_-1001"},
        PolicyCase{"ConnectionLost", network(NetworkErrorCode::networkConnectionLost), true, " error=url_-1005"},
        PolicyCase{"UrlCancelled", network(NetworkErrorCode::cancelled), false, " error=url_-999"},
        PolicyCase{"BadUrl", network(NetworkErrorCode::badURL), false, " error=url_-1000"},
        PolicyCase{"UnsupportedUrl", network(NetworkErrorCode::unsupportedURL), false, " error=url_-1002"},
        PolicyCase{"AuthenticationRequired", network(NetworkErrorCode::userAuthenticationRequired), false,
                   " error=url_-1013"},
        PolicyCase{"RateLimited", AccelerationRateLimit{3.0}, true, " error=rate_limited http=429"},
        PolicyCase{"Http408", MultimodalServiceError::httpError(408, {}), true, " error=http_error http=408"},
        PolicyCase{"Http425", MultimodalServiceError::httpError(425, {}), true, " error=http_error http=425"},
        PolicyCase{"Http503", MultimodalServiceError::httpError(503, {}), true, " error=http_error http=503"},
        PolicyCase{"Http401", MultimodalServiceError::httpError(401, {}), false, " error=http_error http=401"},
        PolicyCase{"NoSpeech", MultimodalServiceError::noSpeechRecognized({}), true,
                   " error=no_speech_recognized http=400"},
        PolicyCase{"InvalidResponse", service(Kind::invalidResponse), true, " error=invalid_response"},
        PolicyCase{"QuotaExhausted", service(Kind::managedQuotaExhausted), false, " error=quota_exhausted"},
        PolicyCase{"DurationExceeded", service(Kind::audioDurationExceeded), false, " error=audio_duration_exceeded"},
        PolicyCase{"ManagedBackend", ManagedBFFError::server("activation_required", {}), false,
                   " error=ManagedBFFError"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AccelerationClipRequestTest, RetryDelayGrowsToItsLimitAndNeverUndercutsRetryAfter)
{
    AccelerationConfiguration defaults;
    // The server's 5 seconds exceed the computed delay for attempt 0, so they win; two lines
    // below, 0.5 is less than the computed 2.0 and changes nothing.
    EXPECT_EQ(AccelerationClipRequest::retryDelaySeconds(defaults, 0, 5.0), 5.0);
    EXPECT_EQ(AccelerationClipRequest::retryDelaySeconds(defaults, 1, std::nullopt), 2.0);
    EXPECT_EQ(AccelerationClipRequest::retryDelaySeconds(defaults, 1, 0.5), 2.0);

    AccelerationConfiguration steep;
    steep.values[AccelerationTunable::retryDelay] = 10;
    steep.values[AccelerationTunable::retryMultiplier] = 4;
    // Attempts count from zero, so attempt 2 applies the multiplier twice: 10 * 4 * 4 = 160, which
    // is then cut to 30.
    EXPECT_EQ(AccelerationClipRequest::retryDelaySeconds(steep, 2, std::nullopt), 30.0) << "min(160, 30)";
}

} // namespace
