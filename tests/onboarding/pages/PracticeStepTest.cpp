/*
 * Checks the parts of a practice step: the card with its feedback and retry link, its heading, the
 * underlined sample and the recording instruction. A card takes its whole state in one setState()
 * call, so whatever a test leaves out returns to its default. The text helpers are called directly
 * on strings, while the widgets are read back through their accessors. The tests do not show the
 * widgets themselves, which is why they ask isHidden(), a widget's own flag, and not whether it is
 * visible on screen.
 */
#include "PracticePagesFixture.h"

#include "onboarding/pages/OnboardingPracticeRecordingInstruction.h"
#include "onboarding/pages/OnboardingPracticeSample.h"
#include "onboarding/pages/OnboardingPracticeStep.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

class PracticeStepCard : public PracticePagesFixture {
protected:
    // Builds a card with a title only, so each test starts undimmed and without feedback or retry
    // title. Leaving out onRetry passes an empty function, which the card treats as having no
    // action.
    std::unique_ptr<OnboardingPracticeStep> makeStep(bool reduceMotion, std::function<void()> onRetry = {})
    {
        auto step = std::make_unique<OnboardingPracticeStep>(language, reduceMotion, new QLabel(QStringLiteral("content")),
                                                             std::move(onRetry));
        step->setState({.title = QStringLiteral("Read this")});
        return step;
    }
};

} // namespace

TEST_F(PracticeStepCard, FeedbackIsAHintOrAnOrangeErrorAndIsNeverDimmed)
{
    // With reduced motion the opacity takes its final value at once, so it can be read right after
    // setState().
    auto step = makeStep(true);
    EXPECT_TRUE(step->feedbackLine()->isHidden());

    step->setState({.title = QStringLiteral("Read this"), .isDimmed = true, .feedback = QStringLiteral("Try again"), .isError = false});
    EXPECT_FALSE(step->feedbackLine()->isHidden());
    EXPECT_EQ(step->feedbackSymbolName(), QStringLiteral("info.circle"));
    EXPECT_EQ(step->feedbackColour(), step->palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(step->feedbackLabel()->text(), QStringLiteral("Try again"));
    // Dimming fades the heading and content only.
    EXPECT_DOUBLE_EQ(step->bodyOpacity(), OnboardingPracticeStep::kDimmedOpacity);
    // Fading the body fades what it contains, so the feedback line and the retry link have to sit
    // outside it to keep their full strength.
    EXPECT_FALSE(step->body()->isAncestorOf(step->feedbackLine()));
    EXPECT_FALSE(step->body()->isAncestorOf(step->retryButton()));

    step->setState({.title = QStringLiteral("Read this"), .feedback = QStringLiteral("Try again"), .isError = true});
    EXPECT_EQ(step->feedbackSymbolName(), QStringLiteral("exclamationmark.triangle.fill"));
    // The error's orange is a fixed colour, while the hint's colour above comes from the palette
    // and changes with it.
    EXPECT_EQ(step->feedbackColour(), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(step->feedbackLabel()->palette().color(QPalette::WindowText), QColor(0xFF, 0x95, 0x00));
    EXPECT_FALSE(step->feedbackSymbol()->pixmap().isNull());

    // An empty text is still feedback.
    step->setState({.title = QStringLiteral("Read this"), .feedback = QString()});
    // Only feedback that is left out hides the line. A null QString still counts as given, so
    // callers must not pass one to mean "none".
    EXPECT_FALSE(step->feedbackLine()->isHidden());
    EXPECT_TRUE(step->feedbackLabel()->text().isEmpty());
}

TEST_F(PracticeStepCard, TheRetryLinkNeedsBothItsTitleAndItsAction)
{
    // Declared before the card, so the counter outlives the callback that refers to it.
    int retries = 0;
    auto withAction = makeStep(true, [&] { ++retries; });
    EXPECT_TRUE(withAction->retryButton()->isHidden());
    withAction->setState({.title = QStringLiteral("Read this"), .isDimmed = true, .retryTitle = QStringLiteral("Retry")});
    ASSERT_FALSE(withAction->retryButton()->isHidden());
    EXPECT_EQ(withAction->retryButton()->text(), QStringLiteral("Retry"));
    // click() does nothing on a disabled button, so the count of 1 also shows that a dimmed card
    // leaves its retry link usable.
    withAction->retryButton()->click();
    EXPECT_EQ(retries, 1);

    auto withoutAction = makeStep(true);
    withoutAction->setState({.title = QStringLiteral("Read this"), .retryTitle = QStringLiteral("Retry")});
    EXPECT_TRUE(withoutAction->retryButton()->isHidden());
}

TEST_F(PracticeStepCard, DimmingFadesOverAFifthOfASecondUnlessMotionIsReduced)
{
    auto reduced = makeStep(true);
    reduced->setState({.title = QStringLiteral("Read this"), .isDimmed = true});
    EXPECT_DOUBLE_EQ(reduced->bodyOpacity(), 0.6);
    EXPECT_NE(reduced->dimming()->state(), QAbstractAnimation::Running);

    auto animated = makeStep(false);
    EXPECT_DOUBLE_EQ(animated->bodyOpacity(), 1.0);
    animated->setState({.title = QStringLiteral("Read this"), .isDimmed = true});
    EXPECT_EQ(animated->dimming()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animated->dimming()->duration(), 200);
    EXPECT_EQ(animated->dimming()->easingCurve().type(), QEasingCurve::InOutQuad);
    // While the fade runs the opacity lies somewhere between the two values, so the goal is
    // checked here and the opacity only after the animation has stopped.
    EXPECT_DOUBLE_EQ(animated->dimming()->endValue().toReal(), 0.6);
    ASSERT_TRUE(eventuallyOnPage([&] { return animated->dimming()->state() != QAbstractAnimation::Running; }));
    EXPECT_DOUBLE_EQ(animated->bodyOpacity(), 0.6);
    // And back to full strength the same way.
    animated->setState({.title = QStringLiteral("Read this"), .isDimmed = false});
    EXPECT_EQ(animated->dimming()->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(animated->dimming()->endValue().toReal(), 1.0);
}

TEST_F(PracticeStepCard, TheHeadingIsReadAsItsTitleWithItsStateWords)
{
    struct Case {
        bool completed, current;
        const char *spoken;
    };
    // With both states set, the words are joined by a comma, completed first, and the title looks
    // completed: struck out and in the placeholder colour.
    const Case cases[] = {
        {false, false, ""},
        {true, false, "completed"},
        {false, true, "current step"},
        {true, true, "completed, current step"},
    };
    for (const Case &c : cases) {
        OnboardingPracticeStepHeading heading(language);
        heading.setState(QStringLiteral("Name a language"), c.completed, c.current);
        // The name stays the bare title. The state goes into the description, so it can change
        // without renaming the heading.
        EXPECT_EQ(heading.accessibleName(), QStringLiteral("Name a language"));
        EXPECT_EQ(heading.accessibleDescription(), QString::fromUtf8(c.spoken)) << c.completed << c.current;
        EXPECT_EQ(heading.titleLabel()->font().strikeOut(), c.completed);
        const QColor expectedTitle = c.completed ? heading.palette().color(QPalette::PlaceholderText)
                                                 : heading.palette().color(QPalette::WindowText);
        EXPECT_EQ(heading.titleLabel()->palette().color(QPalette::WindowText), expectedTitle);
    }
}

TEST(PracticeSampleUnderline, OnlyTheFirstExactOccurrenceIsUnderlined)
{
    using Runs = OnboardingPracticeSample::Runs;
    // The phrase occurs twice, differing only in its first letter. The lower-case search must
    // therefore pass over the start and match at index 18, while the capitalised one matches at 0.
    const QString sample = QStringLiteral("Please translate, please translate it");
    EXPECT_EQ(OnboardingPracticeSample::underlineRuns(sample, QStringLiteral("please translate")),
              (Runs{QStringLiteral("Please translate, "), QStringLiteral("please translate"), QStringLiteral(" it")}));
    // A match at the start gives an empty first run, which is not the same as nullopt, the answer
    // when there is nothing to underline.
    EXPECT_EQ(OnboardingPracticeSample::underlineRuns(sample, QStringLiteral("Please translate")),
              (Runs{QString(), QStringLiteral("Please translate"), QStringLiteral(", please translate it")}));
    EXPECT_EQ(OnboardingPracticeSample::underlineRuns(sample, QStringLiteral("into German")), std::nullopt);
    EXPECT_EQ(OnboardingPracticeSample::underlineRuns(sample, std::nullopt), std::nullopt);

    OnboardingPracticeSample card(nullptr);
    card.setSample(QStringLiteral("a <b> & c"), QStringLiteral("missing"));
    // The label's text is markup, so the sample is escaped even when no phrase is found; otherwise
    // <b> would be read as a tag.
    EXPECT_EQ(card.sampleLabel()->text(), QStringLiteral("a &lt;b&gt; &amp; c"));
    card.setSample(QStringLiteral("say into German now"), QStringLiteral("into German"));
    EXPECT_EQ(card.sampleLabel()->text(), QStringLiteral("say <u>into German</u> now"));
}

TEST(PracticeInstructionTokens, ChineseByCharacterOtherLanguagesByWordKeepingEveryBlank)
{
    struct Case {
        const char *text;
        AppLanguage language;
        QStringList tokens;
    };
    // By word, the text is cut after every blank, and the blank stays with what precedes it. Two
    // blanks in a row thus give a token of just " ", and a blank at the end leaves an empty last
    // token. The language decides the rule, not the script: Chinese text under English is still
    // cut at blanks.
    const Case cases[] = {
        {"", AppLanguage::en, {}},
        {"", AppLanguage::zhHans, {}},
        {"Hold down", AppLanguage::en, {"Hold ", "down"}},
        {"a  b", AppLanguage::en, {"a ", " ", "b"}},
        {" lead", AppLanguage::en, {" ", "lead"}},
        {"end ", AppLanguage::en, {"end ", ""}},
        {"按住说话", AppLanguage::zhHans, {"按", "住", "说", "话"}},
        // A letter with a combining accent is one character.
        {"e\u0301。", AppLanguage::zhHans, {"e\u0301", "。"}},
        {"按住 Ctrl", AppLanguage::en, {"按住 ", "Ctrl"}},
    };
    for (const Case &c : cases) {
        const QStringList tokens = OnboardingPracticeRecordingInstruction::tokens(QString::fromUtf8(c.text), c.language);
        EXPECT_EQ(tokens, c.tokens) << c.text;
        // Joining the tokens must give back the exact text, so nothing is lost or added between
        // them.
        EXPECT_EQ(tokens.join(QString()), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST_F(PracticeStepCard, TheInstructionPlacesTheKeycapsByModeAndReadsAsOneSentence)
{
    interaction.setMode(RecordingHotkeyInteractionMode::hold);
    OnboardingPracticeRecordingInstruction instructionView(instruction());
    const QString hotkey = QStringLiteral("[hotkey]");
    // Each line is a list of text tokens, with the item "[hotkey]" marking where the keycaps go.
    // In hold mode they end the first line and stand inside the second; in toggle mode they stand
    // inside both.
    QList<QStringList> lines = instructionView.lineItems();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].last(), hotkey);
    EXPECT_EQ(lines[0].count(hotkey), 1);
    EXPECT_NE(lines[1].first(), hotkey);
    EXPECT_NE(lines[1].last(), hotkey);
    EXPECT_EQ(lines[1].count(hotkey), 1);
    // Dropping the last item, the keycaps, leaves the tokens of the text before them.
    EXPECT_EQ(lines[0].mid(0, lines[0].size() - 1).join(QString()), language.localized("onboarding.practice.hold.before"));

    const QString spoken = OnboardingPracticeRecordingInstruction::spokenHotkey(keycaps, language);
    EXPECT_EQ(spoken, QStringLiteral("Ctrl + Alt + K"));
    // The sentence names the hotkey twice, once for each line, and the two-argument arg() fills
    // both places in one pass.
    EXPECT_EQ(instructionView.accessibleName(),
              language.localized("onboarding.practice.instruction.hold").arg(spoken, spoken));
    // Without keycaps the result is empty, with no stray plus sign.
    EXPECT_EQ(OnboardingPracticeRecordingInstruction::spokenHotkey({}, language), QString());

    // A new mode swaps the lines and the spoken sentence at once.
    interaction.setMode(RecordingHotkeyInteractionMode::toggle);
    lines = instructionView.lineItems();
    ASSERT_EQ(lines.size(), 2);
    for (const QStringList &line : lines) {
        EXPECT_EQ(line.count(hotkey), 1);
        EXPECT_NE(line.first(), hotkey);
        EXPECT_NE(line.last(), hotkey);
    }
    EXPECT_EQ(instructionView.accessibleName(),
              language.localized("onboarding.practice.instruction.toggle").arg(spoken, spoken));

    // Chinese texts are cut into characters.
    language.setLanguage(AppLanguage::zhHans);
    lines = instructionView.lineItems();
    const QString before = language.localized("onboarding.practice.toggle.before");
    // A text of one character would give the same first token under either rule, so the check
    // below needs a longer one.
    ASSERT_GT(before.size(), 1);
    EXPECT_EQ(lines[0].first(), before.left(1));
}
