/*
 * Lets the user choose the translate command's target and keeps the picker in line with the stored
 * value. A pick goes through choose() into the settings; a change of the stored key comes back
 * through reload(). Both treat the picker's row number as an index into presetTargets(), so the
 * rows must be filled from that same list in the same order.
 */
#include "screens/main/TranslationTargetSettingsRows.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "session/DictationSettings.h"
#include "session/SessionPreferenceKeys.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace talvenor {

QList<TranslationTargetLanguage> TranslationTargetSettingsRows::presetTargets()
{
    QList<TranslationTargetLanguage> targets;
    for (TranslationTargetLanguage target : kTranslationTargetLanguageTable.allCases()) {
        if (target != TranslationTargetLanguage::custom)
            targets.append(target);
    }
    return targets;
}

TranslationTargetSettingsRows::TranslationTargetSettingsRows(bool isCompact, DictationSettings &settings,
                                                             PreferenceStore &shared, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("translation-target-picker"));
    m_picker->setAccessibleName(localizedString("lab.translation_default_target"));
    for (TranslationTargetLanguage target : presetTargets()) {
        const QString raw = kTranslationTargetLanguageTable.text(target);
        // The raw text serves twice: as the end of the localisation key and as the item's data.
        m_picker->addItem(localizedString(QStringLiteral("lab.translation_language.") + raw), raw);
    }
    applyMenuPickerStyle(*m_picker, 200);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (isCompact) {
        auto *label = new QLabel(localizedString("lab.translation_default_target"));
        label->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(label);
        layout->addSpacing(8);
        layout->addStretch(1);
        layout->addWidget(m_picker);
    } else {
        layout->addWidget(new SettingsPanelRow(localizedString("lab.translation_default_target"),
                                               localizedString("lab.translation_default_target_desc"), 200, m_picker));
    }

    // activated fires for a pick by the user but not for setCurrentIndex(), so reload() cannot
    // write the setting through choose().
    connect(m_picker, &QComboBox::activated, this, &TranslationTargetSettingsRows::choose);
    connect(&shared, &PreferenceStore::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(sessionkeys::kTranslationTargetLanguage))
            reload();
    });
    // Filling the picker left it on its first row, whatever is stored, so the stored target is
    // fetched now.
    reload();
}

void TranslationTargetSettingsRows::reload()
{
    const std::optional<TranslationTargetLanguage> stored =
        kTranslationTargetLanguageTable.value(m_settings.translationTargetRaw());
    // Text that matches no target and the custom target both show as English. Only m_target and
    // the picker change here, so a stored custom target is not lost by opening the page.
    m_target = stored && presetTargets().contains(*stored) ? *stored : TranslationTargetLanguage::english;
    // Keeps the picker's index signals quiet while it is only catching up with the store.
    const QSignalBlocker blocker(m_picker);
    m_picker->setCurrentIndex(int(presetTargets().indexOf(m_target)));
}

void TranslationTargetSettingsRows::choose(int index)
{
    const QList<TranslationTargetLanguage> presets = presetTargets();
    // An index outside the list, such as -1 for no row, changes nothing.
    if (index < 0 || index >= presets.size())
        return;
    // Set before the write, so shownTarget() already gives the new target to anyone the write
    // notifies.
    m_target = presets.at(index);
    m_settings.setTranslationTargetRaw(kTranslationTargetLanguageTable.text(m_target));
}

} // namespace talvenor
