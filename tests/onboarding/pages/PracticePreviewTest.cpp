/*
 * Checks how a practice preview picks its mail target, sizes its text field, fills that field
 * during a take and lays out its widgets. The scene tests run plain functions over tables of rows.
 * The model tests drive the real engine through hotkey, transcript and result calls and read the
 * field between them, while the view tests show the whole widget and measure it. Engine, stored
 * preferences and language belong to the bench, and the model or widget under test must follow
 * changes made there. Order matters: the preview comes into view first, then a take is started,
 * finished or stopped.
 */
#include "PracticeEngineBench.h"

#include "onboarding/pages/OnboardingPracticePreview.h"
#include "onboarding/pages/OnboardingPracticePreviewModel.h"
#include "onboarding/pages/OnboardingPracticeScene.h"
#include "onboarding/practice/OnboardingPracticeCapsule.h"
#include "onboarding/practice/OnboardingPracticeTextInput.h"
#include "session/SessionPreferenceKeys.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace talvenor;
using talvenor::testing::PracticeEngineBench;
using Kind = OnboardingPracticeKind;
using Target = TranslationTargetLanguage;

namespace {

const QString kPreviewTargetKey = QLatin1String(sessionkeys::kTranslationTargetLanguage);

// A preview's model over the real engine, after the preview came into view.
class PreviewModelBench : public PracticeEngineBench {
public:
    // The base is built before the model, so the engine, preferences and language passed here
    // already exist. The model also goes away before them, because members of a derived class are
    // destroyed before its base.
    explicit PreviewModelBench(Kind kind)
        : PracticeEngineBench(kind)
        , model({.kind = kind, .practice = practice, .shared = shared, .language = language})
    {
    }
    OnboardingPracticePreviewModel model;

    QString field() const { return model.inputState().text; }
};

} // namespace

TEST(PracticePreviewScene, StoredTargetsAndSubjects)
{
    // Stored values are matched exactly: a capital letter, an unknown name, a number and a missing
    // value all give English. Target and subject are separate columns because a valid target may
    // lack a subject of its own: Japanese stays Japanese but takes the English subject key.
    const struct {
        QVariant stored;
        Target target;
        const char *subject;
    } cases[] = {
        {QVariant(), Target::english, "onboarding.practice.gmail_subject.english"},
        {QStringLiteral("french"), Target::french, "onboarding.practice.gmail_subject.french"},
        {QStringLiteral("german"), Target::german, "onboarding.practice.gmail_subject.german"},
        {QStringLiteral("japanese"), Target::japanese, "onboarding.practice.gmail_subject.english"},
        {QStringLiteral("klingon"), Target::english, "onboarding.practice.gmail_subject.english"},
        {QStringLiteral("French"), Target::english, "onboarding.practice.gmail_subject.english"},
        {QVariant(3), Target::english, "onboarding.practice.gmail_subject.english"},
    };
    for (const auto &row : cases) {
        const Target target = onboardingPracticeScene::storedTarget(row.stored);
        EXPECT_EQ(target, row.target) << row.stored.toString().toStdString();
        EXPECT_EQ(onboardingPracticeScene::mailSubjectKey(target), QLatin1String(row.subject));
    }
}

TEST(PracticePreviewScene, TheFieldEndsTwelvePointsAboveTheCapsuleAndNeverBelowZero)
{
    // The chat's window is 410 high: its capsule line is 378.
    const OnboardingPracticeSceneMetrics chat = OnboardingPracticeSceneMetrics::forKind(Kind::cleanup);
    // The rows below are worked out from 378, so the test stops here if that line ever moves.
    ASSERT_EQ(chat.capsuleLine(), 378);
    // The expected height is the smaller of the box height and capsule line - capsule height - 12
    // - box top, but at least 0. In the second row 378 - 36 - 12 - 100 leaves 230, so the box's
    // own 118 wins. In the fourth 378 - 90 - 12 - 280 is -4, which becomes 0.
    const struct {
        double boxTop, boxHeight, capsuleHeight, field;
    } cases[] = {
        {280, 118, 36, 50},  // 378 - 36 - 12 - 280: the capsule cuts the box short
        {100, 118, 36, 118}, // the box ends well above the capsule
        {280, 118, 0, 86},   // a theme without a capsule size
        {280, 118, 90, 0},   // the capsule reaches the box's top: nothing is left
        {280, 118, 300, 0},  // a very tall capsule: still not negative
    };
    for (const auto &row : cases)
        EXPECT_DOUBLE_EQ(chat.fieldHeight(row.boxTop, row.boxHeight, row.capsuleHeight), row.field) << row.boxTop;
    // The capsule line differs by scene, so a height is only right when the metrics come from the
    // same kind as the window.
    EXPECT_EQ(OnboardingPracticeSceneMetrics::forKind(Kind::translation).capsuleLine(), 348);
    EXPECT_EQ(OnboardingPracticeSceneMetrics::forKind(Kind::glossary).capsuleLine(), 388);
}

TEST(PracticePreviewModel, ComingIntoViewEmptiesTheFieldAsksForFocusAndReadsTheTarget)
{
    PreviewModelBench bench(Kind::translation);
    // Written after the model was built, so French cannot come from a value read in the
    // constructor.
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("french"));
    // Values before the preview shows are not reactions.
    EXPECT_EQ(bench.model.inputFocusRequest(), 0);
    // Gives appear() something to clear; without it the empty field below would prove nothing.
    bench.model.setTypedText(QStringLiteral("left over"));
    bench.model.appear();
    EXPECT_EQ(bench.field(), QString());
    EXPECT_EQ(bench.model.mailScene().target, Target::french);
    EXPECT_EQ(bench.model.inputFocusRequest(), 1);
    // The focus request is a counter, not a flag, so a second appearance can be told from the
    // first.
    bench.model.appear();
    EXPECT_EQ(bench.model.inputFocusRequest(), 2);
}

TEST(PracticePreviewModel, ATakeEmptiesTheFieldStreamsItsTranscriptAndEndsWithItsResult)
{
    PreviewModelBench bench(Kind::cleanup);
    bench.model.appear();
    bench.model.setTypedText(QStringLiteral("my own words"));

    bench.pressHotkey();
    EXPECT_EQ(bench.field(), QString()) << "the take starts with an empty field";
    // A press only begins the start; the take records once the start has finished. The transcripts
    // below need a running take, hence the assertion.
    ASSERT_TRUE(bench.finishStart());
    bench.liveTranscript(QStringLiteral("so um"));
    EXPECT_EQ(bench.field(), QStringLiteral("so um"));
    bench.liveTranscript(QString());
    EXPECT_EQ(bench.field(), QStringLiteral("so um")) << "an empty transcript keeps what is shown";
    bench.releaseHotkey();
    ASSERT_EQ(bench.practice.phase(), OnboardingPracticePhase::processing);
    // Transcripts may still arrive after the key is released, and while the take is processing
    // they keep replacing the field.
    bench.liveTranscript(QStringLiteral("so um the plan"));
    EXPECT_EQ(bench.field(), QStringLiteral("so um the plan"));
    // The result replaces the streamed text as a whole and is not appended to it.
    bench.finishTake(QStringLiteral("So, the plan."));
    EXPECT_EQ(bench.field(), QStringLiteral("So, the plan."));

    // Leaving the take clears the engine's result while idle: the field keeps its text.
    bench.practice.stopCapture();
    // With the engine's result known to be empty, the text checked next can only be what the model
    // kept.
    ASSERT_TRUE(bench.practice.result().isEmpty());
    EXPECT_EQ(bench.field(), QStringLiteral("So, the plan."));
}

TEST(PracticePreviewModel, AFailedTakeLeavesTheLastTextInPlace)
{
    PreviewModelBench bench(Kind::cleanup);
    bench.model.appear();
    bench.pressHotkey();
    ASSERT_TRUE(bench.finishStart());
    bench.liveTranscript(QStringLiteral("half a sentence"));
    // The failure carries the engine's current generation, so it is reported for the take that is
    // running now.
    bench.practice.failTake(QStringLiteral("The network went away."), bench.practice.generation());
    // Makes sure the failure was accepted; otherwise the unchanged field would only show that
    // nothing had happened.
    ASSERT_EQ(bench.practice.phase(), OnboardingPracticePhase::failed);
    EXPECT_EQ(bench.field(), QStringLiteral("half a sentence"));
}

TEST(PracticePreviewModel, TheMailSubjectFollowsTheStageAboutToBePractised)
{
    PreviewModelBench bench(Kind::translation);
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("french"));
    bench.model.appear();
    bench.pressHotkey();
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "the default stage uses the chosen target";
    // Ends the first take, so that the next press starts a new one.
    bench.practice.stopCapture();

    // Once the default-target stage is done, the next take is about German whatever is stored.
    bench.practice.advanceTranslationProgress({.completedDefaultTarget = true});
    bench.pressHotkey();
    // French is still stored at this point, so German can only come from the progress made.
    EXPECT_EQ(bench.model.mailScene().target, Target::german);
}

TEST(PracticePreviewModel, AChangedTargetRetitlesTheMailOnlyWhileNothingShowsOrRuns)
{
    PreviewModelBench bench(Kind::translation);
    bench.model.appear();
    // Nothing is stored yet, and a missing value reads as English.
    ASSERT_EQ(bench.model.mailScene().target, Target::english);

    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("french"));
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "idle, no result";

    bench.pressHotkey(); // starting
    // The mail shows French from here on, and the values written during the take are all different
    // from it, so a change let through too early would be seen.
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("german"));
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "starting";
    ASSERT_TRUE(bench.finishStart());
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("spanish"));
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "recording";
    bench.releaseHotkey();
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("german"));
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "processing";
    bench.finishTake(QStringLiteral("Bonjour."));
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("german"));
    EXPECT_EQ(bench.model.mailScene().target, Target::french) << "a result shows";

    // Another key changing says nothing about the target.
    bench.practice.stopCapture();
    // The engine is idle with no result and German is stored, so reading the target again now
    // would show German. French staying in place shows that the model looks at which key changed.
    bench.shared.setValue(QStringLiteral("Talvenor.somethingElse"), true);
    EXPECT_EQ(bench.model.mailScene().target, Target::french);
}

TEST(PracticePreviewModel, TheEnginesFocusRequestsAreForwarded)
{
    PreviewModelBench bench(Kind::glossary);
    bench.model.appear();
    // Taken after appear(), which made a request of its own, so the difference counts only the
    // engine's.
    const int before = bench.model.inputFocusRequest();
    bench.practice.addSampleGlossaryTerm(); // the engine wants the field focused
    EXPECT_EQ(bench.model.inputFocusRequest(), before + 1);
}

TEST(PracticePreviewModel, ALanguageChangeStopsTheTakeAndStartsThePageOver)
{
    PreviewModelBench bench(Kind::cleanup);
    bench.model.appear();
    bench.pressHotkey();
    ASSERT_TRUE(bench.finishStart());
    bench.liveTranscript(QStringLiteral("hello"));
    const int before = bench.model.inputFocusRequest();

    // The hotkey is still held and no result has come. The language change alone must end the
    // take, keep the selected kind, empty the field and ask for focus once more.
    bench.language.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(bench.practice.phase(), OnboardingPracticePhase::idle);
    EXPECT_EQ(bench.practice.practiceLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(bench.practice.selectedKind(), Kind::cleanup);
    EXPECT_EQ(bench.field(), QString());
    EXPECT_EQ(bench.model.inputFocusRequest(), before + 1);
}

namespace {

class PracticePreviewView : public ::testing::Test {
protected:
    // Maps a widget's rectangle into the scene window's coordinates, the ones the metrics use.
    // QWidget::mapTo needs the scene window to be an ancestor of the widget.
    static QRect inWindow(const OnboardingPracticePreview &preview, const QWidget &widget)
    {
        return QRect(widget.mapTo(&preview.sceneWindow(), QPoint(0, 0)), widget.size());
    }
};

} // namespace

TEST_F(PracticePreviewView, TheFieldStopsAboveTheCapsuleInEveryScene)
{
    for (const Kind kind : {Kind::cleanup, Kind::translation, Kind::glossary}) {
        PracticeEngineBench bench(kind);
        // The theme must be set before prepareRecording(), which is when the capsule reads it. The
        // reset() afterwards ends that recording, and the capsule keeps its height of 36.
        bench.theme.definition.capsuleSize = {.width = 160, .height = 36};
        bench.capsule.prepareRecording(false); // reads the theme
        bench.capsule.reset();
        OnboardingPracticePreview preview({.kind = kind,
                                           .practice = bench.practice,
                                           .capsule = bench.capsule,
                                           .shared = bench.shared,
                                           .language = bench.language});
        preview.resize(preview.sizeHint());
        preview.show();
        // Lets the pending show and layout events run; positions read earlier might not be final.
        QApplication::processEvents();

        const OnboardingPracticeSceneMetrics metrics = OnboardingPracticeSceneMetrics::forKind(kind);
        EXPECT_EQ(preview.sceneWindow().size(), QSize(422, metrics.windowHeight));
        const QRect box = inWindow(preview, preview.fieldBox());
        const QRect field = inWindow(preview, preview.textInput());
        const QRect capsule = inWindow(preview, preview.capsule());
        EXPECT_EQ(box.height(), metrics.fieldBoxHeight);
        // QRect::bottom() is top + height - 1, so one is added to get the edge. For the chat, a
        // capsule of 36 ending at 378 has its top at 342, and the field may reach 330 at most.
        EXPECT_EQ(capsule.bottom() + 1, metrics.capsuleLine());
        EXPECT_EQ(capsule.height(), 36);
        EXPECT_EQ(field.topLeft(), box.topLeft());
        EXPECT_LE(field.bottom() + 1, capsule.top() - 12) << int(kind);
        // Feeds the box's real position into the same function the scene test checks, which ties
        // the layout to the formula. The cast drops any fraction, as widgets have whole heights.
        EXPECT_EQ(field.height(), int(metrics.fieldHeight(box.top(), box.height(), 36))) << int(kind);
        // A field squeezed to nothing would also stay above the capsule, so a usable height is
        // asked for as well.
        EXPECT_GT(field.height(), 30) << int(kind);
        // Coming into view emptied the field and asked for the focus.
        EXPECT_EQ(preview.model().inputFocusRequest(), 1);
    }
}

TEST_F(PracticePreviewView, ATallCapsuleLeavesTheChatFieldNoHeight)
{
    PracticeEngineBench bench(Kind::cleanup);
    OnboardingPracticePreview preview(
        {.kind = Kind::cleanup, .practice = bench.practice, .capsule = bench.capsule, .shared = bench.shared, .language = bench.language});
    preview.resize(preview.sizeHint());
    preview.show();
    QApplication::processEvents();
    // The field has a height before the theme changes, so the zero below is the tall capsule's
    // doing.
    ASSERT_GT(preview.textInput().height(), 0);

    // A theme change reaches the preview with the next take.
    bench.theme.definition.capsuleSize = {.width = 160, .height = 200};
    bench.capsule.prepareRecording(false);
    QApplication::processEvents();
    EXPECT_EQ(preview.textInput().height(), 0);
    EXPECT_EQ(preview.fieldBox().height(), 118) << "the box keeps its full size";
}

TEST_F(PracticePreviewView, TheFieldShowsTheTakeAndTypingReachesTheModel)
{
    PracticeEngineBench bench(Kind::translation);
    bench.shared.setValue(kPreviewTargetKey, QStringLiteral("german"));
    OnboardingPracticePreview preview({.kind = Kind::translation,
                                       .practice = bench.practice,
                                       .capsule = bench.capsule,
                                       .shared = bench.shared,
                                       .language = bench.language});
    preview.resize(preview.sizeHint());
    preview.show();
    QApplication::processEvents();
    EXPECT_EQ(preview.subjectText(), QStringLiteral("Subject: Projekt-Update"));
    EXPECT_EQ(preview.textInput().placeholderText(), bench.language.localized(QStringLiteral("onboarding.practice.empty_state")));

    // Here text goes from widget to model; the take below sends it the other way, from engine
    // through model to widget.
    preview.textInput().insertPlainText(QStringLiteral("typed"));
    EXPECT_EQ(preview.model().inputState().text, QStringLiteral("typed"));
    ASSERT_TRUE(bench.runTakeTo(QStringLiteral("Guten Morgen.")));
    // The typed word is gone because a take starts with an empty field.
    EXPECT_EQ(preview.textInput().text(), QStringLiteral("Guten Morgen."));

    bench.language.setLanguage(AppLanguage::zhHans);
    // Only the label in front is translated. The subject itself follows the mail's target, which
    // is still German.
    EXPECT_EQ(preview.subjectText(), QStringLiteral("主题：Projekt-Update"));
    EXPECT_EQ(preview.textInput().text(), QString());
}
