#include "dictation/presentation/ResultPanelMessage.h"

#include "insertion/TextInsertionTarget.h"
#include "session/DeliveryMessageKeys.h"

namespace talvenor::resultPanelMessage {

using namespace deliverymessagekeys;

namespace {

QString noFieldKey(const std::optional<TextInsertionTarget::CaptureOutcome> &capture)
{
    using Outcome = TextInsertionTarget::CaptureOutcome;
    if (!capture)
        return kNoTargetKey;
    switch (*capture) {
    case Outcome::noAccessibilityTree:
        return kNoAccessibleFieldKey;
    case Outcome::windowNotShown:
        return kWindowNotShownKey;
    case Outcome::focusMoved:
        return kFocusMovedKey;
    case Outcome::pending:
    case Outcome::resolved:
    case Outcome::noTextField:
        break;
    }
    return kNoFieldKey;
}

} // namespace

std::optional<QString> keyFor(const RecordingTextResult &result, bool isSelectionReady, bool isApplicationClosed)
{
    if (result.fieldDiffers)
        return isSelectionReady ? kFieldDiffersSelectedKey : kFieldDiffersKey;
    if (isSelectionReady)
        return kSelectionReadyKey;
    if (isApplicationClosed)
        return kApplicationClosedKey;
    if (result.uncertain)
        return kUncertainKey;
    if (result.hadNoFieldToWrite)
        return noFieldKey(result.captureOutcome);
    // Without a target nothing tried to write the text: the panel claims no failed write.
    if (!result.replacesInsertion && result.target)
        return kUnavailableKey;
    return std::nullopt;
}

} // namespace talvenor::resultPanelMessage
