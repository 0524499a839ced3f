/*
 * Turns a panel look into one line of text: the kind, the quoted text, the action, then the
 * optional parts in a fixed order, each present only when set. A hidden look returns early, so its
 * remaining fields never reach the line.
 */
#include "session/ResultPanelLook.h"

namespace talvenor {

namespace {

QString actionName(TextResultAction action)
{
    switch (action) {
    case TextResultAction::writeback:
        return QStringLiteral("writeback");
    case TextResultAction::copyAndReturn:
        return QStringLiteral("copyAndReturn");
    case TextResultAction::copyOnly:
        return QStringLiteral("copyOnly");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace

QString describe(const ResultPanelLook &look)
{
    QString line;
    switch (look.kind) {
    case ResultPanelLook::Kind::hidden:
        return look.hidesAtOnce ? QStringLiteral("hidden at once") : QStringLiteral("hidden");
    case ResultPanelLook::Kind::result:
        line = QStringLiteral("result");
        break;
    case ResultPanelLook::Kind::replyLoading:
        line = QStringLiteral("replyLoading");
        break;
    case ResultPanelLook::Kind::replyDraft:
        line = QStringLiteral("replyDraft");
        break;
    case ResultPanelLook::Kind::replyFailure:
        // The failure reason is quoted before the text, so this kind's line carries two quoted
        // strings.
        line = QStringLiteral("replyFailure \"%1\"").arg(look.failureMessage);
        break;
    case ResultPanelLook::Kind::recoveryPreview:
        line = QStringLiteral("recoveryPreview");
        break;
    }
    line += QStringLiteral(" \"%1\"").arg(look.text);
    // The recovery preview is the one shown kind without an action. A result with the text Hi and
    // the default action reads: result "Hi" copyOnly.
    if (look.kind != ResultPanelLook::Kind::recoveryPreview)
        line += QStringLiteral(" ") + actionName(look.action);
    if (look.targetAppName)
        line += QStringLiteral(" for=") + *look.targetAppName;
    if (look.deliveryMessage)
        line += QStringLiteral(" message=") + *look.deliveryMessage;
    if (look.isSelectionReady)
        line += QStringLiteral(" selectionReady");
    if (look.isApplying)
        line += QStringLiteral(" applying");
    if (look.isActivating)
        line += QStringLiteral(" activating");
    return line;
}

} // namespace talvenor
