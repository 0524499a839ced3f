/*
 * Reads the stored choice whether to ask before quitting, puts the question through the dialog
 * when neither the bypass nor that choice settles it, and stores the wish not to be asked again.
 */
#include "app/QuitConfirmation.h"

#include "core/AppPreferenceKeys.h"
#include "platform/PreferenceStore.h"

namespace talvenor {

bool shouldConfirmBeforeQuit(const PreferenceStore &store)
{
    const QVariant stored = store.value(QLatin1String(appkeys::kConfirmBeforeQuit));
    return !stored.isValid() || stored.toBool();
}

QuitConfirmation::QuitConfirmation(PreferenceStore &sharedPreferences, QuitConfirmationDialog &dialog)
    : m_preferences(sharedPreferences)
    , m_dialog(dialog)
{
}

bool QuitConfirmation::shouldTerminate()
{
    if (m_isBypassed || !shouldConfirmBeforeQuit(m_preferences))
        return true;
    const QuitConfirmationDialog::Answer answer = m_dialog.ask();
    if (!answer.isConfirmed)
        return false;
    // A cancelled quit has already returned, so the ticked box is stored only along with a
    // confirmed quit.
    if (answer.isSuppressionShown && answer.isSuppressionChecked)
        m_preferences.setValue(QLatin1String(appkeys::kConfirmBeforeQuit), false);
    return true;
}

} // namespace talvenor
