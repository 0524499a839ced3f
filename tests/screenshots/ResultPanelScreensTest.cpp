// The result panel in each of its looks (plain result, editing with a delivery message, reply
// loading, reply failure, streaming, a ready reply with two rows of buttons, applying), in the
// Default Theme, the Default Theme with borders and the built-in dark look: saved as
// <build>/screenshots/result-panel-<state>-<theme>.png.
#include "LocalizationFixture.h"
#include "support/TestEnvironment.h"

#include "result_panel/ResultPanelLayout.h"
#include "result_panel/TextEditorContent.h"
#include "theme/ThemeJsonCoding.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

ThemeRecord defaultTheme()
{
    ThemeRecord record;
    record.definition = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    return record;
}

ThemeRecord borderedTheme()
{
    ThemeRecord record = defaultTheme();
    record.definition.resultPanel.borderEnabled = true;
    record.definition.resultPanel.borderWidth = 2;
    record.definition.resultPanel.border = {ThemeColorRole::accent, 1, {}};
    record.definition.actions.borderEnabled = true;
    record.definition.actions.borderWidth = 1;
    return record;
}

struct PanelState {
    const char *name;
    std::function<void(EditableTextProvider &)> set;
    bool offersRetry = false;
};

const QString kSample = QStringLiteral(
    "Thanks for the notes from Tuesday. I went through the draft again and moved the budget table to the end, "
    "so the summary reads first. Could you check the dates in the second section before Friday?");

std::vector<PanelState> panelStates()
{
    return {
        {"plain", [](EditableTextProvider &m) { m.setEditableText(kSample); }},
        {"editing",
         [](EditableTextProvider &m) {
             m.setEditableText(kSample);
             m.setResultAction(TextResultAction::copyAndReturn);
             m.setDeliveryMessage(QStringLiteral("The text could not be inserted into the field. Copy it, or paste it back."));
         }},
        {"reply-loading", [](EditableTextProvider &m) { m.setReplyState(ReplyPanelState::loading()); }, true},
        {"reply-failure",
         [](EditableTextProvider &m) {
             m.setReplyState(ReplyPanelState::failed(QStringLiteral("The model did not return a usable reply.")));
         },
         true},
        {"streaming",
         [](EditableTextProvider &m) {
             m.setEditableText(kSample.left(120));
             m.setStreaming(true);
             m.setResultAction(TextResultAction::writeback);
         }},
        {"reply-ready",
         [](EditableTextProvider &m) {
             m.setReplyState(ReplyPanelState::ready());
             m.setEditableText(QStringLiteral("Sure, Friday works for me. I'll check the dates tonight."));
             m.setResultAction(TextResultAction::writeback);
         },
         true},
        {"applying",
         [](EditableTextProvider &m) {
             m.setEditableText(kSample);
             m.setResultAction(TextResultAction::writeback);
             m.setApplying(true);
         }},
    };
}

TEST(ResultPanelScreens, EachStateInEachTheme)
{
    const testing::ScopedLanguage english(AppLanguage::en);
    QDir().mkpath(testing::buildDir() + QStringLiteral("/screenshots"));
    const std::vector<std::pair<const char *, ThemeRecord>> themes{
        {"default", defaultTheme()}, {"bordered", borderedTheme()}, {"dark", resultPanelLayout::plainTheme()}};
    for (const auto &[themeName, record] : themes) {
        for (const PanelState &state : panelStates()) {
            EditableTextProvider model;
            state.set(model);
            const ThemeRecord &theme = record;
            TextEditorContent content(model, [&theme]() -> const ThemeRecord & { return theme; },
                                      {.onClose = [] {}, .onCopy = [] {}, .onApply = [] {},
                                       .onRetry = state.offersRetry ? std::function<void()>([] {}) : nullptr});
            content.show();
            const QImage image = content.grab().toImage();
            const QString path = testing::buildDir()
                                 + QStringLiteral("/screenshots/result-panel-%1-%2.png").arg(state.name, themeName);
            ASSERT_TRUE(image.save(path)) << path.toStdString();

            // The surface is drawn under the body: a pixel just inside its left edge, halfway
            // down, has the theme's background colour.
            const QRect body = content.bodyRect();
            const QColor expected = resultPanelLayout::themeColor(theme.definition.resultPanel.background.color,
                                                                  theme.definition.palette);
            const QColor seen = image.pixelColor(body.left() + 6, body.center().y());
            EXPECT_NEAR(seen.red(), expected.red(), 3) << path.toStdString();
            EXPECT_NEAR(seen.green(), expected.green(), 3) << path.toStdString();
            EXPECT_EQ(image.height(), content.height());
        }
    }
}

} // namespace
} // namespace talvenor
