/*
 * Lets the user add a sample term to the glossary and then checks whether the practice result
 * contains it. A click on the add button goes to the practice service; changes in the service, the
 * prompt store or the language all lead back to refresh, which derives the texts and states anew
 * from those sources. refresh also reports when the permission to continue flips, while show, hide
 * and destruction tell the practice selection whether this page is on display.
 */
#include "onboarding/pages/OnboardingGlossaryStep.h"

#include "core/LanguageManager.h"
#include "onboarding/pages/OnboardingPracticeInstructions.h"
#include "onboarding/pages/OnboardingPracticePageRules.h"
#include "onboarding/pages/OnboardingPracticeStep.h"
#include "onboarding/practice/OnboardingPracticeSamples.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "prompts/PromptStore.h"
#include "ui/ActionButtonLabel.h"
#include "ui/ActionStyle.h"
#include "ui/AppPalette.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The tinted card that holds the sample term and its add button.
class GlossaryTermCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(card, appPalette::accentFill());
    }
};

} // namespace

OnboardingGlossaryStep::OnboardingGlossaryStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_practice(dependencies.practice)
    , m_language(dependencies.instruction.language)
    , m_prompts(dependencies.prompts)
    , m_selection(dependencies.practice, OnboardingPracticeKind::glossary)
{
    setObjectName(QStringLiteral("onboarding-glossary-step"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);
    // makeTermCard also sets m_term and m_add, so it has to run before the click connection and
    // the first refresh. The callback holds the service's address rather than this page.
    m_addStep = new OnboardingPracticeStep(m_language, dependencies.instruction.reduceMotion, makeTermCard(),
                                           [practice = &m_practice] { practice->openServiceSetup(ModelRole::speechRecognition); });
    column->addWidget(m_addStep);
    m_instructions = new OnboardingPracticeInstructions({.practice = m_practice, .instruction = dependencies.instruction});
    column->addWidget(m_instructions);
    column->addStretch(1);
    if (dependencies.makePreview)
        m_preview = dependencies.makePreview(OnboardingPracticeKind::glossary);

    connect(m_add, &QPushButton::clicked, &m_practice, &OnboardingPracticeService::addSampleGlossaryTerm);
    connect(&m_practice, &OnboardingPracticeService::changed, this, &OnboardingGlossaryStep::refresh);
    connect(&m_prompts, &PromptStore::configChanged, this, &OnboardingGlossaryStep::refresh);
    connect(&m_language, &LanguageManager::languageChanged, this, &OnboardingGlossaryStep::refresh);
    // The connections report later changes only, so the first texts and states come from this
    // call, made once the widgets it fills exist.
    refresh();
    m_lastCanContinue = canContinue();
}

// When the base class destructor runs, this class's hideEvent can no longer be reached, so a page
// deleted while showing reports its leaving here.
OnboardingGlossaryStep::~OnboardingGlossaryStep()
{
    m_selection.pageDisappeared();
}

QWidget *OnboardingGlossaryStep::makeTermCard()
{
    auto *card = new GlossaryTermCard;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    m_term = new QLabel;
    QFont headline = m_term->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_term->setFont(headline);
    row->addWidget(m_term, 0, Qt::AlignVCenter);
    m_add = new QPushButton;
    applyActionStyle(*m_add, true);
    applyActionButtonLabel(*m_add, ActionButtonProminence::prominent);
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return card;
}

// Asked of the prompt store each time instead of kept as a flag, so after a glossary change made
// elsewhere the configChanged refresh works from the current terms.
bool OnboardingGlossaryStep::isTermAdded() const
{
    return practicePages::isGlossaryTermAdded(m_prompts.glossaryTermStrings(), m_practice.sampleGlossaryTerm());
}

// Outside the ready phase the result does not count, whatever text it holds.
bool OnboardingGlossaryStep::isRecognized() const
{
    return m_practice.phase() == OnboardingPracticePhase::ready
        && containsSampleGlossaryTerm(m_practice.result(), m_practice.practiceLanguage());
}

bool OnboardingGlossaryStep::canContinue() const
{
    return practicePages::glossaryCanContinue(m_practice.phase(), isTermAdded());
}

// Restoring a minimised window shows the page spontaneously; as hiding it that way was not
// reported, showing it again is not either.
void OnboardingGlossaryStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_selection.pageAppeared();
}

void OnboardingGlossaryStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its pages spontaneously; the page is still the one on show.
    if (!event->spontaneous())
        m_selection.pageDisappeared();
}

void OnboardingGlossaryStep::refresh()
{
    const bool added = isTermAdded();
    const practicePages::GlossaryAddFeedback feedback = practicePages::glossaryAddFeedback(
        m_practice.glossaryPracticeReadiness(), m_practice.preparationFeedbackKey());
    // An added term both completes and dims the step. The set-up title is given only when speech
    // is unavailable and the set-up can be opened; it names the same role that the constructor's
    // callback opens, so the two must stay in step.
    m_addStep->setState({
        .title = m_language.localized(QStringLiteral("onboarding.glossary.add_title")),
        .isCompleted = added,
        .isCurrent = false,
        .isDimmed = added,
        .feedback = feedback.key ? std::optional(m_language.localized(*feedback.key)) : std::nullopt,
        .isError = feedback.isError,
        .retryTitle = m_practice.glossaryPracticeReadiness() == GlossaryPracticeReadiness::speechUnavailable
                && m_practice.canOpenServiceSetup()
            ? std::optional(m_language.localized(*practicePages::serviceSetupTitleKey(ModelRole::speechRecognition)))
            : std::nullopt,
    });
    m_term->setText(m_practice.sampleGlossaryTerm());
    m_add->setText(m_language.localized(added ? QStringLiteral("onboarding.glossary.added")
                                              : QStringLiteral("onboarding.glossary.add")));
    // Enabled again if a later refresh finds the term gone from the glossary.
    m_add->setEnabled(!added);

    m_instructions->setTexts(m_language.localized(QStringLiteral("onboarding.glossary.read_title")),
                             m_language.localized(QStringLiteral("onboarding.glossary.sample")));
    m_instructions->setResultFeedback(
        practicePages::showsGlossaryNotRecognized(m_practice.phase(), isRecognized())
            ? std::optional(m_language.localized(QStringLiteral("onboarding.glossary.not_recognized")))
            : std::nullopt);

    const bool allowed = canContinue();
    // The new value is stored before the signal goes out, so a refresh set off by a listener
    // compares with it and does not announce the same flip twice.
    if (std::exchange(m_lastCanContinue, allowed) != allowed)
        Q_EMIT canContinueChanged(allowed);
}

} // namespace talvenor
