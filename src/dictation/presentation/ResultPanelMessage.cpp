#include "dictation/presentation/ResultPanelMessage.h"

#include "insertion/TextInsertionTarget.h"

namespace talvenor::resultPanelMessage {

namespace {

const QString kFieldDiffersKey = QStringLiteral("insertion.field_differs");
const QString kFieldDiffersSelectedKey = QStringLiteral("insertion.field_differs_selected");
const QString kSelectionReadyKey = QStringLiteral("insertion.selection_ready");
const QString kApplicationClosedKey = QStringLiteral("insertion.application_closed");
const QString kUncertainKey = QStringLiteral("insertion.uncertain");
const QString kUnavailableKey = QStringLiteral("insertion.unavailable");
const QString kNoTargetKey = QStringLiteral("insertion.no_target");
const QString kNoAccessibleFieldKey = QStringLiteral("insertion.no_accessible_field");
const QString kWindowNotShownKey = QStringLiteral("insertion.window_not_shown");
const QString kFocusMovedKey = QStringLiteral("insertion.focus_moved");
const QString kNoFieldKey = QStringLiteral("insertion.no_field");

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
