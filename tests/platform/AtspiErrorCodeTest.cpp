// How the messages of failed accessibility calls become the program's error codes.

#include "platform/AccessibleElement.h"
#include "platform/linux/AtspiErrorCode.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// A case pairs a failure's message with the code it must become. The message may be null as well
// as empty, and both of those expect kFailure.
struct MessageCase {
    const char *message;
    int code;
};

class AtspiErrorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AtspiErrorMessages, Classify)
{
    EXPECT_EQ(atspiErrorCode(GetParam().message), GetParam().code) << GetParam().message;
}

// The bus error's name can't be the only thing matched: "was not provided by any .service files"
// expects kInvalidElement with and without ServiceUnknown in front, and a missing reply is known
// by its sentence in one case and by NoReply in another. A method the object lacks counts as an
// invalid element, not as a general failure.
INSTANTIATE_TEST_SUITE_P(
    BusMessages, AtspiErrorMessages,
    ::testing::Values(
        MessageCase{"Did not receive a reply. Possible causes include: the remote application did not send a reply",
                    accessibleError::kCannotComplete},
        MessageCase{"org.freedesktop.DBus.Error.NoReply: Message recipient disconnected", accessibleError::kCannotComplete},
        MessageCase{"org.freedesktop.DBus.Error.UnknownObject: path /org/a11y/atspi/accessible/12",
                    accessibleError::kInvalidElement},
        MessageCase{"org.freedesktop.DBus.Error.ServiceUnknown: The name :1.42 was not provided by any .service files",
                    accessibleError::kInvalidElement},
        MessageCase{"The name :1.42 was not provided by any .service files", accessibleError::kInvalidElement},
        MessageCase{"org.freedesktop.DBus.Error.UnknownMethod: no such method GetText", accessibleError::kInvalidElement},
        MessageCase{"Invalid arguments", accessibleError::kFailure}, MessageCase{"", accessibleError::kFailure},
        MessageCase{nullptr, accessibleError::kFailure}));

} // namespace
