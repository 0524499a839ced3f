// The capture-thread hand-off to the realtime session, and the assembly of final sentences.
#include "transports/FunASRAudioBridge.h"
#include "transports/FunASRSentenceAccumulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace talvenor;

namespace {

// Has no lock, so the bridge's callbacks must run on the thread that reads these fields, which is
// the test's main thread.
struct Received {
    std::vector<float> firstSamples; // the first sample of each delivered block
    int finishCount = 0;
    // Stays -1 until the first end, which tells an end that never came from one after zero blocks.
    int finishedAfterBlocks = -1;
};

// The callbacks hold a reference to the record, so it must outlive the bridge; the tests declare
// it first.
std::shared_ptr<FunASRAudioBridge> bridgeInto(Received &received)
{
    return FunASRAudioBridge::create(
        [&received](const FunASRAudioBridge::Block &block) {
            EXPECT_EQ(received.finishCount, 0) << "a block after the end of input";
            received.firstSamples.push_back(block.at(0));
        },
        [&received] {
            // The old count is compared, so only the first end stores the number of blocks. Later
            // ends just raise the count.
            if (received.finishCount++ == 0)
                received.finishedAfterBlocks = int(received.firstSamples.size());
        });
}

TEST(FunASRAudioBridge, BlocksFromARealProducerThreadArriveInOrderAndNoneAfterTheEnd)
{
    Received received;
    auto bridge = bridgeInto(received);
    constexpr int kBlocks = 2000;
    std::atomic<int> appended{0};
    std::jthread producer([&] {
        for (int i = 0; i < kBlocks; ++i) {
            bridge->append(FunASRAudioBridge::Block(160, float(i)));
            // Set after the append returns, so a reading of 1000 means at least 1000 blocks have
            // been handed over.
            appended = i + 1;
            if (i % 50 == 0)
                std::this_thread::yield();
        }
    });
    // The main thread turns while the producer runs and ends the input half-way through.
    QDeadlineTimer deadline(10000);
    // The deadline is 10000 ms. It stops a stalled producer from hanging the test; the size check
    // below then fails.
    while (appended < kBlocks / 2 && !deadline.hasExpired())
        QCoreApplication::processEvents();
    // Hands over what is still buffered and then signals the end. The producer may still be
    // appending, and those later blocks must be dropped.
    bridge->takeSamples();
    producer.join();
    // Gives a delivery queued before or after the end its chance to run, so a late block would be
    // caught.
    QCoreApplication::processEvents();
    bridge->takeSamples(); // a second end delivers nothing

    // The exact number depends on thread timing, so only the lower bound is fixed. Block i must
    // carry the value i, which rules out gaps, repeats and reordering.
    ASSERT_GE(received.firstSamples.size(), size_t(kBlocks / 2));
    for (size_t i = 0; i < received.firstSamples.size(); ++i)
        ASSERT_EQ(received.firstSamples[i], float(i)) << "block " << i;
    EXPECT_EQ(received.finishedAfterBlocks, int(received.firstSamples.size()));
    // Each takeSamples call signals the end again, even though the second one brings no blocks.
    EXPECT_EQ(received.finishCount, 2);
}

TEST(FunASRAudioBridge, ABurstCostsOneDeliveryAndTheEndComesEvenWithNothingBuffered)
{
    Received received;
    auto bridge = bridgeInto(received);
    for (int i = 0; i < 10; ++i)
        bridge->append(FunASRAudioBridge::Block(1, float(i)));
    EXPECT_TRUE(received.firstSamples.empty()) << "nothing is delivered on the appending thread";
    // Appending only queues work for the event loop; this one turn must bring all ten blocks.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.firstSamples, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    bridge->takeSamples();
    EXPECT_EQ(received.finishCount, 1);
    bridge->append(FunASRAudioBridge::Block(1, 99.0f));
    QCoreApplication::processEvents();
    EXPECT_EQ(received.firstSamples.size(), 10u) << "a block after the end is dropped";
}

TEST(FunASRAudioBridge, AQueuedDeliveryOfAGoneBridgeDoesNothing)
{
    Received received;
    {
        auto bridge = bridgeInto(received);
        // The delivery is still queued when the scope drops the bridge. Running it afterwards must
        // not reach the callbacks.
        bridge->append(FunASRAudioBridge::Block(1, 1.0f));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.firstSamples.empty());
}

TEST(FunASRSentenceAccumulator, TheFirstTextOfAnIdWins)
{
    FunASRSentenceAccumulator sentences;
    // Sentences arrive as 2 then 1, yet the transcript reads "a b", because ids set the order
    // rather than arrival. The repeated id 2 is refused and its first text stays.
    EXPECT_TRUE(sentences.accept({2, QStringLiteral("b"), 0}));
    EXPECT_TRUE(sentences.accept({1, QStringLiteral("a"), 0}));
    EXPECT_FALSE(sentences.accept({2, QStringLiteral("c"), 0}));
    EXPECT_EQ(sentences.sentences(), (std::map<qint64, QString>{{1, QStringLiteral("a")}, {2, QStringLiteral("b")}}));
    EXPECT_EQ(sentences.transcript(), QStringLiteral("a b"));
}

struct JoinCase {
    const char *name;
    QString first;
    QString second;
    QString joined;
};

class TranscriptJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(TranscriptJoin, SpacesOnlyBetweenAsciiNeighbours)
{
    // Ids 1 and 2 fix the order of the pieces. ASCII on both sides is needed for a space but is
    // not enough: a comma or an opening bracket at the start of the second piece suppresses it,
    // while a dollar sign does not. Pieces are trimmed first, and blank ones leave no stray space.
    EXPECT_EQ(joinTranscriptPieces({{1, GetParam().first}, {2, GetParam().second}}), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptJoin,
    ::testing::Values(JoinCase{"Chinese", "你好", "世界", "你好世界"}, JoinCase{"Latin", "Hello", "world", "Hello world"},
                      JoinCase{"Comma", "Hello", ", world", "Hello, world"}, JoinCase{"LatinThenChinese", "Hello", "世界", "Hello世界"},
                      JoinCase{"ChineseThenLatin", "你好", "world", "你好world"}, JoinCase{"Bracket", "a", "(b)", "a(b)"},
                      JoinCase{"DollarIsASymbol", "a", "$5", "a $5"}, JoinCase{"AfterFullStop", "end.", "Next", "end. Next"},
                      JoinCase{"TrimmedPieces", "  a \n", "\tb ", "a b"}, JoinCase{"BlankContributesNothing", "a", "  \n", "a"},
                      JoinCase{"BlankFirst", " ", "b", "b"},
                      JoinCase{"CombiningAccentIsNotAscii", QStringLiteral("e\u0301"), "x", QStringLiteral("e\u0301x")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FunASRSentenceAccumulator, LastUnicodeScalarIsAScalarNotAGrapheme)
{
    EXPECT_EQ(lastUnicodeScalar(QString()), std::nullopt);
    // The accent is a scalar of its own although it displays as one character with the e. The
    // emoji below is a surrogate pair in UTF-16 and must be joined into 0x1F600 rather than
    // yielding its second half.
    EXPECT_EQ(lastUnicodeScalar(QStringLiteral("e\u0301")), char32_t(0x301));
    EXPECT_EQ(lastUnicodeScalar(QStringLiteral("a😀")), char32_t(0x1F600));
}

} // namespace
