/*
 * Checks which voice commands a session offers, and whether a command's text may replace the
 * dictation, for given combinations of stored switches and session abilities. Each case writes its
 * four switches into scratch settings, then compares the enabled commands with the expected list
 * and asks about three postprocess actions.
 */
#include "dictation/processing/VoiceCommandSwitches.h"
#include "session/SessionFakes.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Action = VoiceCommandAction;

struct SwitchCase {
    const char *name;
    bool labs, translate, explain, reply;    // the stored switches
    bool language, vision, replyAllowed;      // what the session offers
    // Compared as a whole vector, so the order counts too: translate, then explain, then reply.
    std::vector<Action> enabled;
};

class VoiceCommandSwitchesTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(VoiceCommandSwitchesTest, EnabledCommandsFollowSwitchesAndModels)
{
    const SwitchCase &c = GetParam();
    talvenor::testing::ScratchDictationSettings scratch;
    scratch.settings.setLabsEnabled(c.labs);
    scratch.settings.setAutoTranslateEnabled(c.translate);
    scratch.settings.setLabsAutoExplainEnabled(c.explain);
    scratch.settings.setLabsReplyAssistantEnabled(c.reply);
    EXPECT_EQ(voiceCommandSwitches::enabledVoiceCommands(scratch.settings, c.language, c.vision, c.replyAllowed),
              c.enabled);
    // A command's text may replace the dictation exactly when its own switch allows it.
    EXPECT_TRUE(voiceCommandSwitches::isPostprocessActionEnabled(scratch.settings, PostprocessAction::none));
    // This answer depends on the stored switches alone, as no model is passed in. In
    // NoModelNoCommand the list of commands is empty, yet translate is still expected to be
    // allowed here.
    EXPECT_EQ(voiceCommandSwitches::isPostprocessActionEnabled(scratch.settings, PostprocessAction::translate),
              c.translate);
    // Explain needs the labs switch as well as its own: TranslateNeedsNoLabs stores explain as on
    // but labs as off, so false is expected.
    EXPECT_EQ(voiceCommandSwitches::isPostprocessActionEnabled(scratch.settings, PostprocessAction::explain),
              c.labs && c.explain);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, VoiceCommandSwitchesTest,
    ::testing::Values(
        SwitchCase{"AllOn", true, true, true, true, true, true, true, {Action::translate, Action::explain, Action::reply}},
        SwitchCase{"VisionOnlyAllowsOnlyReply", true, true, true, true, false, true, true, {Action::reply}},
        SwitchCase{"ResultPanelSessionNeverReplies", true, true, true, true, true, true, false,
                   {Action::translate, Action::explain}},
        SwitchCase{"TranslateNeedsNoLabs", false, true, true, true, true, true, true, {Action::translate}},
        SwitchCase{"NoModelNoCommand", true, true, true, true, false, false, true, {}}),
    [](const ::testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

} // namespace
