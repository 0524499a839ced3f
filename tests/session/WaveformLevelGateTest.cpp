/*
 * Feeds report times to a WaveformLevelGate and checks which ones it lets through. The table cases
 * replay a list of offsets through one fresh gate with its default interval and compare the whole
 * sequence of answers. The two tests after them set the interval themselves, to pin the exact
 * boundary and a NaN interval. The order of calls matters throughout, since an answer depends on
 * the reports that passed before it.
 */
#include "session/WaveformLevelGate.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// `passes[i]` is the expected answer to `reports[i]`, so both lists need the same length. The
// times are offsets from the test's origin.
struct GateCase {
    const char *name;
    std::vector<milliseconds> reports;
    std::vector<bool> passes;
};

class WaveformLevelGateTable : public ::testing::TestWithParam<GateCase> {};

TEST_P(WaveformLevelGateTable, LetsThroughOnlyReportsAnIntervalAfterTheLastPassingOne)
{
    const GateCase &gateCase = GetParam();
    const MonotonicTime origin{std::chrono::seconds(1000)};
    WaveformLevelGate gate;
    std::vector<bool> passes;
    for (milliseconds at : gateCase.reports)
        passes.push_back(gate.shouldPublish(origin + at));
    EXPECT_EQ(passes, gateCase.passes);
}

// The cases hold the default interval between two bounds: 34 ms after a pass is enough, 32 ms is
// not. The lambda turns `name` into the test's suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Reports, WaveformLevelGateTable,
    ::testing::Values(
        GateCase{"ThirtyPerSecond", {milliseconds(0), milliseconds(10), milliseconds(20), milliseconds(34), milliseconds(40)},
                 {true, false, false, true, false}},
        // Rejected reports do not move the mark: 66 comes 32 ms after 34 and is rejected; 68 passes
        // because it is measured from 34, not from 66.
        GateCase{"RejectedReportsDoNotMoveTheMark", {milliseconds(0), milliseconds(34), milliseconds(66), milliseconds(68)},
                 {true, true, false, true}},
        GateCase{"EarlierTimeIsRejected", {milliseconds(100), milliseconds(50), milliseconds(134)}, {true, false, true}},
        GateCase{"FirstReportAlwaysPasses", {milliseconds(0)}, {true}}),
    [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST(WaveformLevelGate, AReportExactlyOneIntervalLaterPasses)
{
    WaveformLevelGate gate;
    // Half a second is exact in binary floating point, so the 500 ms report meets the limit
    // without a rounding error.
    gate.minimumInterval = std::chrono::duration<double>(0.5);
    const MonotonicTime start{std::chrono::seconds(5)};
    ASSERT_TRUE(gate.shouldPublish(start));
    EXPECT_FALSE(gate.shouldPublish(start + milliseconds(499)));
    EXPECT_TRUE(gate.shouldPublish(start + milliseconds(500)));
    EXPECT_EQ(gate.lastPublishTime, start + milliseconds(500));
}

TEST(WaveformLevelGate, NotANumberIntervalNeverLetsASecondReportThrough)
{
    WaveformLevelGate gate;
    // Ordered comparisons with NaN are false, so no elapsed time, not even 10 s, may count as long
    // enough. The first report has nothing to be measured from and still passes.
    gate.minimumInterval = std::chrono::duration<double>(std::numeric_limits<double>::quiet_NaN());
    const MonotonicTime start{std::chrono::seconds(5)};
    EXPECT_TRUE(gate.shouldPublish(start));
    EXPECT_FALSE(gate.shouldPublish(start + std::chrono::seconds(10)));
}

} // namespace
} // namespace talvenor
