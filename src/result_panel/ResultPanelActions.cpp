/*
 * Works out which buttons the result panel offers and how they are labelled, from the model's
 * state and the retry flag alone. The layout function chooses between two rows and one and fills
 * them from the small button builders. Button entries carry translation keys, while the
 * accessibility label comes back already localised. Both apply labels use the same
 * replacesSelection test, so they switch to the replace wording together.
 */
#include "result_panel/ResultPanelActions.h"

#include "core/LanguageManager.h"
#include "result_panel/ResultPanelLayout.h"

namespace talvenor {

namespace {

// Readiness alone is not enough: with copyOnly or copyAndReturn nothing is written over the
// selection.
bool replacesSelection(const EditableTextProvider &model)
{
    return model.replacementSelectionReady() && model.resultAction() == TextResultAction::writeback;
}

ResultPanelButtonEntry discardButton()
{
    return {.button = ResultPanelButton::discard, .labelKey = QStringLiteral("panel.discard")};
}

ResultPanelButtonEntry copyButton()
{
    return {.button = ResultPanelButton::copy, .labelKey = QStringLiteral("panel.copy")};
}

// Emphasised when it stands in for apply after a failed reply, plain when it shares the bar with
// apply.
ResultPanelButtonEntry retryButton(bool emphasised)
{
    return {.button = ResultPanelButton::retry,
            .labelKey = QStringLiteral("reply.retry"),
            .primaryColors = emphasised,
            .baseWeight = emphasised ? ThemeFontWeight::bold : ThemeFontWeight::medium};
}

ResultPanelButtonEntry applyButton(const EditableTextProvider &model)
{
    return {.button = ResultPanelButton::apply,
            .labelKey = resultPanelActions::applyLabelKey(model),
            .primaryColors = true,
            .baseWeight = ThemeFontWeight::bold,
            .enabled = !model.isApplying()};
}

} // namespace

ResultPanelActionBarLayout resultPanelActions::layout(const EditableTextProvider &model, bool offersRetry)
{
    const auto &reply = model.replyState();
    // No reply state means a plain dictation result, whose text is offered at once; a drafted
    // reply has to be ready first.
    const bool offersText = !reply || reply->kind == ReplyPanelState::Kind::ready;
    const bool offersApply = offersText && model.resultAction() != TextResultAction::copyOnly;

    ResultPanelActionBarLayout bar;
    bar.showsReceivingStatus = !reply && model.isStreaming();
    // These four buttons are fixed: offersText and offersApply are not consulted, so
    // usesTwoRowActions alone decides whether they appear.
    if (resultPanelLayout::usesTwoRowActions(model, offersRetry)) {
        bar.rows = {{discardButton(), retryButton(false)}, {copyButton(), applyButton(model)}};
        return bar;
    }
    // A failed reply with retry gives discard and retry; a ready one with writeback gives discard,
    // copy and apply, unless the two-row form was taken above.
    std::vector<ResultPanelButtonEntry> row{discardButton()};
    if (offersRetry && reply && reply->kind == ReplyPanelState::Kind::failed)
        row.push_back(retryButton(true));
    if (offersText)
        row.push_back(copyButton());
    if (offersApply)
        row.push_back(applyButton(model));
    bar.rows = {row};
    return bar;
}

QString resultPanelActions::applyLabelKey(const EditableTextProvider &model)
{
    if (replacesSelection(model))
        return QStringLiteral("insertion.replace_selected");
    if (model.resultAction() == TextResultAction::copyAndReturn)
        return QStringLiteral("panel.return_paste_text");
    return QStringLiteral("panel.apply");
}

QString resultPanelActions::applyAccessibilityLabel(const EditableTextProvider &model)
{
    const bool returnsPasting = model.resultAction() == TextResultAction::copyAndReturn;
    if (replacesSelection(model))
        return localizedString("insertion.replace_selected");
    // Comes after the replacement test, so a pending replacement is announced as such even when
    // the target's name is known.
    if (const auto &name = model.targetAppName())
        return localizedString(returnsPasting ? "panel.return_paste_accessibility" : "panel.return_write_accessibility")
            .arg(*name);
    return localizedString(returnsPasting ? "panel.return_paste_text" : "panel.apply");
}

} // namespace talvenor
