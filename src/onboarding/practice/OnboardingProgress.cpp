/*
 * Keeps the onboarding position in the preference store as two separate values, a completion flag
 * and a step number. Reads check the stored type and fall back to false or 0, while writes go
 * through one helper that logs a refusal and carries on. restoreStartStep combines both values to
 * choose the opening page.
 */
#include "onboarding/practice/OnboardingProgress.h"

#include "onboarding/practice/OnboardingLogging.h"
#include "onboarding/practice/OnboardingPreferenceKeys.h"
#include "platform/PreferenceStore.h"

#include <QVariant>

#include <cmath>

namespace talvenor::onboardingProgress {

namespace {

void writeProgressValue(PreferenceStore &store, const char *key, const QVariant &value)
{
    // The position is advisory: a store that refuses the write only costs a restart at the
    // beginning, so onboarding carries on.
    if (!store.setValue(QLatin1String(key), value))
        qCWarning(lcOnboarding).noquote() << "[Onboarding] could not store" << key;
}

} // namespace

bool isCompleted(const PreferenceStore &store)
{
    const QVariant value = store.value(QLatin1String(onboardingkeys::kCompleted));
    // toBool() would also turn a stored number 1 or the string "true" into true, so the type test
    // makes these read as not completed.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

void markCompleted(PreferenceStore &store)
{
    writeProgressValue(store, onboardingkeys::kCompleted, true);
    writeProgressValue(store, onboardingkeys::kCurrentStep, onboardingStep::rawValue(OnboardingStep::completion));
}

qint64 storedStepValue(const PreferenceStore &store)
{
    const QVariant value = store.value(QLatin1String(onboardingkeys::kCurrentStep));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // The cast drops the fraction, so 3.7 reads as 3. The test comes first because casting NaN
        // or a value too large for qint64 is undefined behaviour.
        const double number = value.toDouble();
        // Out of range reads as no step, as any other unusable value does.
        return std::isfinite(number) && std::abs(number) < 1e9 ? qint64(number) : 0;
    }
    default:
        return 0;
    }
}

void writeCurrentStep(PreferenceStore &store, OnboardingStep step)
{
    writeProgressValue(store, onboardingkeys::kCurrentStep, onboardingStep::rawValue(step));
}

OnboardingStep restoreStartStep(PreferenceStore &store, const QList<OnboardingStep> &steps)
{
    const qint64 stored = storedStepValue(store);
    const std::optional<OnboardingStep> storedStep = onboardingStep::fromRawValue(stored);
    // Finishing leaves 7 stored, which is a valid step, so without the isCompleted test a finished
    // onboarding would reopen on its last page.
    if (!isCompleted(store) && storedStep && steps.contains(*storedStep))
        return *storedStep;
    if (stored != onboardingStep::rawValue(OnboardingStep::permissions))
        writeCurrentStep(store, OnboardingStep::permissions);
    return OnboardingStep::permissions;
}

} // namespace talvenor::onboardingProgress
