/*
 * Drives a real TextEditorPanel through the looks a presenter would apply and checks its geometry,
 * focus, text, fades and signals. The fixture passes in a recording clipboard, a switchable
 * compositing manager, a manual clock and a made-up screen, then collects the panel's signals in
 * calls and edits. Tests either apply a look, which travels from the panel to its text provider
 * and content, or change the provider directly to see the panel follow. A second fixture adds a
 * theme library, so that theme switches and installed themes reach the same panel. Spinner timers
 * run on the manual clock, while the fades are waited out in real time.
 */
#include "ResultPanelTestSupport.h"
#include "platform/Clipboard.h"
#include "platform/CompositingManager.h"
#include "result_panel/ResultPanelLayout.h"
#include "support/ManualClock.h"
#include "support/TemporaryThemeLibrary.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "result_panel/TextEditorContent.h"
#include "result_panel/TextEditorPanel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace talvenor {
namespace {

// Records what the panel writes; the desktop's clipboard is not the panel's to test.
class RecordingClipboard final : public Clipboard {
public:
    // Grows by one with each text written, so it works as a change counter without separate
    // bookkeeping.
    quint64 changeCount() const override { return quint64(writes.size()); }
    std::vector<ClipboardItem> items() const override { return {}; }
    bool writeText(const QString &text) override
    {
        writes << text;
        return true;
    }
    void writeItems(const std::vector<ClipboardItem> &) override {}
    QStringList writes;
};

// A compositing manager the test starts and stops, as the user's desktop may.
class SwitchedCompositing final : public CompositingManager {
public:
    bool isRunning() const override { return m_isRunning; }
    void setRunning(bool running)
    {
        // The flag is stored before the signal goes out, so a slot that asks isRunning() already
        // gets the new answer. The signal is sent even when the value stays the same.
        m_isRunning = running;
        Q_EMIT runningChanged(running);
    }

private:
    bool m_isRunning = true;
};

// The room the body's shadow takes around it: its blur on every side, and its drop of 8 above
// and below.
const QMargins kShadowRoom(20, 28, 20, 28);

// Describes a desktop with a single screen at the origin, using the same full rectangle for both
// of its areas, so nothing but the panel's own margins affects where it is placed.
ScreenLayout screenOf(QSizeF size)
{
    const QRectF frame(QPointF(0, 0), size);
    ScreenLayout layout;
    layout.space = ScreenSpace(size.height());
    layout.screens = {{frame, frame}};
    layout.mainScreen = layout.screens.first();
    return layout;
}

class ResultPanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screen callback reads the fixture's size each time it is called, so a test may
        // change screen after this point and still have it count. Without a theme store the panel
        // keeps one look throughout the test.
        panel = std::make_unique<TextEditorPanel>(TextEditorPanel::Dependencies{
            .clipboard = clipboard,
            .compositing = compositing,
            .clock = clock,
            .themes = nullptr, .screens = [this] { return screenOf(screen); }, .log = {}});
        listen();
    }

    // Where the body stands on the screen, outsets and shadow aside.
    QRect bodyOnScreen() const
    {
        // The body rectangle is in the content's coordinates, so it is mapped into the panel and
        // then moved by the panel's position. Comparing this rather than the window's geometry
        // lets a test tell a moved body from a changed margin.
        const QRect body = panel->content()->bodyRect();
        return QRect(panel->geometry().topLeft() + panel->content()->mapTo(panel.get(), body.topLeft()), body.size());
    }

    // What the panel reports of the user's taps, in order.
    void listen()
    {
        // The connections belong to the current panel object, so a fixture that replaces the panel
        // has to call this again.
        QObject::connect(panel.get(), &TextEditorPanel::closeTapped, [this] { calls << QStringLiteral("close"); });
        // The entry includes what the clipboard holds at the moment of the signal, which makes the
        // order visible: were the signal sent before the write, the clipboard part would be empty.
        QObject::connect(panel.get(), &TextEditorPanel::copyTapped, [this](const QString &text) {
            calls << QStringLiteral("copy:") + text + QStringLiteral(" clipboard:") + clipboard.writes.join(',');
        });
        QObject::connect(panel.get(), &TextEditorPanel::applyTapped,
                         [this](const QString &text) { calls << QStringLiteral("apply:") + text; });
        QObject::connect(panel.get(), &TextEditorPanel::textEdited,
                         [this](const QString &text) { edits << text; });
    }

    // A new presentation of `look`.
    void show(ResultPanelLook look)
    {
        // A fresh number makes the panel treat the look as a new presentation. Tests that mean to
        // update the current one take appliedLook(), change a field and call apply() themselves,
        // which keeps the number.
        look.presentation = ++presentations;
        panel->apply(look);
    }
    void showResult(const QString &text, bool activating)
    {
        show({.kind = ResultPanelLook::Kind::result, .isActivating = activating, .text = text});
    }

    QAbstractButton *button(const char *labelKey) const
    {
        // Buttons carry their label key as object name, so they are found independently of their
        // position. The result is null when the current layout lacks the button; callers use it
        // unchecked and must ask only for buttons the look shows.
        for (QWidget *widget : panel->content()->actionButtons())
            if (widget->objectName() == QLatin1String(labelKey))
                return qobject_cast<QAbstractButton *>(widget);
        return nullptr;
    }

    // Waits 150 ms longer than the fade itself, leaving its final step time to run before a test
    // looks at the window.
    void waitForFadeOut() { QTest::qWait(TextEditorPanel::kFadeOutMs + 150); }

    QSizeF screen{1440, 900};
    RecordingClipboard clipboard;
    SwitchedCompositing compositing;
    testing::ManualClock clock;
    // Declared after the clipboard, the compositing manager and the clock it works with, so it is
    // destroyed before them.
    std::unique_ptr<TextEditorPanel> panel;
    QStringList calls;
    QStringList edits;
    int presentations = 0;
};

TEST_F(ResultPanelWindowTest, ShowsAnEmptyResultAtTheMinimumHeightAboveTheCapsule)
{
    showResult(QString(), false);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(panel->contentHeight(), 160);
    EXPECT_TRUE(panel->preservesSourceFocus());
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The body is centred, (1440 - 400) / 2 = 520, and its lower edge stays 92 above the bottom of
    // the screen: 900 - 92 - 160 = 648. With the shadow's room the window is 440 by 216.
    EXPECT_EQ(bodyOnScreen(), QRect(520, 900 - 92 - 160, 400, 160));
    EXPECT_EQ(panel->geometry(), bodyOnScreen().marginsAdded(kShadowRoom));

    panel->textProvider().setDeliveryMessage(QStringLiteral("Could not insert"));
    panel->present(false);
    // The delivery row adds 44 to the minimum of 160. The body grows upwards: its top moves from
    // 648 to 604 while the lower edge stays at 808.
    EXPECT_EQ(panel->contentHeight(), 204);
    EXPECT_EQ(bodyOnScreen(), QRect(520, 900 - 92 - 204, 400, 204));
    EXPECT_EQ(panel->geometry(), bodyOnScreen().marginsAdded(kShadowRoom));
}

// The shadow as drawn: black, darkest just under the body (it drops 8 points) and fading out to
// nothing at the window's edge, lighter beside and above the body.
TEST_F(ResultPanelWindowTest, WithACompositingManagerTheBodyCastsItsShadowAroundItself)
{
    showResult(QStringLiteral("text"), false);
    const QImage drawn = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The body's 400 by 160 plus 20 on the left and right and 28 above and below.
    ASSERT_EQ(drawn.size(), QSize(440, 216));
    const QRect body(QPoint(20, 28), QSize(400, 160));
    const auto alphaAt = [&](int x, int y) { return drawn.pixelColor(x, y).alphaF(); };
    const int middle = body.center().x();

    // QRect::bottom() is the last row inside the rectangle, here 28 + 160 - 1 = 187, so row 188 is
    // the first one that shows only shadow.
    EXPECT_NEAR(alphaAt(middle, body.bottom() + 1), 0.45, 0.08) << "half opacity just under the edge";
    for (int y = body.bottom() + 2; y < drawn.height(); ++y)
        EXPECT_LE(alphaAt(middle, y), alphaAt(middle, y - 1)) << "fading outwards, row " << y;
    EXPECT_LT(alphaAt(middle, drawn.height() - 1), 0.02);
    EXPECT_LT(alphaAt(middle, body.top() - 1), alphaAt(middle, body.bottom() + 1)) << "dropped, not centred";
    EXPECT_GT(alphaAt(body.left() - 1, body.center().y()), 0.15);
    EXPECT_LT(alphaAt(0, body.center().y()), 0.02);
    const QColor under = drawn.pixelColor(middle, body.bottom() + 4);
    EXPECT_LE(std::max({under.red(), under.green(), under.blue()}), 2) << "black";
    EXPECT_EQ(alphaAt(middle, body.center().y()), 1.0) << "the body itself is opaque";
}

// Without a compositing manager the shadow would come out black: the window shrinks to the body
// and is cut to its rounded outline; a manager that starts again gives the room back. The body
// stays where it stands, also where the user dragged it.
TEST_F(ResultPanelWindowTest, TheShadowComesAndGoesWithTheCompositingManagerAroundABodyThatStaysPut)
{
    showResult(QStringLiteral("text"), false);
    // Moves the panel as a drag would, so that a body put back in its default place would not pass
    // for one that stayed put.
    panel->move(panel->pos() + QPoint(30, -40));
    const QRect body = bodyOnScreen();

    compositing.setRunning(false);
    EXPECT_EQ(bodyOnScreen(), body);
    EXPECT_EQ(panel->geometry(), body);
    // The window now equals the body, so these are body coordinates: the centre of 400 by 160, and
    // a point in the outermost corner.
    EXPECT_TRUE(panel->mask().contains(QPoint(200, 80)));
    EXPECT_FALSE(panel->mask().contains(QPoint(1, 1))) << "the rounded corner is cut off";
    // Presenting again drops the dragged position and returns the body to its default place, this
    // time without any margin for a shadow.
    panel->present(false);
    EXPECT_EQ(panel->geometry(), QRect(520, 900 - 92 - 160, 400, 160)) << "presented again without the room";

    compositing.setRunning(true);
    EXPECT_EQ(bodyOnScreen(), QRect(520, 900 - 92 - 160, 400, 160));
    EXPECT_EQ(panel->geometry(), bodyOnScreen().marginsAdded(kShadowRoom));
    EXPECT_TRUE(panel->mask().isEmpty());
    // The room above is 28 and the body covers rows 0 to 159 below it, so 161 is the second row
    // under the body, where the shadow is still strong.
    EXPECT_GT(panel->grab().toImage().pixelColor(220, 28 + 161).alphaF(), 0.3);
}

TEST_F(ResultPanelWindowTest, ASmallScreenKeepsTheWholePanelOnIt)
{
    screen = {800, 300};
    // Each of the 200 placeholder characters becomes "word ", which gives 200 words. That makes
    // the body taller than the 300 - 92 = 208 points above the usual gap, so the gap has to give
    // way for the top to stay on the screen.
    showResult(QString(200, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")), true);
    EXPECT_GT(bodyOnScreen().height(), 300 - 92);
    EXPECT_GE(bodyOnScreen().top(), 0);
}

TEST_F(ResultPanelWindowTest, ReplyLoadingTakesTheKeyboardAndAResultWithoutActivationDoesNot)
{
    show({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
    EXPECT_FALSE(panel->preservesSourceFocus());
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(panel->textProvider().replyState(), ReplyPanelState::loading());

    showResult(QStringLiteral("text"), false);
    panel->present(true); // asking again does not override the source's focus
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(ResultPanelWindowTest, CopyPutsTheEditedTextOnTheClipboardThenHidesThenReportsIt)
{
    showResult(QStringLiteral("first"), true);
    EXPECT_TRUE(edits.isEmpty()) << "the look's own text is no edit";
    // Changing the editor's document counts as the user's edit: it reaches the text provider and
    // is reported through textEdited. The look's own text, applied above, must not be reported
    // that way.
    panel->content()->editor()->setPlainText(QStringLiteral("edited"));
    EXPECT_EQ(panel->textProvider().editableText(), QStringLiteral("edited"));
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last(), QStringLiteral("edited"));

    // A change of the look that keeps its text keeps the user's edit.
    ResultPanelLook look = panel->appliedLook();
    look.deliveryMessage = QStringLiteral("Could not insert");
    panel->apply(look);
    EXPECT_EQ(panel->textProvider().editableText(), QStringLiteral("edited"));
    button("panel.copy")->click();
    // One entry covers both facts: the edited text was reported, and it was already on the
    // clipboard by then.
    EXPECT_EQ(calls, QStringList{QStringLiteral("copy:edited clipboard:edited")});
    EXPECT_TRUE(QTest::qWaitFor([this] { return !panel->isShown(); }, 10000));
}

TEST_F(ResultPanelWindowTest, CloseAndCopyAreRefusedWhileApplyingButApplyStillRuns)
{
    show({.kind = ResultPanelLook::Kind::result,
          .isActivating = true,
          .text = QStringLiteral("text"),
          .action = TextResultAction::writeback,
          .isApplying = true});
    // The clicks on discard and copy must leave no trace, neither a signal nor a clipboard write,
    // while the text is still being applied.
    button("panel.discard")->click();
    button("panel.copy")->click();
    EXPECT_FALSE(button("panel.apply")->isEnabled());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(clipboard.writes.isEmpty());

    // Keeps the presentation number, so this only ends the applying state of the panel already
    // shown.
    ResultPanelLook done = panel->appliedLook();
    done.isApplying = false;
    panel->apply(done);
    button("panel.apply")->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("apply:text")});
    // A panel that had started to fade would still count as shown right after the click, so the
    // check has to wait until a fade would be over.
    waitForFadeOut();
    EXPECT_TRUE(panel->isShown()); // applying leaves the decision to the presenter

    QTest::keyClick(panel->content()->editor(), Qt::Key_Escape);
    EXPECT_EQ(calls.last(), QStringLiteral("close"));
}

TEST_F(ResultPanelWindowTest, TheRecoveringPanelStreamsWithoutTheFocusCopiesAndCannotApply)
{
    show({.kind = ResultPanelLook::Kind::recoveryPreview, .text = QStringLiteral("typed so far")});
    EXPECT_TRUE(panel->textProvider().isStreaming());
    EXPECT_EQ(panel->textProvider().deliveryMessage(), QStringLiteral("insertion.recovering"));
    EXPECT_TRUE(panel->preservesSourceFocus());
    // The look grows within the same presentation, as more text arrives. It replaces the shown
    // text without being reported as an edit.
    ResultPanelLook more = panel->appliedLook();
    more.text = QStringLiteral("typed so far and more");
    panel->apply(more);
    EXPECT_EQ(panel->textProvider().editableText(), QStringLiteral("typed so far and more"));
    EXPECT_TRUE(edits.isEmpty()) << "the look's own text is no edit";
    // Copying works while the text is still streaming and takes what has arrived so far.
    button("panel.copy")->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("copy:typed so far and more clipboard:typed so far and more")});
    EXPECT_EQ(clipboard.writes, QStringList{QStringLiteral("typed so far and more")});
    waitForFadeOut();
    EXPECT_FALSE(panel->isShown());
}

TEST_F(ResultPanelWindowTest, HiddenLooksFadeOrGoAtOnceAndAPresentationShownAgainKeepsTheEdit)
{
    showResult(QStringLiteral("text"), true);
    panel->content()->editor()->setPlainText(QStringLiteral("text, edited"));
    ResultPanelLook shown = panel->appliedLook();
    // The hidden look carries the same presentation number as the shown one. That is what lets the
    // later apply() bring back the edited text instead of starting over with the look's own.
    panel->apply({.kind = ResultPanelLook::Kind::hidden, .presentation = shown.presentation, .hidesAtOnce = true});
    EXPECT_FALSE(panel->isShown()) << "gone at once";
    shown.deliveryMessage = QStringLiteral("Could not insert");
    panel->apply(shown);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(panel->textProvider().editableText(), QStringLiteral("text, edited"));
    EXPECT_EQ(panel->textProvider().deliveryMessage(), QStringLiteral("Could not insert"));

    // Without hidesAtOnce the panel fades, and it still counts as shown until the fade has ended.
    panel->apply({.kind = ResultPanelLook::Kind::hidden, .presentation = shown.presentation});
    EXPECT_TRUE(panel->isShown()) << "fading out";
    waitForFadeOut();
    EXPECT_FALSE(panel->isShown());
}

TEST_F(ResultPanelWindowTest, PresentDuringTheFadeOutKeepsThePanelUpAndHideAtOnceVoidsIt)
{
    showResult(QStringLiteral("text"), true);
    panel->dismiss();
    // Presenting during the fade has to cancel it. The wait runs past the fade's end, so a
    // leftover step that hides the panel or leaves it half transparent would show up below.
    panel->present(true);
    waitForFadeOut();
    EXPECT_TRUE(panel->isShown());
    EXPECT_NEAR(panel->windowOpacity(), 1.0, 0.01);

    const qint64 before = panel->presentationGeneration();
    panel->dismiss();
    panel->hideAtOnce();
    EXPECT_FALSE(panel->isShown());
    // Dismissing and hiding at once together advance the generation by two.
    EXPECT_EQ(panel->presentationGeneration(), before + 2);
    // The fade begun by dismiss() has not run its course yet. It must not hide the panel that is
    // now presented anew, hence another full wait before the check.
    panel->present(false);
    waitForFadeOut();
    EXPECT_TRUE(panel->isShown());
}

TEST_F(ResultPanelWindowTest, HeightReportsBeyondHalfAPointResizeAVisiblePanelFromItsBottom)
{
    showResult(QStringLiteral("text"), true);
    const int bottom = panel->geometry().bottom();
    // The difference from 160 is exactly half a point, which is not beyond the threshold, so the
    // stored height stays as it was.
    panel->updateContentHeight(160.5);
    EXPECT_EQ(panel->contentHeight(), 160);

    // Sixty words need more than the minimum height. Setting them on the provider is enough: the
    // content reports its new height and the visible panel resizes without being presented again.
    panel->textProvider().setEditableText(QString(60, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    EXPECT_GT(panel->contentHeight(), 160);
    // The content height leaves out the shadow, so the window is 28 + 28 = 56 taller.
    EXPECT_EQ(panel->height(), int(panel->contentHeight()) + kShadowRoom.top() + kShadowRoom.bottom());
    EXPECT_EQ(panel->geometry().bottom(), bottom);

    panel->hideAtOnce();
    // A hidden panel stores the new height for its next presentation but does not appear because
    // of it.
    panel->updateContentHeight(300);
    EXPECT_EQ(panel->contentHeight(), 300);
    EXPECT_FALSE(panel->isShown());
}

// The desktop's reduce-motion stills the spinner of the panel shown now and of every later one,
// until it is switched off again.
TEST_F(ResultPanelWindowTest, TheSpinnersFollowTheDesktopsReduceMotion)
{
    show({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
    // Timers on the manual clock stand for turning spinners, so their number tells whether
    // anything moves without waiting for a frame.
    EXPECT_EQ(clock.activeTimerCount(), 1) << "the loading spinner turns";
    panel->setReduceMotion(true);
    EXPECT_EQ(clock.activeTimerCount(), 0);
    show({.kind = ResultPanelLook::Kind::recoveryPreview, .text = QStringLiteral("typed so far")});
    QCoreApplication::processEvents(); // the new content shows once the event loop turns
    // An invisible content would have no timer in any case, so the zero below only means something
    // once the content is on screen.
    ASSERT_TRUE(panel->content()->isVisible());
    EXPECT_EQ(clock.activeTimerCount(), 0) << "a new presentation stays still";
    panel->setReduceMotion(false);
    EXPECT_EQ(clock.activeTimerCount(), 1) << "the receiving spinner turns";
    panel->hideAtOnce();
    EXPECT_EQ(clock.activeTimerCount(), 0) << "nothing turns off screen";
}

TEST_F(ResultPanelWindowTest, TwoRowReplyReportsTheSecondRow)
{
    show({.kind = ResultPanelLook::Kind::replyLoading, .isActivating = true});
    panel->textProvider().setResultAction(TextResultAction::writeback);
    // Attached after the look is applied and just before the reply becomes ready, so the last
    // report belongs to the ready state.
    QSignalSpy reports(panel->content(), &TextEditorContent::heightChanged);
    panel->textProvider().setReplyState(ReplyPanelState::ready());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().at(0).toDouble(), 160 + 38); // an empty draft, two rows of buttons
    // Discard and retry in the first row, copy and apply in the second.
    EXPECT_EQ(panel->content()->actionButtons().size(), 4);
}

TEST_F(ResultPanelWindowTest, StreamingFollowsTheEndOnlyAfterTheTextChanges)
{
    QString longText;
    for (int i = 0; i < 200; ++i)
        longText += QStringLiteral("line %1\n").arg(i);
    show({.kind = ResultPanelLook::Kind::recoveryPreview, .text = longText});
    QPlainTextEdit *stream = panel->content()->streamView();
    ASSERT_EQ(panel->content()->editorForm(), resultPanelLayout::EditorForm::streaming);
    QScrollBar *bar = stream->verticalScrollBar();
    // A newly presented text starts at its beginning, although it is far longer than the view.
    EXPECT_EQ(bar->value(), 0);

    panel->textProvider().setEditableText(longText + QStringLiteral("more"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(stream->toPlainText().endsWith(QStringLiteral("more")));

    bar->setValue(0); // the reader scrolls up; the next chunk brings the end back
    // This text does not continue the one shown, so the view has to take it over whole; the change
    // after it does continue the shown text and must scroll to the end.
    panel->textProvider().setEditableText(QStringLiteral("replaced"));
    EXPECT_EQ(stream->toPlainText(), QStringLiteral("replaced"));
    panel->textProvider().setEditableText(QStringLiteral("replaced") + longText);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Guards the check before it: with nothing to scroll, value and maximum would both be 0 and
    // agree anyway.
    EXPECT_GT(bar->maximum(), 0);

    // Ending the stream swaps the view for the editor, which must receive the complete text and
    // not just the last change.
    panel->textProvider().setStreaming(false);
    EXPECT_EQ(panel->content()->editorForm(), resultPanelLayout::EditorForm::editor);
    EXPECT_EQ(panel->content()->editor()->toPlainText(), QStringLiteral("replaced") + longText);
}

// A library holding the Default Theme and one installed theme to switch to.
class ResultPanelThemeChangeTest : public ResultPanelWindowTest, protected testing::TemporaryThemeLibrary<> {
protected:
    ResultPanelThemeChangeTest()
        : TemporaryThemeLibrary({.defaultTheme = plainDefaultTheme()})
    {
    }

    void SetUp() override
    {
        // Takes the shipped default manifest as a valid starting point and changes just the id and
        // name. The folder has to exist before the package is written, and the store finds the
        // theme only when it reloads afterwards.
        ThemeDefinition ink = themeJson::decode<ThemeDefinition>(
            testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        ink.id = QStringLiteral("ink");
        ink.name = QStringLiteral("Ink");
        QDir().mkpath(themesFolder());
        themePackage::write(ink, {}, std::nullopt, QDir(themesFolder()).filePath(QStringLiteral("ink.tlvtheme")));
        store.reload();
        // Builds the panel here instead of calling the base SetUp, because the theme store has to
        // be handed over at construction.
        panel = std::make_unique<TextEditorPanel>(TextEditorPanel::Dependencies{
            .clipboard = clipboard,
            .compositing = compositing,
            .clock = clock,
            .themes = &store, .screens = [this] { return screenOf(screen); }, .log = {}});
        listen();
    }

    static ThemeRecord plainDefaultTheme()
    {
        // The library's default is the plain built-in look under the id "default", while "ink"
        // comes from the shipped manifest. The two therefore differ in colour, which the theme
        // switch test relies on.
        ThemeRecord builtIn = resultPanelLayout::plainTheme();
        builtIn.definition.id = QStringLiteral("default");
        return builtIn;
    }
};

// A theme's embedded font may draw "0" with the glyph of "1": the user's text, which Copy and
// Write back pass on as it is, never draws in it; the panel's own labels still do.
TEST_F(ResultPanelThemeChangeTest, TheUsersTextNeverDrawsInAFontTheThemeEmbeds)
{
    QFile serif(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
    ASSERT_TRUE(serif.open(QIODevice::ReadOnly)) << "the desktop image ships DejaVu";
    // The check yields the font asset that goes into the package, including the PostScript name by
    // which the theme's typography refers to it.
    const ThemeFontAsset font = themeFontCheck::checkFont(serif.readAll(), ThemeFontFormat::ttf);
    ThemeDefinition glyphs = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    glyphs.id = QStringLiteral("glyphs");
    glyphs.name = QStringLiteral("Glyphs");
    glyphs.author = QStringLiteral("Anyone");
    glyphs.typography.font = {ThemeFontSourceKind::embedded, font.postScriptName, ThemeFontFormat::ttf};
    themePackage::write(glyphs, {}, font, QDir(themesFolder()).filePath(QStringLiteral("glyphs.tlvtheme")));
    store.reload();
    store.selectTheme(QStringLiteral("glyphs"));
    const QString embeddedFamily = themeEmbeddedFonts::family(font);
    // An empty name would let the inequality checks below pass without proving anything.
    ASSERT_FALSE(embeddedFamily.isEmpty());

    show({.kind = ResultPanelLook::Kind::recoveryPreview, .text = QStringLiteral("Code 0000")});
    ASSERT_EQ(panel->content()->editorForm(), resultPanelLayout::EditorForm::streaming);
    EXPECT_NE(panel->content()->streamView()->font().family(), embeddedFamily);
    // The panel's own words ("Receiving…") keep the theme's font.
    const QList<QLabel *> labels = panel->content()->findChildren<QLabel *>();
    // At least one label in the embedded family shows that the theme's font was really loaded and
    // used, so the text view's different family is a deliberate exception.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
        return label->font().family() == embeddedFamily;
    }));

    panel->textProvider().setStreaming(false);
    ASSERT_EQ(panel->content()->editorForm(), resultPanelLayout::EditorForm::editor);
    EXPECT_NE(panel->content()->editor()->font().family(), embeddedFamily);
    // Only the family is replaced: the size of the user's text still follows the theme.
    EXPECT_EQ(panel->content()->editor()->font().pixelSize(), qRound(glyphs.typography.resultBody.pointSize));
    EXPECT_EQ(panel->content()->editor()->toPlainText(), QStringLiteral("Code 0000"));
}

// A theme's border reaches beyond the body; the shadow's room lies outside that reach, and the
// body keeps its place.
TEST_F(ResultPanelThemeChangeTest, TheShadowsRoomLiesAroundTheThemesOutsets)
{
    ThemeDefinition ringed = themeJson::decode<ThemeDefinition>(
        testing::readFileBytes(testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
    ringed.id = QStringLiteral("ringed");
    ringed.name = QStringLiteral("Ringed");
    ringed.resultPanel.borderEnabled = true;
    ringed.resultPanel.borderWidth = 6;
    themePackage::write(ringed, {}, std::nullopt, QDir(themesFolder()).filePath(QStringLiteral("ringed.tlvtheme")));
    store.reload();
    store.selectTheme(QStringLiteral("ringed"));

    showResult(QString(), false);
    EXPECT_EQ(bodyOnScreen(), QRect(520, 900 - 92 - 160, 400, 160));
    // The margins add up to 6 + 20 = 26 at the sides and 6 + 28 = 34 above and below, so the
    // window is 452 by 228 around a body of unchanged size and place.
    EXPECT_EQ(panel->geometry(), bodyOnScreen().marginsAdded(QMargins(6, 6, 6, 6) + kShadowRoom));

    compositing.setRunning(false);
    EXPECT_EQ(bodyOnScreen(), QRect(520, 900 - 92 - 160, 400, 160));
    // Without a compositing manager only the shadow's room goes; the border's 6 points remain,
    // giving 412 by 172.
    EXPECT_EQ(panel->geometry(), bodyOnScreen().marginsAdded(QMargins(6, 6, 6, 6)));
}

TEST_F(ResultPanelThemeChangeTest, AHiddenPanelStaysHiddenAndAVisibleOneIsPresentedAgainWithoutTheKeyboard)
{
    store.selectTheme(QStringLiteral("ink"));
    // Lets the event loop turn, so that a reaction queued by the theme change would already have
    // happened when the panel is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->isShown());

    showResult(QStringLiteral("text"), false);
    const qint64 generation = panel->presentationGeneration();
    // Sampled while "ink" is still selected, from the same point that is read again after the
    // switch.
    const QColor before = panel->content()->grab().toImage().pixelColor(10, 80);
    store.selectTheme(QStringLiteral("default"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->isShown());
    // The visible panel is presented exactly once more for the switch. It was shown without
    // activation, and that must still hold, or changing a theme would take the keyboard from the
    // program in use.
    EXPECT_EQ(panel->presentationGeneration(), generation + 1);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(panel->content()->grab().toImage().pixelColor(10, 80), before); // restyled: light to dark
}

} // namespace
} // namespace talvenor
