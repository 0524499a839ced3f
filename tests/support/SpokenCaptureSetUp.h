#pragma once

#include "core/DebugLogger.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include <QString>

#include <gtest/gtest.h>

namespace talvenor::testing {

// The common start of a case that plays speech into the headless desktop's microphone: skips
// outside scripts/with-desktop or without espeak-ng and sox, opens the debug log and builds the
// real capture chain with `buildCapture` (empty on success, else why not). A fixture with more
// to set up returns first when this skipped or failed the case.
template <typename BuildCapture>
void setUpSpokenCapture(BuildCapture &&buildCapture)
{
    if (!insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    if (!hasSpeechTools())
        GTEST_SKIP() << "espeak-ng and sox are needed to make the speech";
    DebugLogger::shared();
    const QString failure = buildCapture();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

} // namespace talvenor::testing
