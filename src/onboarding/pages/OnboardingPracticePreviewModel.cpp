/*
 * Holds what a practice preview draws and works it out from the signals of the practice engine,
 * the interface language and the preference store. An engine signal does not say what moved, so a
 * fresh snapshot is compared with the previous one in m_seen and the differences are applied in a
 * fixed order: focus, phase, result, transcript. A language change selects the kind again and then
 * starts the page over, while a changed translation target touches only the mail. Views learn of
 * new state through changed().
 */
#include "onboarding/pages/OnboardingPracticePreviewModel.h"

#include "onboarding/pages/OnboardingPracticeScene.h"
#include "onboarding/practice/OnboardingPracticeService.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "session/SessionPreferenceKeys.h"

namespace talvenor {

namespace {

bool isPreviewTakeUnderWay(OnboardingPracticePhase phase)
{
    return phase == OnboardingPracticePhase::starting || phase == OnboardingPracticePhase::recording
        || phase == OnboardingPracticePhase::processing;
}

} // namespace

// The first snapshot is the baseline, so values the engine already holds do not count as changes.
// readEngine() uses m_dependencies, which therefore has to stay declared before m_seen.
OnboardingPracticePreviewModel::OnboardingPracticePreviewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(dependencies)
    , m_seen(readEngine())
{
    connect(&m_dependencies.practice, &OnboardingPracticeService::changed, this,
            &OnboardingPracticePreviewModel::handleEngineChange);
    connect(&m_dependencies.language, &LanguageManager::languageChanged, this,
            &OnboardingPracticePreviewModel::handleLanguageChange);
    connect(&m_dependencies.shared, &PreferenceStore::valueChanged, this,
            &OnboardingPracticePreviewModel::handleStoredValueChange);
}

void OnboardingPracticePreviewModel::appear()
{
    m_inputState.text.clear();
    m_mailScene.target = onboardingPracticeScene::storedTarget(
        m_dependencies.shared.value(QLatin1String(sessionkeys::kTranslationTargetLanguage)));
    // Counted up, never reset: a view comparing numbers can tell a second request from the first,
    // for instance 2 from 1, where a flag would already be set.
    ++m_inputFocusRequest;
    Q_EMIT changed();
}

void OnboardingPracticePreviewModel::setTypedText(const QString &text)
{
    // Text equal to what is shown ends here, so a view that writes the field back on changed()
    // does not set off an endless round of signals.
    if (text == m_inputState.text)
        return;
    m_inputState.text = text;
    Q_EMIT changed();
}

OnboardingPracticePreviewModel::EngineState OnboardingPracticePreviewModel::readEngine() const
{
    const OnboardingPracticeService &practice = m_dependencies.practice;
    return {.phase = practice.phase(),
            .result = practice.result(),
            .rawTranscript = practice.rawTranscript(),
            .focusRequest = practice.focusRequest()};
}

void OnboardingPracticePreviewModel::handleEngineChange()
{
    // The engine reports every change at once; each value that moved is answered in turn.
    const EngineState now = readEngine();
    // Replaced before anything is emitted, so an engine change raised by a listener of changed()
    // is compared with this snapshot and not with the older one.
    const EngineState before = std::exchange(m_seen, now);
    bool touched = false;
    if (now.focusRequest != before.focusRequest) {
        ++m_inputFocusRequest;
        touched = true;
    }
    if (now.phase != before.phase) {
        if (now.phase == OnboardingPracticePhase::starting) {
            m_inputState.text.clear();
            if (kind() == OnboardingPracticeKind::translation) {
                // The subject follows the stage about to be practised: the chosen target first,
                // then German.
                if (m_dependencies.practice.translationProgress().completedDefaultTarget)
                    m_mailScene.target = TranslationTargetLanguage::german;
                else
                    showStoredTarget();
            }
        } else if (now.phase == OnboardingPracticePhase::ready) {
            m_inputState.text = now.result;
        }
        touched = true;
    }
    // Catches a result that is replaced while the phase stays ready, which the phase block above
    // cannot notice.
    if (now.result != before.result && now.phase == OnboardingPracticePhase::ready) {
        m_inputState.text = now.result;
        touched = true;
    }
    // Runs after the phase block, so a transcript arriving in the same signal as the start is not
    // wiped by the clearing. An empty transcript is skipped and leaves the field as it is.
    if (now.rawTranscript != before.rawTranscript && isPreviewTakeUnderWay(now.phase) && !now.rawTranscript.isEmpty()) {
        m_inputState.text = now.rawTranscript;
        touched = true;
    }
    if (touched)
        Q_EMIT changed();
}

void OnboardingPracticePreviewModel::handleLanguageChange()
{
    m_dependencies.practice.selectKind(kind());
    // selectKind reports its own changes first; the page then starts over as if it had just come
    // into view.
    m_seen = readEngine();
    appear();
}

void OnboardingPracticePreviewModel::handleStoredValueChange(const QString &key)
{
    if (key != QLatin1String(sessionkeys::kTranslationTargetLanguage))
        return;
    const OnboardingPracticeService &practice = m_dependencies.practice;
    const OnboardingPracticePhase phase = practice.phase();
    const bool isIdle = phase == OnboardingPracticePhase::idle || phase == OnboardingPracticePhase::ready
        || phase == OnboardingPracticePhase::failed;
    // The result is tested as well as the phase: ready with an empty result still lets the subject
    // change, ready with a text keeps it.
    if (!practice.result().isEmpty() || !isIdle)
        return;
    showStoredTarget();
    Q_EMIT changed();
}

void OnboardingPracticePreviewModel::showStoredTarget()
{
    m_mailScene.target = onboardingPracticeScene::storedTarget(
        m_dependencies.shared.value(QLatin1String(sessionkeys::kTranslationTargetLanguage)));
}

} // namespace talvenor
