/*
 * Builds two practice cards, one for the stored target and one for a language spoken aloud, and
 * keeps them in step with the practice service. Service changes lead to refresh(), which asks the
 * page rules for each card's flags and then reports changes in whether the page can continue and
 * where to scroll. Language changes go through retranslate(), which renews the sample texts and
 * ends in the same refresh(). Showing, hiding and destroying the page are passed to the kind
 * selection.
 */
#include "onboarding/pages/OnboardingTranslationStep.h"

#include "core/LanguageManager.h"
#include "onboarding/pages/OnboardingPracticePageRules.h"
#include "onboarding/pages/OnboardingPracticeSample.h"
#include "onboarding/practice/OnboardingPracticeSamples.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "screens/main/TranslationTargetSettingsRows.h"

#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talvenor {

OnboardingTranslationStep::OnboardingTranslationStep(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_practice(dependencies.practice)
    , m_language(dependencies.instruction.language)
    , m_selection(dependencies.practice, OnboardingPracticeKind::translation,
                  [shared = &dependencies.sharedPreferences, language = &dependencies.instruction.language] {
                      // Captures the addresses of the referenced objects, not of the constructor's
                      // argument, so the callback stays valid after construction as long as those
                      // objects live. The language is read when the callback runs.
                      seedDefaultTranslationTarget(*shared, language->language());
                  })
{
    setObjectName(QStringLiteral("onboarding-translation-step"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);
    m_default = makeStage(Stage::defaultTarget, dependencies);
    m_explicit = makeStage(Stage::explicitTarget, dependencies);
    column->addWidget(m_default.card);
    column->addWidget(m_explicit.card);
    column->addStretch(1);
    // The preview is optional and is not placed in this layout; preview() hands it out, or null.
    if (dependencies.makePreview)
        m_preview = dependencies.makePreview(OnboardingPracticeKind::translation);

    connect(&m_practice, &OnboardingPracticeService::changed, this, &OnboardingTranslationStep::refresh);
    connect(&m_language, &LanguageManager::languageChanged, this, &OnboardingTranslationStep::retranslate);
    // Fills in the texts and, through refresh(), the card states. Both cards must exist by now.
    retranslate();
    // The starting values for later comparisons. Signals sent during construction reach no
    // listener of this object, so its user reads both values directly once it is built.
    m_lastCanContinue = canContinue();
    m_lastScrollTarget = scrollTarget();
}

// By the time the base class destructor runs, this class's hideEvent() is no longer called, so the
// selection is told here. The call may follow one already made on hiding.
OnboardingTranslationStep::~OnboardingTranslationStep()
{
    m_selection.pageDisappeared();
}

// Fills either the note or the picker members, depending on the stage; the others stay null, and
// refresh() relies on that for pickerRow.
OnboardingTranslationStep::StageWidgets OnboardingTranslationStep::makeStage(Stage stage, const Dependencies &dependencies)
{
    StageWidgets widgets;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    widgets.sample = new OnboardingPracticeSample(new OnboardingPracticeRecordingInstruction(dependencies.instruction));
    column->addWidget(widgets.sample);
    if (stage == Stage::explicitTarget) {
        widgets.note = new QLabel;
        widgets.note->setWordWrap(true);
        QFont callout = widgets.note->font();
        callout.setPointSizeF(callout.pointSizeF() * 0.93);
        widgets.note->setFont(callout);
        widgets.note->setForegroundRole(QPalette::PlaceholderText);
        widgets.note->setContentsMargins(18, 0, 0, 0);
        column->addWidget(widgets.note);
    } else {
        // The row wraps the picker so that its inset is shown, hidden and disabled along with it.
        widgets.pickerRow = new QWidget;
        auto *inset = new QVBoxLayout(widgets.pickerRow);
        inset->setContentsMargins(18, 0, 18, 0);
        widgets.picker = new TranslationTargetSettingsRows(true, dependencies.dictationSettings,
                                                           dependencies.sharedPreferences);
        inset->addWidget(widgets.picker);
        column->addWidget(widgets.pickerRow);
    }
    widgets.card = new OnboardingPracticeStep(m_language, dependencies.instruction.reduceMotion, content,
                                              [practice = &m_practice] {
                                                  // Asked again at the click, because the missing
                                                  // service may have changed since the button was
                                                  // drawn; if none is missing, nothing happens.
                                                  if (const auto missing = practice->missingService())
                                                      practice->openServiceSetup(*missing);
                                              });
    // Stored as a plain int, so the card can be identified through the property without knowing
    // the Stage type.
    widgets.card->setProperty(kScrollIdProperty, static_cast<int>(stage));
    return widgets;
}

bool OnboardingTranslationStep::canContinue() const
{
    return practicePages::translationCanContinue(m_practice.translationProgress(), m_practice.phase());
}

int OnboardingTranslationStep::scrollTarget() const
{
    return practicePages::translationScrollTarget(m_practice.translationProgress());
}

OnboardingPracticeStep *OnboardingTranslationStep::stageCard(Stage stage) const
{
    return stage == Stage::defaultTarget ? m_default.card : m_explicit.card;
}

TranslationTargetSettingsRows *OnboardingTranslationStep::targetPicker() const
{
    // isHidden() reflects the row's own setting from refresh(). isVisible() would also be false
    // while the whole page is off screen.
    return m_default.pickerRow->isHidden() ? nullptr : m_default.picker;
}

void OnboardingTranslationStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // does not count as a new appearance.
    if (!event->spontaneous())
        m_selection.pageAppeared();
}

void OnboardingTranslationStep::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its pages spontaneously; the page is still the one on show.
    if (!event->spontaneous())
        m_selection.pageDisappeared();
}

void OnboardingTranslationStep::retranslate()
{
    // The underlined phrase is a separate translation and must occur exactly in the sample;
    // otherwise the sentence is shown without an underline.
    m_default.sample->setSample(m_language.localized(QStringLiteral("onboarding.translation.sample")),
                                m_language.localized(QStringLiteral("onboarding.translation.trigger_text")));
    m_explicit.sample->setSample(m_language.localized(QStringLiteral("onboarding.translation.target_sample")),
                                 m_language.localized(QStringLiteral("onboarding.translation.target_text")));
    m_explicit.note->setText(m_language.localized(QStringLiteral("onboarding.translation.target_note")));
    // Card titles and the retry text are translated in refresh(), so they need this call too.
    refresh();
}

void OnboardingTranslationStep::refresh()
{
    const OnboardingTranslationPracticeState &progress = m_practice.translationProgress();
    const OnboardingPracticePhase phase = m_practice.phase();
    // Looked up once for both cards; without a key neither card offers the set-up button.
    const std::optional<QString> setUpKey = practicePages::serviceSetupTitleKey(m_practice.missingService());
    for (const Stage stage : OnboardingTranslationPracticeState::kAllStages) {
        const practicePages::TranslationStageCard card = practicePages::translationStageCard(stage, progress, phase);
        const StageWidgets &widgets = stage == Stage::defaultTarget ? m_default : m_explicit;
        // The whole state is handed over each time. The card compares it with its last one, so
        // frequent service changes cost little when nothing differs.
        widgets.card->setState({
            .title = m_language.localized(stage == Stage::defaultTarget
                                              ? QStringLiteral("onboarding.translation.read_title")
                                              : QStringLiteral("onboarding.translation.target_title")),
            .isCompleted = card.isCompleted,
            .isCurrent = card.isCurrent,
            .isDimmed = card.isDimmed,
            .feedback = card.carriesFeedback ? m_practice.errorMessage() : std::nullopt,
            .isError = true,
            .retryTitle = card.carriesFeedback && setUpKey ? std::optional(m_language.localized(*setUpKey))
                                                           : std::nullopt,
        });
        // Only the default stage has this row, so the explicit stage skips the block.
        if (widgets.pickerRow) {
            widgets.pickerRow->setVisible(card.showsTargetPicker);
            widgets.pickerRow->setEnabled(card.isTargetPickerEnabled);
        }
    }

    // The signals come after both cards are updated, so listeners find the page in its new state.
    const bool allowed = canContinue();
    // The new value is stored before the signal goes out. A listener that triggers another
    // refresh() is therefore compared with the current value and does not set off the same signal
    // again.
    if (std::exchange(m_lastCanContinue, allowed) != allowed)
        Q_EMIT canContinueChanged(allowed);
    const int target = scrollTarget();
    if (std::exchange(m_lastScrollTarget, target) != target)
        Q_EMIT scrollTargetChanged(target);
}

} // namespace talvenor
