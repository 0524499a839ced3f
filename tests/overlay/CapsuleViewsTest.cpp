/*
 * Checks the recording capsule by changing its state and reading back what the views then draw,
 * measure, announce and call. CapsuleFixture owns the state, the level source and the root view. A
 * test usually prepares the state, calls create() and goes on changing the state under the living
 * view. create() turns motion off, so results can be read right after a change; tests of
 * animations turn it on afterwards and wait for the end value. Further tests exercise the line
 * rules, the rotating text, the badge's arc and the microphone dots without the root view.
 */
#include "CapsuleThemes.h"
#include "LocalizationFixture.h"
#include "OverlayTestSupport.h"

#include "audio/AudioInputDeviceSettings.h"
#include "overlay/AIWaitRotatingText.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/CompletedView.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/QueueBadgeView.h"
#include "overlay/RecordingMicrophoneIndicatorView.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/TranscribingView.h"
#include "overlay/TranscriptionFailedView.h"
#include "platform/PreferenceStore.h"
#include "theme/ThemeTokenResolution.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

namespace talvenor {
namespace {

// A capsule over the real string tables: its state, its level source and the root view, shown
// off screen at its own size with animations off unless a test turns them on.
class CapsuleFixture : public ::testing::Test {
protected:
    // The order of these members matters. The language is set before anything looks up a text,
    // m_state is built from m_record, and m_content comes after the state and level it reads, so
    // it is destroyed before them.
    testing::ScopedLanguage m_language{AppLanguage::en};
    ThemeRecord m_record = testing::shippedDefaultCapsuleTheme();
    AudioLevelProvider m_level;
    OverlayStateProvider m_state{{.builtInDefault = m_record.definition, .selected = {}}};
    std::unique_ptr<RecordingOverlayContent> m_content;
    int m_cancels = 0;
    int m_completedTaps = 0;
    int m_failedTaps = 0;
    // Keeps every reported value in order, so a test can see a repeated report as well as a wrong
    // one.
    std::vector<bool> m_failedHovers;

    // Runs before the test body, so the callbacks are in place and the state is visible by the
    // time create() builds a view. The callbacks just count or record; what a tap means is left to
    // the tests.
    void SetUp() override
    {
        m_state.onCancelTapped = [this] { ++m_cancels; };
        m_state.onCompletedTapped = [this] { ++m_completedTaps; };
        m_state.onFailedTapped = [this] { ++m_failedTaps; };
        m_state.onFailedHoverChanged = [this](bool hovering) { m_failedHovers.push_back(hovering); };
        m_state.setVisible(true);
    }

    // Builds the root view over m_state as it is at this moment. Without arguments there are no
    // overrides, no device settings and no theme library.
    RecordingOverlayContent &create(RecordingOverlayContent::Options options = {},
                                    const AudioInputDeviceSettings *settings = nullptr,
                                    std::function<QList<ThemeRecord>()> library = {})
    {
        // The new view is complete before the assignment destroys the old one. Tests that build a
        // second view therefore reset m_content first, so that two views never follow the same
        // state.
        m_content = std::make_unique<RecordingOverlayContent>(
            RecordingOverlayContent::Dependencies{.audioLevel = m_level,
                                                  .overlayState = m_state,
                                                  .themeLibrary = std::move(library),
                                                  .inputDeviceSettings = settings},
            std::move(options));
        // Motion is switched off before the view is shown, so changes of hover, width and opacity
        // land on their end values at once. A test of an animation calls setMotion() again after
        // create().
        m_content->setMotion({.continuousAnimationsEnabled = false, .reduceMotion = true});
        // No layout sizes this top-level view. It takes its own size hint, so that points taken
        // from its geometry fall inside the widget when they are clicked or read.
        m_content->resize(m_content->sizeHint());
        m_content->show();
        return *m_content;
    }

    template<typename View>
    View *view(const char *objectName)
    {
        // The result is null when no child has both this name and this type, which is why several
        // tests assert on it before using it.
        return m_content->findChild<View *>(QString::fromLatin1(objectName));
    }

    QImage rendered()
    {
        // The image starts out transparent and the widget background is not among the render
        // flags. A pixel with alpha 0 is thus one the capsule did not paint, which the tests of
        // the hidden capsule and the overflowing image depend on.
        QImage image(m_content->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        m_content->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // A point of the capsule's surface near its leading or trailing end, clear of any text.
    QColor surfacePixel(bool leading)
    {
        // The sample lies 5 in from the end, at half height. For a capsule 200 wide that starts at
        // x 26, that is x 31 at the leading end and x 221 at the trailing end. Each call renders
        // anew, so it shows the state of that moment.
        const QRectF capsule = m_content->geometry().capsuleRect();
        const double x = leading ? capsule.left() + 5 : capsule.right() - 5;
        return rendered().pixelColor(QPoint(int(x), int(capsule.center().y())));
    }

    // Resolves the reference against the theme the state holds now, so the expected colour follows
    // a test that changes the theme.
    QColor themeColour(const ThemeColorReference &reference)
    {
        return themeColor::toQColor(themeColor::resolvedColor(reference, m_state.theme()));
    }

    // Sends press and release straight to the root view at the capsule's centre. No enter event
    // goes with them, so a click alone does not count as the pointer resting on the capsule.
    void clickCapsule()
    {
        QTest::mouseClick(m_content.get(), Qt::LeftButton, {}, m_content->geometry().capsuleCenter().toPoint());
    }
};

using talvenor::testing::hover;

// Compares each channel on its own and leaves alpha out. With the default tolerance, red 26 and 32
// count as equal while 26 and 33 do not.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Asks the accessibility interface instead of the widget's property, so it also sees names that
// the interface works out itself. A widget without an interface gives an empty string.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->text(QAccessible::Name) : QString();
}

// ---- The transcribing line

struct LineCase {
    const char *name;
    // The cases fill these in order: recording length in seconds, pointer on the capsule, message,
    // stage, seconds waited, key of the wait message.
    TranscribingLine::Inputs inputs;
    TranscribingLine::Kind kind;
    // The text the line draws itself. It can be shorter than the description, or empty when the
    // rotating text does the drawing.
    const char *drawn;
    const char *description;
    // How far the text may shrink to fit: 1.0 keeps its full size, 0.5 lets it go down to half.
    double minimumScale;
};

// Lets a failed case be reported by its name instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const LineCase &c)
{
    return out << c.name;
}

class TranscribingLineRules : public ::testing::TestWithParam<LineCase> {
protected:
    // Set up for each case, since choose() looks texts up. The table of cases is made before any
    // fixture exists and so holds plain keys and literals, no looked-up text.
    testing::ScopedLanguage m_language{AppLanguage::en};
};

TEST_P(TranscribingLineRules, FirstRuleThatAppliesWins)
{
    const LineCase &c = GetParam();
    const TranscribingLine line = TranscribingLine::choose(c.inputs);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.text, QString::fromUtf8(c.drawn));
    EXPECT_EQ(line.description, QString::fromUtf8(c.description));
    EXPECT_EQ(line.minimumScale, c.minimumScale);
}

using K = TranscribingLine::Kind;
const QString kRotationKey = QStringLiteral("overlay.wait.rotation.3");

// The rules rank as cancel, wait key, stage with seconds, stage, message, duration. The early
// cases leave the lower-ranked inputs filled in to show that they are passed over. A message is
// drawn as given, even when it looks like a key. Lengths are cut to whole seconds: 59.9 stays 59 s
// and 125.7 becomes 125, that is 2 min 5 s. A negative length, NaN or one too large for an integer
// leaves the length out and keeps the word before it.
INSTANTIATE_TEST_SUITE_P(
    Transcribing, TranscribingLineRules,
    ::testing::Values(
        LineCase{"hoverBeatsEverything",
                 {12, true, QStringLiteral("msg"), QualityWaitStage::polishing, 4, kRotationKey}, K::cancel,
                 "Click to cancel", "Click to cancel", 1.0},
        LineCase{"waitKeyHidesStageAndSeconds",
                 {12, false, QStringLiteral("msg"), QualityWaitStage::polishing, 4, kRotationKey}, K::rotatingMessage,
                 "", "Tidying up the sentences", 0.5},
        LineCase{"stageWithSecondsDrawsOnlyTheNumber",
                 {12, false, QStringLiteral("msg"), QualityWaitStage::recognizing, 12, std::nullopt}, K::stageSeconds,
                 "12", "Recognizing speech, waiting 12 s", 1.0},
        LineCase{"stageWithoutSeconds", {12, false, QStringLiteral("msg"), QualityWaitStage::inserting, std::nullopt, std::nullopt},
                 K::stage, "Inserting text", "Inserting text", 1.0},
        LineCase{"messageBeatsDuration", {12, false, QStringLiteral("overlay.click_edit"), std::nullopt, std::nullopt, std::nullopt},
                 K::message, "overlay.click_edit", "overlay.click_edit", 0.5},
        LineCase{"secondsWithoutStageShowDuration", {59.9, false, std::nullopt, std::nullopt, 7, std::nullopt},
                 K::duration, "Transcribing 59 s", "Transcribing 59 s", 1.0},
        LineCase{"aMinute", {60.0, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, K::duration,
                 "Transcribing 1 min 0 s", "Transcribing 1 min 0 s", 1.0},
        LineCase{"minutesAndSeconds", {125.7, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 K::duration, "Transcribing 2 min 5 s", "Transcribing 2 min 5 s", 1.0},
        LineCase{"noLengthForNonsense", {-1, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 K::duration, "Transcribing ", "Transcribing ", 1.0},
        LineCase{"noLengthForNaN", {std::nan(""), false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 K::duration, "Transcribing ", "Transcribing ", 1.0},
        LineCase{"noLengthBeyondTheIntegerRange", {1e300, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 K::duration, "Transcribing ", "Transcribing ", 1.0}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(AIWaitRotatingText, ANewKeySlidesInOnceAndReducedMotionSwapsAtOnce)
{
    const testing::ScopedLanguage english(AppLanguage::en);
    AIWaitRotatingText text;
    text.resize(160, 20);
    text.show();
    // The second argument asks for reduced motion. A progress of 1.0 means that no slide is under
    // way and the current text stands in its place.
    text.setMessageKey(QStringLiteral("overlay.wait.rotation.0"), false);
    EXPECT_EQ(text.transitionProgress(), 1.0) << "the first key has nothing to replace";
    EXPECT_EQ(accessibleName(&text), QStringLiteral("Thinking it over"));
    EXPECT_EQ(text.toolTip(), QStringLiteral("Thinking it over"));

    // The progress is read before the event loop turns again, so the slide has begun but cannot
    // have ended.
    text.setMessageKey(QStringLiteral("overlay.wait.rotation.1"), false);
    EXPECT_LT(text.transitionProgress(), 1.0);
    // The slide runs on the wall clock: wait for its end, however busy the machine is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.transitionProgress() == 1.0; }, 10000));
    // Setting the key already shown must not start the slide again, or each refresh with unchanged
    // values would make the text jump.
    text.setMessageKey(QStringLiteral("overlay.wait.rotation.1"), false);
    EXPECT_EQ(text.transitionProgress(), 1.0) << "the same key again";

    // With reduced motion the new text is in place when the call returns, and its accessible name
    // along with it.
    text.setMessageKey(QStringLiteral("overlay.wait.rotation.2"), true);
    EXPECT_EQ(text.transitionProgress(), 1.0);
    EXPECT_EQ(accessibleName(&text), QStringLiteral("Polishing your words"));
}

// ---- Hover, cancel and taps

TEST_F(CapsuleFixture, PointerOnTheTranscribingCapsuleOffersToCancelAndAClickCancelsOnce)
{
    // The state is filled before the view exists, so this also checks that a new view takes over a
    // mode, progress and stage set earlier.
    m_state.setMode(OverlayMode::transcribing());
    m_state.setTranscriptionProgress(0.5);
    m_state.setQualityWaitStage(QualityWaitStage::polishing);
    create();
    auto *line = view<TranscribingView>("capsule-transcribing");
    ASSERT_NE(line, nullptr);
    // At half progress the fill ends well before the trailing end, so the pixel there is the bare
    // background. The leading pixel lies inside the fill and has to differ from it.
    const QColor background = surfacePixel(false);
    EXPECT_FALSE(near(surfacePixel(true), background)) << "the progress fills the leading half";

    // The line is shown but no pointer has entered it, so the click must not count as a cancel.
    clickCapsule();
    EXPECT_EQ(m_cancels, 0) << "a click without the pointer resting on the capsule";

    // The enter event goes to the line, yet the root view has to learn of it: it paints the danger
    // background and decides whether a click cancels.
    hover(line, true);
    EXPECT_TRUE(m_content->isCancelHoverActive());
    EXPECT_EQ(line->line().kind, TranscribingLine::Kind::cancel);
    EXPECT_TRUE(near(surfacePixel(false), themeColour(m_state.theme().feedback.dangerBackground)));
    EXPECT_TRUE(near(surfacePixel(true), surfacePixel(false))) << "no progress fill in the cancel look";
    clickCapsule();
    EXPECT_EQ(m_cancels, 1);

    // The stage was set without seconds, so the line goes back to the plain stage text, and the
    // trailing end to the colour sampled before the hover.
    hover(line, false);
    EXPECT_FALSE(m_content->isCancelHoverActive());
    EXPECT_EQ(line->line().kind, TranscribingLine::Kind::stage) << "leaving restores the line";
    EXPECT_TRUE(near(surfacePixel(false), background));
}

TEST_F(CapsuleFixture, AHoverOverrideShowsTheCancelLookButNeverCancels)
{
    m_state.setMode(OverlayMode::transcribing());
    // Interactions stay enabled here, so it is the override that keeps the click from cancelling,
    // not a capsule that ignores clicks altogether.
    create({.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = std::nullopt,
            .transcribingHoverOverride = true, .interactionsEnabled = true});
    EXPECT_TRUE(m_content->isCancelHoverActive());
    EXPECT_TRUE(near(surfacePixel(false), themeColour(m_state.theme().feedback.dangerBackground)));
    hover(view<QWidget>("capsule-transcribing"), false);
    EXPECT_TRUE(m_content->isCancelHoverActive()) << "the pointer does not change an override";
    clickCapsule();
    EXPECT_EQ(m_cancels, 0);
}

TEST_F(CapsuleFixture, TapsReachTheCallbackOfTheModeShownOnlyWithInteractions)
{
    // One view goes through four modes with a click in each. The counts are read after the fourth,
    // so a recording or hint that wrongly called back would show up in them too.
    create();
    m_state.setMode(OverlayMode::completed());
    clickCapsule();
    m_state.setMode(OverlayMode::transcriptionFailed(std::nullopt));
    clickCapsule();
    m_state.setMode(OverlayMode::recording());
    clickCapsule();
    m_state.setMode(OverlayMode::loadingHint(QStringLiteral("x")));
    clickCapsule();
    EXPECT_EQ(m_completedTaps, 1);
    EXPECT_EQ(m_failedTaps, 1);

    // A click beside the capsule is no tap on it.
    m_state.setMode(OverlayMode::completed());
    QTest::mouseClick(m_content.get(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(m_completedTaps, 1);

    // Calling an empty std::function throws, so the view has to look whether a callback is set
    // before it reports the tap.
    m_state.onCompletedTapped = nullptr;
    clickCapsule();
    EXPECT_EQ(m_completedTaps, 1) << "nothing is called without a callback";

    // The old view goes before the mode changes, so what follows concerns just the new one. With
    // interactions off it reports no tap, and a hover reaches neither the callback nor the state.
    // The failed count is still 1 from the earlier click.
    m_content.reset();
    m_state.setMode(OverlayMode::transcriptionFailed(std::nullopt));
    create({.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = std::nullopt,
            .transcribingHoverOverride = std::nullopt, .interactionsEnabled = false});
    clickCapsule();
    hover(view<QWidget>("capsule-failed"), true);
    EXPECT_EQ(m_failedTaps, 1);
    EXPECT_TRUE(m_failedHovers.empty());
    EXPECT_FALSE(m_state.isFailedHovered());
}

TEST_F(CapsuleFixture, FailedHoverIsWrittenToTheStateOncePerChangeAndSwapsTheRows)
{
    m_state.setMode(OverlayMode::transcriptionFailed(QStringLiteral("The service did not answer.")));
    create();
    auto *failed = view<TranscriptionFailedView>("capsule-failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->toolTip(), QStringLiteral("The service did not answer."));
    EXPECT_EQ(failed->accessibleDescription(), QStringLiteral("The service did not answer."));
    EXPECT_EQ(failed->restingRow().text, QStringLiteral("The service did not answer.")) << "the reason is drawn";
    EXPECT_EQ(accessibleName(failed), QStringLiteral("The service did not answer."));

    // The second enter brings no new value, so the list holds a single entry. Without that check
    // on the value the callback would hear the same hover twice.
    hover(failed, true);
    hover(failed, true);
    EXPECT_TRUE(m_state.isFailedHovered());
    EXPECT_EQ(m_failedHovers, std::vector<bool>{true});
    // The blend runs from 0, the resting row, to 1, the hover row.
    EXPECT_EQ(failed->hoverBlend(), 1.0) << "at once with reduced motion";
    EXPECT_EQ(failed->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(accessibleName(failed), QStringLiteral("Click to retry"));
    EXPECT_EQ(failed->hoverRow().symbol, QStringLiteral("arrow.clockwise"));

    hover(failed, false);
    EXPECT_FALSE(m_state.isFailedHovered());
    EXPECT_EQ(m_failedHovers, (std::vector<bool>{true, false}));
    EXPECT_EQ(failed->hoverBlend(), 0.0);
    EXPECT_EQ(accessibleName(failed), QStringLiteral("The service did not answer."));

    // Going while the pointer rests on it leaves no hand behind.
    hover(failed, true);
    m_state.setMode(OverlayMode::recording());
    // Qt sets this attribute when a widget is given a cursor of its own and clears it on
    // unsetCursor(). Cleared, it shows that the hand was taken back although no leave event came.
    EXPECT_FALSE(failed->testAttribute(Qt::WA_SetCursor));
}

TEST_F(CapsuleFixture, FailedHoverCrossFadesWhenMotionIsAllowed)
{
    m_state.setMode(OverlayMode::transcriptionFailed(std::nullopt));
    create();
    // Comes after create(), which had just turned motion off. The blend is read once straight
    // after the enter event and then awaited, since the fade needs a running event loop.
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = false});
    auto *failed = view<TranscriptionFailedView>("capsule-failed");
    hover(failed, true);
    EXPECT_LT(failed->hoverBlend(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed->hoverBlend() == 1.0; }, 10000));
}

// Waiting results worked: they read as waiting, not as a failure, and the hover says what a click
// does.
TEST_F(CapsuleFixture, PendingResultsCarryNoWarningAndTheHoverSaysAClickOpensThem)
{
    m_state.setMode(OverlayMode::transcriptionFailed(std::nullopt));
    // A count above zero turns the failed look into one of waiting results: other text, no warning
    // sign and the plain content colour in both rows.
    m_state.setPendingResultCount(2);
    create();
    auto *failed = view<TranscriptionFailedView>("capsule-failed");
    const TranscriptionFailedView::Row resting = failed->restingRow();
    const TranscriptionFailedView::Row hovered = failed->hoverRow();
    EXPECT_EQ(resting.text, QStringLiteral("Results waiting: 2"));
    EXPECT_EQ(hovered.text, QStringLiteral("Click to open"));
    for (const TranscriptionFailedView::Row &row : {resting, hovered}) {
        EXPECT_NE(row.symbol, QStringLiteral("exclamationmark.triangle.fill"));
        EXPECT_EQ(row.symbolColor, themeColour(m_state.theme().capsule.content));
    }
    EXPECT_EQ(failed->toolTip(), QStringLiteral("Click to open the waiting results in the result panel."));
    // Here the name keeps the count while the pointer is on the capsule, unlike a real failure,
    // whose name changes to the retry text. What a click does is told by the description instead.
    hover(failed, true);
    EXPECT_EQ(accessibleName(failed), QStringLiteral("Results waiting: 2"));
    EXPECT_EQ(failed->accessibleDescription(), failed->toolTip());
    // Opening the results uses the same callback as a retry, so whoever sets onFailedTapped has to
    // tell the two apart.
    clickCapsule();
    EXPECT_EQ(m_failedTaps, 1);
}

// ---- What the capsule shows and hides

TEST_F(CapsuleFixture, AHiddenCapsuleDrawsNothingButKeepsItsSize)
{
    // The queue puts a badge on the capsule, so the pixel check also covers the badge
    // disappearing.
    m_state.setQueueCount(2);
    create();
    const QSize visibleSize = m_content->sizeHint();
    m_state.setVisible(false);
    EXPECT_EQ(m_content->sizeHint(), visibleSize);
    const QImage image = rendered();
    // Samples one pixel in nine, every third in each direction. The assertion ends the test at the
    // first painted one, so a failure does not print thousands of lines.
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
    }
    // The reported shape has to be empty as well, so that it agrees with the pixels.
    EXPECT_TRUE(m_content->drawnShape().isEmpty());
}

TEST_F(CapsuleFixture, OnlyChangesOfWhatTheCapsuleCoversAnnounceANewShape)
{
    m_state.setMode(OverlayMode::transcribing());
    create();
    // The spy counts from here on, so whatever was announced while the view was built is left out.
    QSignalSpy shapes(m_content.get(), &RecordingOverlayContent::shapeChanged);
    // Progress and stage change colours and text inside the same outline, so five steps and a new
    // stage announce nothing.
    for (int tick = 1; tick <= 5; ++tick)
        m_state.setTranscriptionProgress(tick / 10.0);
    m_state.setQualityWaitStage(QualityWaitStage::processing);
    EXPECT_EQ(shapes.count(), 0);
    // The counts add up from here: recording makes room for the badge, the queue fills it and
    // hiding takes the whole shape away. Each change may announce itself once, not once per view
    // involved.
    m_state.setMode(OverlayMode::recording());
    EXPECT_EQ(shapes.count(), 1) << "the badge's room";
    m_state.setQueueCount(2);
    EXPECT_EQ(shapes.count(), 2) << "the badge";
    m_state.setVisible(false);
    EXPECT_EQ(shapes.count(), 3);
}

TEST_F(CapsuleFixture, TheQueueBadgeIsThereWhileRecordingAndShowsOnlyWithAQueue)
{
    create();
    auto *badge = view<QueueBadgeView>("capsule-queue-badge");
    ASSERT_NE(badge, nullptr);
    // With an empty queue the badge is present but fully transparent. It has its place in the
    // layout already, lets clicks through and has no accessible name.
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->opacity(), 0.0);
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(QRectF(badge->geometry()), m_content->geometry().badgeRect());
    EXPECT_TRUE(badge->accessibleName().isEmpty()) << "nothing to announce while it cannot be seen";

    // One queued item turns all of this round: full opacity, a name, clicks of its own and a drawn
    // shape that now reaches the badge's centre.
    m_state.setQueueCount(1);
    EXPECT_EQ(badge->opacity(), 1.0);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Dictations waiting: 1"));
    EXPECT_FALSE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(badge->isAnimated()) << "reduced motion keeps the arc still";
    EXPECT_TRUE(m_content->drawnShape().contains(m_content->geometry().badgeCenter()));

    // The queue count is still 1 here, so it is the mode alone that hides the badge.
    m_state.setMode(OverlayMode::transcribing());
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(CapsuleFixture, TheBadgeFadesInWhenMotionIsAllowed)
{
    create();
    // Motion is allowed before the count changes, so that the change itself starts the fade.
    // Opacity is read at once and then awaited, since the fade runs on real time.
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = false});
    auto *badge = view<QueueBadgeView>("capsule-queue-badge");
    m_state.setQueueCount(3);
    EXPECT_LT(badge->opacity(), 1.0);
    EXPECT_TRUE(badge->isAnimated());
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge->opacity() == 1.0; }, 10000));
}

TEST_F(CapsuleFixture, AWidthChangeEasesAboutTheCapsulesCentreWhenMotionIsAllowed)
{
    create();
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = false});
    auto *ease = m_content->findChild<QVariantAnimation *>(QStringLiteral("capsule-width-ease"));
    ASSERT_NE(ease, nullptr);
    EXPECT_EQ(ease->duration(), 200);
    EXPECT_EQ(ease->easingCurve().type(), QEasingCurve::InOutQuad);
    const double narrow = m_content->geometry().capsuleWidth;

    // The microphone's room: 28 wider, reached in steps about the centre it ends at.
    m_state.setReservesMicrophoneIndicatorWidth(true);
    EXPECT_EQ(ease->state(), QAbstractAnimation::Running);
    EXPECT_LT(m_content->geometry().capsuleWidth, narrow + 28);
    // Taken during the ease and compared again at its end. The centre does not move, so the
    // capsule grows by 14 on each side to become 28 wider.
    const QPointF centre = m_content->geometry().capsuleCenter();
    // The expected width is computed for the reserved room without any animation. The outer size
    // jumps to its end value and just the capsule inside eases, so the surroundings need to adapt
    // once and not at each step.
    EXPECT_EQ(m_content->geometry().outerSize().width(),
              CapsuleGeometry::compute(m_state.mode(), m_state.theme(), true,
                                       {m_state.theme().capsule, {}, std::nullopt})
                  .outerSize()
                  .width())
        << "the outer size is the new one from the start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ease->state() != QAbstractAnimation::Running; }, 10000));
    EXPECT_DOUBLE_EQ(m_content->geometry().capsuleWidth, narrow + 28);
    EXPECT_EQ(m_content->geometry().capsuleCenter(), centre);

    // Reduced, or hidden, the width changes at once.
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = true});
    m_state.setReservesMicrophoneIndicatorWidth(false);
    EXPECT_NE(ease->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(m_content->geometry().capsuleWidth, narrow);
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = false});
    // Motion is allowed again here, so it is the hidden capsule that makes the ease unnecessary.
    // The new width still has to be in place for the next time it shows.
    m_state.setVisible(false);
    m_state.setReservesMicrophoneIndicatorWidth(true);
    EXPECT_NE(ease->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(m_content->geometry().capsuleWidth, narrow + 28);
}

TEST_F(CapsuleFixture, TheTranscribingLineFadesOutOverTheNextContentWhenMotionIsAllowed)
{
    m_state.setMode(OverlayMode::transcribing());
    create();
    auto *line = view<TranscribingView>("capsule-transcribing");
    ASSERT_TRUE(line->isVisible());
    auto *fade = line->findChild<QVariantAnimation *>(QStringLiteral("capsule-transcribing-fade"));
    ASSERT_NE(fade, nullptr);

    // Reduced: gone with the mode.
    m_state.setMode(OverlayMode::completed());
    EXPECT_FALSE(line->isVisible());

    // The mode changes while motion is still reduced, and any fade is waited out after motion is
    // allowed. The next switch then starts from a line that is fully shown.
    m_state.setMode(OverlayMode::transcribing());
    m_content->setMotion({.continuousAnimationsEnabled = true, .reduceMotion = false});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() != QAbstractAnimation::Running; }, 10000));
    m_state.setMode(OverlayMode::completed());
    // The line stays visible on top of the completed view while it fades. During that time it has
    // to give up the mouse and its name, or it would catch clicks and be read aloud in place of
    // the new content.
    EXPECT_TRUE(line->isVisible()) << "the line went without fading";
    EXPECT_TRUE(line->isDisappearing());
    EXPECT_TRUE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(line->accessibleName().isEmpty()) << "the leaving line still names the capsule";
    EXPECT_TRUE(view<CompletedView>("capsule-completed")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isVisible(); }, 10000));
    EXPECT_EQ(line->shownOpacity(), 0.0);

    // Back to transcribing in the middle of the fade: it comes back, whole and answering the pointer.
    m_state.setMode(OverlayMode::transcribing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() != QAbstractAnimation::Running; }, 10000));
    // Both changes happen without a turn of the event loop between them, so the second meets a
    // fade that has just begun. It has to undo the marks of leaving at once and end at full
    // opacity.
    m_state.setMode(OverlayMode::completed());
    m_state.setMode(OverlayMode::transcribing());
    EXPECT_FALSE(line->isDisappearing());
    EXPECT_FALSE(line->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fade->state() != QAbstractAnimation::Running; }, 10000));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->shownOpacity(), 1.0);

    // A capsule going away takes the line at once.
    m_state.setVisible(false);
    EXPECT_FALSE(line->isVisible());
}

TEST(QueueBadgeSpinner, OneTurnEveryDurationOnTheSharedClock)
{
    // Arguments are the time and the length of a turn, both in seconds. 1.5 of 3 is half a turn.
    // 3000.75 is a thousand whole turns and a quarter, so 90 degrees. A length of 0 is raised to
    // 0.1, which makes 0.05 half a turn again.
    EXPECT_DOUBLE_EQ(QueueBadgeSpinner::angle(1.5, 3.0), 180.0);
    EXPECT_DOUBLE_EQ(QueueBadgeSpinner::angle(3.0 * 1000 + 0.75, 3.0), 90.0);
    EXPECT_DOUBLE_EQ(QueueBadgeSpinner::angle(0.05, 0.0), 180.0) << "a turn takes at least 0.1 s";

    // Two badges drawn at one moment stand at one angle, whenever each was created.
    double now = 100.2;
    const ThemeDefinition theme = testing::shippedDefaultCapsuleTheme().definition;
    // The clock is passed in and reads the variable by reference, so moving it forward also moves
    // a badge created earlier.
    QueueBadgeView first(nullptr, [&] { return now; });
    first.setFields(2, theme, true, false);
    now = 101.7;
    QueueBadgeView second(nullptr, [&] { return now; });
    second.setFields(5, theme, true, false);
    // At 101.7 a 3 second turn has gone round 33.9 times, and the 0.9 left over is 324 degrees.
    // Counted from each badge's creation, the first would stand at 180 after 1.5 seconds and the
    // second at 0.
    EXPECT_DOUBLE_EQ(first.currentAngle(), second.currentAngle());
    EXPECT_NEAR(first.currentAngle(), 324.0, 1e-6);

    second.setFields(0, theme, true, false);
    EXPECT_EQ(second.currentAngle(), 0.0) << "an empty queue keeps the arc still";
    first.setFields(2, theme, false, false);
    EXPECT_EQ(first.currentAngle(), 0.0) << "continuous animations off";
}

TEST(RecordingMicrophoneIndicator, TheLiveDotPulsesAndTheOtherRests)
{
    // One pulse takes 0.9 s: faintest at its start, full at 0.45 and faint again after seven whole
    // pulses. The tolerance is needed because 0.9 * 7 has no exact binary value.
    EXPECT_NEAR(RecordingMicrophoneIndicatorView::pulseOpacity(0), 0.35, 1e-9);
    EXPECT_NEAR(RecordingMicrophoneIndicatorView::pulseOpacity(0.45), 1.0, 1e-9);
    EXPECT_NEAR(RecordingMicrophoneIndicatorView::pulseOpacity(0.9 * 7), 0.35, 1e-9);

    using View = RecordingMicrophoneIndicatorView;
    const auto preferred = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred, "USB");
    const auto fallback = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback, "Built-in");
    // The pulse value goes to the dot of the microphone in use, the top one for preferred and the
    // other for fallback. A dot at rest has 0.25, and while the choice is pending both rest.
    EXPECT_EQ(View::dotOpacities(preferred, 0.6), (View::DotOpacities{0.6, 0.25}));
    EXPECT_EQ(View::dotOpacities(fallback, 0.6), (View::DotOpacities{0.25, 0.6}));
    EXPECT_EQ(View::dotOpacities(RecordingMicrophoneIndicatorState::pending(), 0.6), (View::DotOpacities{0.25, 0.25}));

    // This clock stands still at 0, so the pulse stays at its faintest, 0.35.
    double now = 0;
    View indicator(nullptr, [&] { return now; });
    indicator.show();
    indicator.setFields(RecordingMicrophoneIndicatorState::pending(), Qt::white, true, false);
    EXPECT_FALSE(indicator.pulses()) << "a pending microphone never pulses";
    // The last two arguments are continuous animation and reduced motion. Reduced motion wins: the
    // live dot stays full instead of pulsing.
    indicator.setFields(fallback, Qt::white, true, true);
    EXPECT_EQ(indicator.shownDotOpacities(), (View::DotOpacities{0.25, 1.0})) << "still and full with reduced motion";
    // The top dot goes from 0.25 to the pulse's 0.35 and the other from 1.0 to its rest of 0.25.
    // The fade ends although the clock passed in stands still, so it is timed apart from the
    // pulse.
    indicator.setFields(preferred, Qt::white, true, false);
    EXPECT_TRUE(indicator.pulses());
    EXPECT_LT(indicator.shownDotOpacities().top, 1.0) << "the role change fades";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return indicator.shownDotOpacities() == View::DotOpacities{0.35, 0.25}; }, 10000));
}

// The system's default input (the stored preferred name of a user who keeps the default) goes by
// the name the Input page shows for it, in each language; a device's own name stays as it is.
TEST(RecordingMicrophoneIndicator, ThePseudoDeviceGoesByTheNameTheInputPageShows)
{
    // Both states are made once, before a language is set. The later labels can then be right only
    // if the name is looked up when the label is asked for, not when the state is made.
    const auto systemDefault = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::preferred,
                                                                           kSystemDefaultDeviceName);
    const auto usb = RecordingMicrophoneIndicatorState::resolved(RecordingMicrophoneRole::fallback, "USB");
    {
        const testing::ScopedLanguage english(AppLanguage::en);
        EXPECT_EQ(RecordingMicrophoneIndicatorView::label(systemDefault),
                  QStringLiteral("Recording with your preferred microphone: System default"));
        EXPECT_EQ(RecordingMicrophoneIndicatorView::label(usb), QStringLiteral("Recording with the fallback microphone: USB"));
    }
    // The block above ends the English scope first, so the two scoped languages are never alive
    // together.
    const testing::ScopedLanguage chinese(AppLanguage::zhHans);
    EXPECT_EQ(RecordingMicrophoneIndicatorView::label(systemDefault), QStringLiteral("正在使用首选麦克风录音：系统默认"));
}

TEST_F(CapsuleFixture, TheMicrophoneIndicatorFollowsTheUsersMicrophoneChoices)
{
    // The settings write to a folder that is removed after the test, so no real preferences are
    // read or changed.
    QTemporaryDir folder;
    PreferenceStore store(folder.filePath(QStringLiteral("shared.json")));
    AudioInputDeviceSettings settings(store);
    // Preferred and selected microphone have to be two different devices for the indicator to
    // appear; the choices below break this in turn.
    settings.setPreferredAudioInputDeviceId(QStringLiteral("usb-mic"));
    settings.setSelectedAudioInputDeviceId(QStringLiteral("built-in"));
    m_state.setReservesMicrophoneIndicatorWidth(true);
    create({}, &settings);
    // The settings and the reserved width are ready, but the state does not say yet which
    // microphone records, and that is enough to keep the indicator away.
    EXPECT_FALSE(m_content->showsMicrophoneIndicator()) << "no microphone named yet";

    m_state.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::pending());
    EXPECT_TRUE(m_content->showsMicrophoneIndicator());
    auto *indicator = view<QWidget>("capsule-microphone");
    auto *row = view<QWidget>("capsule-recording");
    EXPECT_TRUE(indicator->isVisible());
    // The row keeps 18 free on its left for the indicator and gives the room back whenever the
    // indicator is hidden.
    EXPECT_EQ(row->layout()->contentsMargins().left(), 18);

    struct Choice {
        const char *name;
        std::function<void()> set;
    };
    // Each choice builds on the settings the one before left behind. The last puts back a separate
    // preferred device first, so that the switch is then the one reason for hiding. The same view
    // follows all three without being rebuilt.
    for (const Choice &choice :
         {Choice{"preferred is the system default",
                 [&] { settings.setPreferredAudioInputDeviceId(QStringLiteral("system_default")); }},
          Choice{"preferred is the fallback",
                 [&] { settings.setPreferredAudioInputDeviceId(QStringLiteral("built-in")); }},
          Choice{"indicator switched off", [&] {
                     settings.setPreferredAudioInputDeviceId(QStringLiteral("usb-mic"));
                     settings.setShowMicrophoneIndicator(false);
                 }}}) {
        choice.set();
        EXPECT_FALSE(m_content->showsMicrophoneIndicator()) << choice.name;
        EXPECT_FALSE(indicator->isVisible()) << choice.name;
        EXPECT_EQ(row->layout()->contentsMargins().left(), 0) << choice.name;
    }

    // The settings are local to this test while m_content lives on until the fixture is destroyed.
    // The view that was given them has to go first.
    m_content.reset();
    // No device settings are passed from here on, so the override decides: false hides the
    // indicator and, in the last view, true shows it.
    create({.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = false,
            .transcribingHoverOverride = std::nullopt, .interactionsEnabled = true});
    EXPECT_FALSE(m_content->showsMicrophoneIndicator());
    m_content.reset();
    settings.setShowMicrophoneIndicator(false);
    create({.recordOverride = std::nullopt, .microphoneIndicatorEnabledOverride = true,
            .transcribingHoverOverride = std::nullopt, .interactionsEnabled = true});
    EXPECT_TRUE(m_content->showsMicrophoneIndicator());
}

// ---- The theme the capsule draws

TEST_F(CapsuleFixture, ImagesComeFromTheGivenRecordOrTheLibraryEntryWithTheThemesId)
{
    const ThemeRecord overflowing = testing::borderedOverflowCapsuleTheme();
    m_state.setTheme(overflowing.definition);
    m_state.setMode(OverlayMode::transcribing());

    // The default theme stands first in the list, so taking the first entry instead of the one
    // with the matching id would give the wrong outsets.
    create({}, nullptr, [&] { return QList<ThemeRecord>{testing::shippedDefaultCapsuleTheme(), overflowing}; });
    // Insets are top, left, bottom, right. The image is 240 by 56 over a capsule of 200 by 40, so
    // it reaches 20 beyond each side and 8 above and below. Its offset of -6 turns the sides into
    // 26 and 14.
    EXPECT_EQ(m_content->geometry().outsets, (ThemeInsets{8, 26, 8, 14})) << "the library's images";

    m_content.reset();
    create({}, nullptr, [] { return QList<ThemeRecord>{testing::shippedDefaultCapsuleTheme()}; });
    // Without the image the border is what still needs room, 3 on each side.
    EXPECT_EQ(m_content->geometry().outsets, (ThemeInsets{3, 3, 3, 3})) << "no record with the id: no images";

    m_content.reset();
    create({.recordOverride = overflowing, .microphoneIndicatorEnabledOverride = std::nullopt,
            .transcribingHoverOverride = std::nullopt, .interactionsEnabled = false});
    EXPECT_EQ(m_content->geometry().outsets, (ThemeInsets{8, 26, 8, 14}));
    const QRectF capsule = m_content->geometry().capsuleRect();
    // The capsule starts where the outsets end. The pixel read next is 12 further left, at x 14,
    // where nothing but the image can have painted.
    EXPECT_EQ(capsule.topLeft(), QPointF(26, 8));
    // The image is drawn beyond the capsule's leading edge.
    EXPECT_GT(rendered().pixelColor(QPoint(int(capsule.left()) - 12, int(capsule.center().y()))).alpha(), 200);

    // Held still while the editor drags an image; the capsule's own size follows the live theme.
    ThemeSurfaceStyle bigger = overflowing.definition.capsule;
    // Scaled by 1.5 the image is 360 by 84. It reaches 80 beyond each side, which the offset makes
    // 86 and 74, and 22 above and below. The offset itself is not scaled.
    bigger.background.scale = 1.5;
    m_content->setLayoutSnapshot(CapsuleLayoutSource{bigger, overflowing.assets});
    EXPECT_EQ(m_content->geometry().outsets, (ThemeInsets{22, 86, 22, 74}));
    EXPECT_EQ(m_content->geometry().capsuleRect().size(), QSizeF(200, 40));
}

TEST_F(CapsuleFixture, ImageBackgroundsShowProgressOnlyWhenTheirStyleAsksForIt)
{
    ThemeRecord record = testing::borderedOverflowCapsuleTheme();
    m_state.setMode(OverlayMode::transcribing());
    // At 0.6 the leading sample lies inside the progress fill and the trailing one outside it, so
    // the two colours differ exactly when progress is drawn.
    m_state.setTranscriptionProgress(0.6);
    for (const auto &[style, shows] : {std::pair{ThemeProgressStyle::hiddenProgress, false},
                                       std::pair{ThemeProgressStyle::maskedProgress, true}}) {
        record.definition.capsule.progressStyle = style;
        // The style is written to the state's theme and, through the override below, to the
        // record, so both sources agree on it whichever one the view reads.
        m_state.setTheme(record.definition);
        m_content.reset();
        create({.recordOverride = record, .microphoneIndicatorEnabledOverride = std::nullopt,
                .transcribingHoverOverride = std::nullopt, .interactionsEnabled = true});
        EXPECT_EQ(!near(surfacePixel(true), surfacePixel(false)), shows) << int(style);
    }
}

// ---- What assistive technology reads, in both languages

struct SpokenCase {
    const char *name;
    // Applied to a fresh, visible state, so a case names just what differs from an idle recording.
    std::function<void(OverlayStateProvider &)> set;
    const char *objectName;
    // The failed and pending capsules are announced as buttons and the other views as plain text.
    QAccessible::Role role;
    const char *english;
    const char *chinese;
};

TEST_F(CapsuleFixture, EveryViewIsNamedInTheInterfaceLanguage)
{
    const std::vector<SpokenCase> cases{
        {"badge",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::recording());
             s.setQueueCount(3);
         },
         "capsule-queue-badge", QAccessible::StaticText, "Dictations waiting: 3", "排队中的听写：3 条"},
        {"pending microphone",
         [](OverlayStateProvider &s) { s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::pending()); },
         "capsule-microphone", QAccessible::StaticText, "Finding out which microphone records", "正在确认使用哪个麦克风"},
        {"preferred microphone",
         [](OverlayStateProvider &s) {
             s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::resolved(
                 RecordingMicrophoneRole::preferred, QStringLiteral("Studio USB")));
         },
         "capsule-microphone", QAccessible::StaticText, "Recording with your preferred microphone: Studio USB",
         "正在使用首选麦克风录音：Studio USB"},
        {"fallback microphone",
         [](OverlayStateProvider &s) {
             s.setMicrophoneIndicatorState(RecordingMicrophoneIndicatorState::resolved(
                 RecordingMicrophoneRole::fallback, QStringLiteral("Built-in")));
         },
         "capsule-microphone", QAccessible::StaticText, "Recording with the fallback microphone: Built-in",
         "正在使用备用麦克风录音：Built-in"},
        {"stage and seconds",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcribing());
             // The name carries the stage together with the seconds, although the line draws the
             // number alone.
             s.setQualityWaitStage(QualityWaitStage::polishing);
             s.setQualityWaitSeconds(9);
         },
         "capsule-transcribing", QAccessible::StaticText, "Polishing the text, waiting 9 s", "正在润色文字，已等待 9 秒"},
        {"duration",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcribing());
             // 75 seconds are one whole minute and 15 left over.
             s.setAudioDuration(75);
         },
         "capsule-transcribing", QAccessible::StaticText, "Transcribing 1 min 15 s", "正在转写 1 分 15 秒"},
        {"live finishing",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcribing());
             s.setLiveFinishing(true);
         },
         "capsule-transcribing", QAccessible::StaticText, "Finishing the text", "正在完成文字"},
        {"completed", [](OverlayStateProvider &s) { s.setMode(OverlayMode::completed()); }, "capsule-completed",
         QAccessible::StaticText, "Click to edit", "点击编辑"},
        {"failed", [](OverlayStateProvider &s) { s.setMode(OverlayMode::transcriptionFailed(std::nullopt)); },
         "capsule-failed", QAccessible::Button, "Transcription failed", "转写失败"},
        {"pending results",
         [](OverlayStateProvider &s) {
             s.setMode(OverlayMode::transcriptionFailed(std::nullopt));
             s.setPendingResultCount(4);
         },
         "capsule-failed", QAccessible::Button, "Results waiting: 4", "有 4 条结果待查看"},
        {"hint", [](OverlayStateProvider &s) { s.setMode(OverlayMode::loadingHint(QStringLiteral("Saved"))); },
         "capsule-hint", QAccessible::StaticText, "Saved", "Saved"},
    };
    // Each case runs once per language with its own state and view, so nothing set by one case
    // reaches the next. The trace names case and language, because a failure inside the loop would
    // otherwise not tell which one it was.
    for (const SpokenCase &c : cases) {
        for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
            SCOPED_TRACE(std::string(c.name) + (language == AppLanguage::en ? " en" : " zh"));
            m_language.set(language);
            // Declared before the view, so it outlives it. It is used in place of the fixture's
            // m_state, which stays as SetUp() left it.
            OverlayStateProvider state({.builtInDefault = m_record.definition, .selected = {}});
            state.setVisible(true);
            c.set(state);
            RecordingOverlayContent content({.audioLevel = m_level, .overlayState = state, .themeLibrary = {},
                                             .inputDeviceSettings = nullptr},
                                            {.recordOverride = std::nullopt,
                                             .microphoneIndicatorEnabledOverride = true,
                                             .transcribingHoverOverride = std::nullopt,
                                             .interactionsEnabled = true});
            // A child counts as visible only when its window is shown, so the check below needs
            // this call.
            content.show();
            auto *widget = content.findChild<QWidget *>(QString::fromLatin1(c.objectName));
            ASSERT_NE(widget, nullptr);
            ASSERT_TRUE(widget->isVisible());
            QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(element->role(), c.role);
            EXPECT_EQ(element->text(QAccessible::Name),
                      QString::fromUtf8(language == AppLanguage::en ? c.english : c.chinese));
        }
    }
}

TEST_F(CapsuleFixture, ASwitchOfInterfaceLanguageRenamesTheShownCapsule)
{
    m_state.setMode(OverlayMode::transcribing());
    // The wait key ranks above stage and duration, so the rotating text is what stands for the
    // line here.
    m_state.setAiWaitMessageKey(QStringLiteral("overlay.wait.rotation.5"));
    create();
    auto *message = view<QWidget>("capsule-wait-message");
    EXPECT_EQ(accessibleName(message), QStringLiteral("Almost there"));
    // Nothing but the language changes, neither state nor view, so the message has to hear of the
    // switch and look its key up again. A text stored once at creation would stay English.
    m_language.set(AppLanguage::zhHans);
    EXPECT_EQ(accessibleName(message), QStringLiteral("马上就好"));
}

} // namespace
} // namespace talvenor
