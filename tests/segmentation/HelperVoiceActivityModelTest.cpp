// The program's side of the voice-activity helper, against a helper that breaks the wire format
// in each way it can: every failure is an error of that call and of every later one, within the
// run's time-out, and never a hang or a huge allocation.
#include "segmentation/HelperVoiceActivityModel.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>

using namespace talvenor;

namespace {

using namespace std::chrono_literals;

// Loading gets ample time so that a slow process start does not fail a test, while the short run
// limit keeps the stalled helper from holding up the suite.
constexpr HelperVoiceActivityModel::Timeouts kTimeouts{.load = 30s, .run = 300ms};

// Starts the fake helper in the given mode. On failure it records the error and returns null
// without ending the test, so callers must assert the pointer before using it.
std::unique_ptr<HelperVoiceActivityModel> started(const char *mode)
{
    auto model = HelperVoiceActivityModel::start(talvenor::testing::helperProgram(QStringLiteral("fake_voice_activity_helper")),
                                                 QString::fromLatin1(mode), kTimeouts);
    if (auto *error = std::get_if<InferenceError>(&model)) {
        ADD_FAILURE() << error->message.toStdString();
        return nullptr;
    }
    // Alternative 0 is the model itself; the variant is moved from because a unique_ptr cannot be
    // copied.
    return std::get<0>(std::move(model));
}

std::variant<VoiceActivityModel::Outputs, InferenceError> rate(VoiceActivityModel &model)
{
    const std::array<float, 4> input{0.1f, 0.2f, 0.3f, 0.4f};
    // Both state values are exactly representable as floats, so the round trip can be compared for
    // equality with no tolerance.
    const std::array<float, 2> state{1.5f, -2.5f};
    return model.run(input, state, 16000);
}

TEST(HelperVoiceActivityModel, RatingsTravelBothWays)
{
    const auto model = started("rates");
    ASSERT_TRUE(model);
    // Repeating the call on one model shows that each exchange leaves the connection ready for the
    // next.
    for (int window = 0; window < 3; ++window) {
        const auto ran = rate(*model);
        // GoogleTest evaluates the streamed message only when the assertion fails, so std::get
        // does not throw on a successful run.
        ASSERT_TRUE(std::holds_alternative<VoiceActivityModel::Outputs>(ran)) << std::get<InferenceError>(ran).message.toStdString();
        const auto &outputs = std::get<VoiceActivityModel::Outputs>(ran);
        EXPECT_EQ(outputs.output, std::vector<float>{0.5f});
        EXPECT_EQ(outputs.stateN, (std::vector<float>{1.5f, -2.5f}));
    }
}

TEST(HelperVoiceActivityModel, ARefusedWindowIsAnErrorOfThatCallAlone)
{
    const auto model = started("fails");
    ASSERT_TRUE(model);
    const auto refused = rate(*model);
    ASSERT_TRUE(std::holds_alternative<InferenceError>(refused));
    EXPECT_EQ(std::get<InferenceError>(refused).message, QStringLiteral("the window was refused"));
    // The same model answers the next call, which sets a refusal apart from the broken helpers
    // below, whose errors persist.
    EXPECT_TRUE(std::holds_alternative<VoiceActivityModel::Outputs>(rate(*model)));
}

struct BrokenHelper {
    const char *name;
    const char *mode;
};

class BrokenHelperTest : public ::testing::TestWithParam<BrokenHelper> {};

TEST_P(BrokenHelperTest, FailsThisAndEveryLaterCallWithoutWaitingLongerThanTheRun)
{
    const auto model = started(GetParam().mode);
    ASSERT_TRUE(model);
    // The first call meets the fault; the second shows that the model stays failed and reports the
    // same message instead of recovering or blocking.
    for (int call = 0; call < 2; ++call) {
        // A steady clock keeps the measured time independent of changes to the system time.
        const auto before = std::chrono::steady_clock::now();
        const auto ran = rate(*model);
        ASSERT_TRUE(std::holds_alternative<InferenceError>(ran)) << "call " << call;
        EXPECT_EQ(std::get<InferenceError>(ran).message, QStringLiteral("the voice-activity helper stopped answering"));
        // Bounded by the run's time-out, with room for a machine busy with other work.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
    }
}

// However the helper breaks, the caller sees one and the same message, so a new mode needs only a
// row here.
INSTANTIATE_TEST_SUITE_P(Ways, BrokenHelperTest,
                         ::testing::Values(BrokenHelper{"Exited", "exits"}, BrokenHelper{"UnknownStatus", "garbage"},
                                           BrokenHelper{"TooManyFloats", "too-long"}, BrokenHelper{"Stalled", "stalls"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HelperVoiceActivityModel, AHelperThatIsNotThereCannotStart)
{
    const auto model = HelperVoiceActivityModel::start(QStringLiteral("/nonexistent/talvenor-voice-activity"), QStringLiteral("model"));
    ASSERT_TRUE(std::holds_alternative<InferenceError>(model));
    // The error has to carry the program's path, so that a failed start shows which file was
    // tried.
    EXPECT_TRUE(std::get<InferenceError>(model).message.contains(QStringLiteral("/nonexistent/talvenor-voice-activity")));
}

} // namespace
