// The result panel in each of its looks (plain result, editing with a delivery message, reply
// loading, reply failure, streaming, a ready reply with two rows of buttons, applying), in the
// Default Theme, the Default Theme with borders and the built-in dark look: saved as
// <build>/screenshots/result-panel-<state>-<theme>.png.
#include "LocalizationFixture.h"
#include "support/ManualClock.h"
#include "support/PixelCounts.h"
#include "support/TestEnvironment.h"

#include "result_panel/ResultPanelLayout.h"
#include "result_panel/TextEditorContent.h"
#include "result_panel/ThemeResultPanelButton.h"
#include "theme/ThemeJsonCoding.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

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
    // On a whole second: the spinners show their first spoke bright, as in every run.
    testing::ManualClock clock;
    for (const auto &[themeName, record] : themes) {
        for (const PanelState &state : panelStates()) {
            EditableTextProvider model;
            state.set(model);
            const ThemeRecord &theme = record;
            TextEditorContent content(model, [&theme]() -> const ThemeRecord & { return theme; }, clock,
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
            if (QLatin1String(state.name) == QLatin1String("reply-failure")) {
                // The program's warning triangle, drawn in the theme's warning colour.
                const auto *symbol = content.findChild<QLabel *>(QStringLiteral("reply-failure-symbol"));
                ASSERT_NE(symbol, nullptr);
                const QColor warning =
                    resultPanelLayout::themeColor(theme.definition.feedback.warningIndicator, theme.definition.palette);
                EXPECT_GT(testing::pixelsNear(symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), warning, 12),
                          20)
                    << themeName;
            }
        }
    }
}

// A theme as a user applies it from the gallery: a background image that reaches beyond the
// panel, and buttons with a 2-point accent ring.
ThemeRecord imageTheme()
{
    ThemeRecord record = defaultTheme();
    ThemeDefinition &theme = record.definition;
    theme.palette.accent = {0.95, 0.72, 0.20};
    QImage image(440, 260, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 440, 260);
    gradient.setColorAt(0, QColor(30, 70, 120));
    gradient.setColorAt(1, QColor(110, 40, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    record.assets[ThemeAssetRole::panelBackground] = png;
    theme.resultPanel.background = {.kind = ThemeLayerKind::image,
                                    .color = {ThemeColorRole::primary, 1, {}},
                                    .asset = ThemeAssetRole::panelBackground,
                                    .scale = 1,
                                    .offset = {},
                                    .clipsToShape = false,
                                    .usesColorUnderImage = true};
    theme.actions.borderEnabled = true;
    theme.actions.borderWidth = 2;
    theme.actions.primary.border = {ThemeColorRole::accent, 1, {}};
    theme.actions.secondary.border = {ThemeColorRole::accent, 1, {}};
    return record;
}

TEST(ResultPanelScreens, AThemeWithABackgroundImageAndRingedButtons)
{
    const testing::ScopedLanguage english(AppLanguage::en);
    QDir().mkpath(testing::buildDir() + QStringLiteral("/screenshots"));
    const ThemeRecord theme = imageTheme();
    EditableTextProvider model;
    model.setEditableText(kSample);
    model.setResultAction(TextResultAction::writeback);
    testing::ManualClock clock;
    TextEditorContent content(model, [&theme]() -> const ThemeRecord & { return theme; }, clock,
                              {.onClose = [] {}, .onCopy = [] {}, .onApply = [] {}, .onRetry = nullptr});
    content.show();
    const QImage image = content.grab().toImage();
    const QString path = testing::buildDir() + QStringLiteral("/screenshots/result-panel-plain-image-theme.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();

    // The image, centred on the body, reaches 20 beyond it at the sides and half of what it is
    // taller above and below; the content leaves that room around the body.
    const QRect body = content.bodyRect();
    const ThemeInsets outsets = content.outsets();
    EXPECT_EQ(outsets.leading, 20);
    EXPECT_EQ(outsets.trailing, 20);
    EXPECT_DOUBLE_EQ(outsets.top, (260 - body.height()) / 2.0);
    EXPECT_EQ(outsets.bottom, outsets.top);
    EXPECT_EQ(body.left(), 20);
    // Outside the body, inside the overhang, the image shows: not transparent, bluish at the top left.
    const QColor overhang = image.pixelColor(body.left() - 10, body.top() - 10);
    EXPECT_GT(overhang.alpha(), 200) << path.toStdString();
    EXPECT_GT(overhang.blue(), overhang.green());
    // A button's ring: accent gold on the button's outer edge, not the background colour.
    const QList<ThemeResultPanelButton *> buttons = content.findChildren<ThemeResultPanelButton *>();
    ASSERT_FALSE(buttons.isEmpty());
    const ThemeResultPanelButton *button = buttons.constFirst();
    const QPoint ringPoint = button->mapTo(&content, QPoint(button->width() / 2, 1));
    const QColor ring = image.pixelColor(ringPoint);
    EXPECT_GT(ring.red(), 200) << path.toStdString() << " ring at " << ringPoint.x() << "," << ringPoint.y();
    EXPECT_GT(ring.green(), 140);
    EXPECT_LT(ring.blue(), 120);
}

} // namespace
} // namespace talvenor
