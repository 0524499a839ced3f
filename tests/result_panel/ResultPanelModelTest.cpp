/*
 * Checks EditableTextProvider, the state a result panel draws from, and the equality of
 * ReplyPanelState values. Each model test builds its own provider, drives it through the setters
 * or resetForShow and reads the getters back. Two of them also listen to its signals, because they
 * pin the order and the number of notifications: changed reports the fields, and
 * editableTextChanged carries the new text.
 */
#include "result_panel/EditableTextProvider.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

TEST(EditableTextProviderTest, StartsAsAnEmptyCopyOnlyPlainResult)
{
    const EditableTextProvider model;
    EXPECT_TRUE(model.editableText().isEmpty());
    EXPECT_FALSE(model.isStreaming());
    EXPECT_FALSE(model.deliveryMessage());
    EXPECT_FALSE(model.targetAppName());
    EXPECT_FALSE(model.targetAppIcon());
    EXPECT_EQ(model.resultAction(), TextResultAction::copyOnly);
    EXPECT_FALSE(model.isApplying());
    EXPECT_FALSE(model.replyState());
    EXPECT_FALSE(model.loadingMessageOverride());
    EXPECT_FALSE(model.replacementSelectionReady());
}

TEST(EditableTextProviderTest, ResetForShowClearsTheResultButKeepsTheCoordinatorsFields)
{
    EditableTextProvider model;
    model.setEditableText(QStringLiteral("old"));
    model.setReplacementSelectionReady(true);
    model.setStreaming(true);
    model.setDeliveryMessage(QStringLiteral("Could not insert"));
    model.setResultAction(TextResultAction::writeback);
    model.setTargetAppName(QStringLiteral("Editor"));
    // A null icon still fills the optional, so the check after the reset can tell an emptied field
    // from an untouched one.
    model.setTargetAppIcon(QIcon());
    model.setApplying(true);
    model.setLoadingMessageOverride(QStringLiteral("Reading the chat"));

    // The text is set after the read-only flag drops, so an editor never sees the new text as
    // read-only first.
    QStringList order;
    // Records just the first notification that arrives with the flag down. Were the text set
    // before the flag drops, the entry would read "unlocked:new text".
    QObject::connect(&model, &EditableTextProvider::changed, [&] {
        if (!model.replacementSelectionReady() && order.isEmpty())
            order << QStringLiteral("unlocked:") + model.editableText();
    });
    model.resetForShow(QStringLiteral("new text"), ReplyPanelState::loading());

    EXPECT_EQ(order, QStringList{QStringLiteral("unlocked:old")});
    EXPECT_EQ(model.editableText(), QStringLiteral("new text"));
    EXPECT_FALSE(model.isStreaming());
    EXPECT_EQ(model.replyState(), ReplyPanelState::loading());
    EXPECT_FALSE(model.deliveryMessage());
    EXPECT_EQ(model.resultAction(), TextResultAction::copyOnly);
    EXPECT_FALSE(model.targetAppName());
    EXPECT_FALSE(model.targetAppIcon());
    // Applying and the loading message survive the reset, so whoever set them also has to clear
    // them.
    EXPECT_TRUE(model.isApplying());
    EXPECT_EQ(model.loadingMessageOverride(), QStringLiteral("Reading the chat"));
}

TEST(EditableTextProviderTest, NotifiesOnlyRealChangesAndTheTextOnItsOwnSignal)
{
    EditableTextProvider model;
    QSignalSpy changed(&model, &EditableTextProvider::changed);
    QSignalSpy textChanged(&model, &EditableTextProvider::editableTextChanged);

    model.setEditableText(QStringLiteral("a"));
    model.setEditableText(QStringLiteral("a"));
    model.setStreaming(false);
    model.setReplyState(std::nullopt);
    model.setDeliveryMessage(QString()); // an empty message is still a message

    // Five setter calls give two notifications: the first "a", and the delivery message going from
    // absent to present. The repeated "a", the false and the nullopt equal what the model already
    // holds.
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(textChanged.count(), 1);
    EXPECT_EQ(textChanged.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_TRUE(model.deliveryMessage());
}

TEST(ReplyPanelStateTest, ComparesByCaseAndFailureMessage)
{
    using State = std::optional<ReplyPanelState>;
    EXPECT_EQ(ReplyPanelState::loading(), ReplyPanelState::loading());
    EXPECT_EQ(ReplyPanelState::failed(QStringLiteral("x")), ReplyPanelState::failed(QStringLiteral("x")));
    EXPECT_NE(ReplyPanelState::failed(QStringLiteral("x")), ReplyPanelState::failed(QStringLiteral("y")));
    EXPECT_NE(ReplyPanelState::ready(), ReplyPanelState::loading());
    // An absent state also differs from a failure with an empty message, so having no reply is a
    // case of its own.
    for (const State &state : {State(ReplyPanelState::loading()), State(ReplyPanelState::ready()),
                               State(ReplyPanelState::failed({}))})
        EXPECT_NE(State(), state);
}

} // namespace
} // namespace talvenor
