/*
 * Checks the panel's sizing, editor choice and button rules without opening a window. The tests
 * fill an EditableTextProvider, pass it to the functions of resultPanelLayout and
 * resultPanelActions, and compare the answers with tables of expected values; the outset test
 * feeds a ThemeRecord instead. The height tests share a fixture whose font comes from a theme with
 * a fixed font family, so that line breaks depend on known glyph widths. Many cases set several
 * fields at once to show which one wins.
 */
#include "ResultPanelTestSupport.h"
#include "result_panel/ResultPanelActions.h"
#include "result_panel/ResultPanelLayout.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace resultPanelLayout;

// Gives distinct words with single spaces between them, so the text can wrap after any word and
// the count controls the number of lines: paragraph(3) is "word0 word1 word2".
QString paragraph(int words)
{
    QStringList list;
    for (int i = 0; i < words; ++i)
        list << QStringLiteral("word%1").arg(i);
    return list.join(QLatin1Char(' '));
}

class ResultPanelHeightTest : public ::testing::Test {
protected:
    // Size 14 and regular weight, the defaults of the helper; the bold comparison below relies on
    // both.
    QFont font = measuringFont(resultPanelTesting::themeWithBodyFont());
    EditableTextProvider model;
    // Stands in for the draft while a reply is loading; in the other states it is passed along
    // without affecting the height.
    QString analyzing = QStringLiteral("Drafting");
};

TEST_F(ResultPanelHeightTest, EmptyAndHugeTextsMeetTheBoundsAndTheDeliveryRowComesOnTop)
{
    struct Case {
        QString text;
        std::optional<QString> delivery;
        double body;
        double total;
    };
    // The body is held between 160 and 420, and the delivery row adds 44 outside those bounds: 160
    // + 44 = 204 and 420 + 44 = 464. The second case carries an empty message, which still takes
    // the row because presence counts, not content.
    for (const Case &c : {Case{QString(), std::nullopt, 160, 160}, Case{QString(), QString(), 160, 204},
                          Case{paragraph(2000), std::nullopt, 420, 420},
                          Case{paragraph(2000), QStringLiteral("Not inserted"), 420, 464}}) {
        model.setEditableText(c.text);
        model.setDeliveryMessage(c.delivery);
        const ContentHeight height = measureContentHeight(font, model, analyzing);
        EXPECT_EQ(height.body, c.body) << c.text.size();
        EXPECT_EQ(height.total, c.total) << c.text.size();
    }
}

TEST_F(ResultPanelHeightTest, MidSizedTextGrowsWithItsLinesAndTheActivityRow)
{
    model.setEditableText(paragraph(60));
    const double plain = measureContentHeight(font, model, analyzing).body;
    // The text has to land strictly between the bounds, or clamping could hide the 18 points that
    // the activity row adds below.
    EXPECT_GT(plain, 160);
    EXPECT_LT(plain, 420);
    EXPECT_EQ(plain, std::ceil(plain)); // whole points, so half-point reports settle

    model.setStreaming(true);
    EXPECT_EQ(measureContentHeight(font, model, analyzing).body, plain + 18);

    // A ready reply is measured like plain text and has no activity row even while streaming.
    model.setReplyState(ReplyPanelState::ready());
    EXPECT_EQ(measureContentHeight(font, model, analyzing).body, plain);
}

TEST_F(ResultPanelHeightTest, LoadingReplyMeasuresTheAnalyzingTextNotTheDraftAndFailureItsMessage)
{
    model.setReplyState(ReplyPanelState::loading());
    model.setEditableText(paragraph(2000));
    // The draft and the override would each reach the cap of 420. A height equal to that of 60
    // words plus the activity row's 18 shows that neither of them is measured, only the text
    // passed in.
    model.setLoadingMessageOverride(paragraph(2000));
    EXPECT_EQ(measureContentHeight(font, model, paragraph(60)).body,
              [&] {
                  EditableTextProvider plain;
                  plain.setEditableText(paragraph(60));
                  return measureContentHeight(font, plain, {}).body + 18;
              }());

    // The draft of 2000 words is still in the model, so the minimum height shows that the failure
    // message is measured in its place.
    model.setReplyState(ReplyPanelState::failed(QStringLiteral("short")));
    EXPECT_EQ(measureContentHeight(font, model, analyzing).body, 160);
}

TEST_F(ResultPanelHeightTest, ABoldThemeMeasuresAtLeastAsTallAsRegular)
{
    // Long enough for the wider bold glyphs to need more lines, while the regular text stays under
    // the cap; with both at 160 or both at 420 the strict comparison would fail.
    model.setEditableText(paragraph(70));
    const QFont bold = measuringFont(resultPanelTesting::themeWithBodyFont(14, ThemeFontWeight::bold));
    const QFont semibold = measuringFont(resultPanelTesting::themeWithBodyFont(14, ThemeFontWeight::semibold));
    EXPECT_TRUE(bold.bold());
    EXPECT_FALSE(semibold.bold()); // only bold measures bold
    EXPECT_GT(measureContentHeight(bold, model, analyzing).body, measureContentHeight(font, model, analyzing).body);
}

TEST_F(ResultPanelHeightTest, ReadyWritebackReplyWithRetryReportsTheSecondActionRow)
{
    model.setReplyState(ReplyPanelState::ready());
    model.setResultAction(TextResultAction::writeback);
    // The baseline has one row of buttons. Retry on a ready writeback reply splits the buttons
    // into two rows and adds 38; with copyAndReturn the buttons stay in one row, so the same flag
    // changes nothing.
    const double single = reportedBodyHeight(font, model, analyzing, false);
    EXPECT_EQ(reportedBodyHeight(font, model, analyzing, true), single + 38);
    model.setResultAction(TextResultAction::copyAndReturn);
    EXPECT_EQ(reportedBodyHeight(font, model, analyzing, true), single);
}

TEST(ResultPanelOutsetsTest, FollowTheBorderAndTheOverhangOfTheSurfaceImages)
{
    ThemeRecord record;
    ThemeSurfaceStyle &surface = record.definition.resultPanel;
    const QSizeF body(400, 200);
    // A width has no effect until the border is enabled, and a negative width counts as zero.
    surface.borderWidth = 2;
    EXPECT_EQ(surfaceOutsets(record, body), ThemeInsets{});
    surface.borderEnabled = true;
    EXPECT_EQ(surfaceOutsets(record, body), (ThemeInsets{2, 2, 2, 2}));
    surface.borderWidth = -1;
    EXPECT_EQ(surfaceOutsets(record, body), ThemeInsets{});

    // A background image of 440 by 240, centred and not cut to the surface, reaches 20 beyond
    // every edge; a wider border still wins.
    QImage image(440, 240, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 90));
    QByteArray png;
    // The record keeps its assets as encoded bytes, so the picture is written as a PNG into memory
    // first.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    record.assets[ThemeAssetRole::panelBackground] = png;
    surface.background = {.kind = ThemeLayerKind::image,
                          .color = {ThemeColorRole::primary, 1, {}},
                          .asset = ThemeAssetRole::panelBackground,
                          .scale = 1,
                          .offset = {},
                          .clipsToShape = false,
                          .usesColorUnderImage = true};
    // The overhang is (440 - 400) / 2 = 20 across and (240 - 200) / 2 = 20 down. Border and
    // overhang do not add up, the larger one counts: with a border of 30 the outset is 30, not 50.
    EXPECT_EQ(surfaceOutsets(record, body), (ThemeInsets{20, 20, 20, 20}));
    surface.borderWidth = 30;
    EXPECT_EQ(surfaceOutsets(record, body), (ThemeInsets{30, 30, 30, 30}));
}

TEST(ResultPanelEditorFormTest, ReplyStateWinsOverStreamingAndReadOnlyOverTheEditor)
{
    struct Case {
        std::optional<ReplyPanelState> reply;
        bool streaming;
        bool replacementReady;
        bool readOnlyContent;
        EditorForm form;
    };
    const auto failed = ReplyPanelState::failed(QStringLiteral("no"));
    // Loading and failed replies come first, then streaming without a reply, then either of the
    // two read-only flags, and the editor is what remains. A ready reply ignores streaming, which
    // is why the fourth case gives the editor although its streaming flag is set.
    for (const Case &c : {
             Case{ReplyPanelState::loading(), true, true, true, EditorForm::replyLoading},
             Case{failed, true, false, false, EditorForm::replyFailure},
             Case{std::nullopt, true, true, true, EditorForm::streaming},
             Case{ReplyPanelState::ready(), true, false, false, EditorForm::editor},
             Case{ReplyPanelState::ready(), false, false, true, EditorForm::readOnlyText},
             Case{std::nullopt, false, true, false, EditorForm::readOnlyText},
             Case{std::nullopt, false, false, false, EditorForm::editor},
         }) {
        EditableTextProvider model;
        model.setReplyState(c.reply);
        model.setStreaming(c.streaming);
        model.setReplacementSelectionReady(c.replacementReady);
        EXPECT_EQ(editorForm(model, c.readOnlyContent), c.form) << int(c.form);
    }
}

// Keeps the rows and their order but reduces each entry to its button, so a layout can be compared
// with a plain table.
std::vector<std::vector<ResultPanelButton>> buttonRows(const ResultPanelActionBarLayout &bar)
{
    std::vector<std::vector<ResultPanelButton>> rows;
    for (const auto &row : bar.rows) {
        rows.emplace_back();
        for (const auto &entry : row)
            rows.back().push_back(entry.button);
    }
    return rows;
}

TEST(ResultPanelActionBarTest, ButtonTableFollowsReplyStateActionAndRetry)
{
    using B = ResultPanelButton;
    using Rows = std::vector<std::vector<B>>;
    const auto failed = ReplyPanelState::failed(QStringLiteral("no"));
    struct Case {
        std::optional<ReplyPanelState> reply;
        TextResultAction action;
        bool retry;
        Rows rows;
    };
    // Two rows appear only for a ready writeback reply with retry. Retry is left out, even when
    // offered, for a plain result, for a loading reply and for a ready reply with another action.
    // Loading and failed replies drop copy and apply although the action is writeback, since there
    // is no reply text to use yet.
    for (const Case &c : {
             Case{std::nullopt, TextResultAction::writeback, true, {{B::discard, B::copy, B::apply}}},
             Case{std::nullopt, TextResultAction::copyAndReturn, false, {{B::discard, B::copy, B::apply}}},
             Case{std::nullopt, TextResultAction::copyOnly, true, {{B::discard, B::copy}}},
             Case{ReplyPanelState::loading(), TextResultAction::writeback, true, {{B::discard}}},
             Case{failed, TextResultAction::writeback, true, {{B::discard, B::retry}}},
             Case{failed, TextResultAction::writeback, false, {{B::discard}}},
             Case{ReplyPanelState::ready(), TextResultAction::writeback, true, {{B::discard, B::retry}, {B::copy, B::apply}}},
             Case{ReplyPanelState::ready(), TextResultAction::writeback, false, {{B::discard, B::copy, B::apply}}},
             Case{ReplyPanelState::ready(), TextResultAction::copyAndReturn, true, {{B::discard, B::copy, B::apply}}},
             Case{ReplyPanelState::ready(), TextResultAction::copyOnly, true, {{B::discard, B::copy}}},
         }) {
        EditableTextProvider model;
        model.setReplyState(c.reply);
        model.setResultAction(c.action);
        EXPECT_EQ(buttonRows(resultPanelActions::layout(model, c.retry)), c.rows)
            << (c.reply ? int(c.reply->kind) : -1) << ' ' << int(c.action) << ' ' << c.retry;
    }
}

TEST(ResultPanelActionBarTest, RetryIsEmphasisedWhenFailedAndApplyIsDisabledWhileApplying)
{
    EditableTextProvider model;
    model.setReplyState(ReplyPanelState::failed(QStringLiteral("no")));
    // Retry is the second button of the first row here and in the ready layout below, so the same
    // indices reach it in both states.
    const auto failedRetry = resultPanelActions::layout(model, true).rows.at(0).at(1);
    EXPECT_TRUE(failedRetry.primaryColors);
    EXPECT_EQ(failedRetry.baseWeight, ThemeFontWeight::bold);

    model.setReplyState(ReplyPanelState::ready());
    model.setResultAction(TextResultAction::writeback);
    model.setApplying(true);
    const auto bar = resultPanelActions::layout(model, true);
    const auto readyRetry = bar.rows.at(0).at(1);
    EXPECT_FALSE(readyRetry.primaryColors);
    EXPECT_EQ(readyRetry.baseWeight, ThemeFontWeight::medium);
    // Applying disables the apply button alone. Discard and copy stay enabled in the layout, so
    // turning down their clicks is left to the panel.
    for (const auto &row : bar.rows)
        for (const auto &entry : row)
            EXPECT_EQ(entry.enabled, entry.button != ResultPanelButton::apply) << int(entry.button);
}

TEST(ResultPanelActionBarTest, ReceivingStatusOnlyForAStreamingPlainResult)
{
    EditableTextProvider model;
    model.setStreaming(true);
    EXPECT_TRUE(resultPanelActions::layout(model, false).showsReceivingStatus);
    // The streaming flag is still set; having a reply state is enough to suppress the status.
    model.setReplyState(ReplyPanelState::ready());
    EXPECT_FALSE(resultPanelActions::layout(model, false).showsReceivingStatus);
}

TEST(ResultPanelActionBarTest, ApplyLabelAndAccessibilityLabelRules)
{
    struct Case {
        TextResultAction action;
        bool replacementReady;
        std::optional<QString> app;
        QString label;
        QString accessibility;
    };
    // Without a string table in tests, localizedString answers the key itself.
    const QString app = QStringLiteral("Notes");
    // The replacement label needs writeback and then wins over the app name; copyAndReturn ignores
    // the flag, as the second case shows. Otherwise the accessibility label has a key of its own
    // when an app name is set and repeats the visible label when there is none.
    for (const Case &c : {
             Case{TextResultAction::writeback, true, app, "insertion.replace_selected", "insertion.replace_selected"},
             Case{TextResultAction::copyAndReturn, true, app, "panel.return_paste_text", "panel.return_paste_accessibility"},
             Case{TextResultAction::writeback, false, app, "panel.apply", "panel.return_write_accessibility"},
             Case{TextResultAction::copyAndReturn, false, std::nullopt, "panel.return_paste_text", "panel.return_paste_text"},
             Case{TextResultAction::writeback, false, std::nullopt, "panel.apply", "panel.apply"},
         }) {
        EditableTextProvider model;
        model.setResultAction(c.action);
        model.setReplacementSelectionReady(c.replacementReady);
        model.setTargetAppName(c.app);
        EXPECT_EQ(resultPanelActions::applyLabelKey(model), c.label);
        EXPECT_EQ(resultPanelActions::applyAccessibilityLabel(model), c.accessibility);
    }
}

} // namespace
} // namespace talvenor
