/*
 * Supplies the practice pages' sample values: a first translation target and a glossary term per
 * language, with a check that finds the term in a result.
 */
#include "onboarding/practice/OnboardingPracticeSamples.h"

#include "onboarding/practice/OnboardingLogging.h"
#include "platform/PreferenceStore.h"
#include "postprocess/TranslationTargetLanguage.h"
#include "session/SessionPreferenceKeys.h"

namespace talvenor {

void seedDefaultTranslationTarget(PreferenceStore &store, AppLanguage practiceLanguage)
{
    const QString key = QLatin1String(sessionkeys::kTranslationTargetLanguage);
    // Any stored value counts as the user's choice, even one that this code could not read.
    if (store.contains(key))
        return;
    const TranslationTargetLanguage target = practiceLanguage == AppLanguage::zhHans
                                                 ? TranslationTargetLanguage::english
                                                 : TranslationTargetLanguage::french;
    if (!store.setValue(key, kTranslationTargetLanguageTable.text(target)))
        qCWarning(lcOnboarding).noquote() << "[Onboarding] could not store the default translation target";
}

QString sampleGlossaryTerm(AppLanguage language)
{
    return language == AppLanguage::zhHans ? QStringLiteral("蓝云千帆") : QStringLiteral("Blinkr");
}

bool containsSampleGlossaryTerm(const QString &text, AppLanguage language)
{
    if (language == AppLanguage::zhHans)
        return text.contains(sampleGlossaryTerm(language), Qt::CaseInsensitive);
    // White space is removed from the whole text, by code point. For example, "my Blin kr app"
    // becomes "myBlinkrapp", which contains "Blinkr"; case is ignored, so "blin KR" matches too.
    QList<uint> kept = text.toUcs4();
    kept.removeIf([](uint scalar) { return QChar::isSpace(scalar); });
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size())
        .contains(sampleGlossaryTerm(language), Qt::CaseInsensitive);
}

} // namespace talvenor
