#pragma once

#include "postprocess/TranslationTargetLanguage.h"

#include <QList>
#include <QWidget>

class QComboBox;

namespace talvenor {

class DictationSettings;
class PreferenceStore;

// The translate command's target language: a picker over the preset languages (every target
// but the user's own text). It shows the stored target when that is a preset, else English,
// and rewrites the stored value only when the user picks. Compact is one line (onboarding);
// otherwise a settings row.
class TranslationTargetSettingsRows : public QWidget {
    Q_OBJECT
public:
    // The twelve presets in declaration order, English first.
    static QList<TranslationTargetLanguage> presetTargets();

    // `shared` is where the target is stored; watched so a change made elsewhere shows.
    TranslationTargetSettingsRows(bool isCompact, DictationSettings &settings, PreferenceStore &shared,
                                  QWidget *parent = nullptr);

    TranslationTargetLanguage shownTarget() const { return m_target; }
    QComboBox *picker() const { return m_picker; }

private:
    void reload();
    void choose(int index);

    DictationSettings &m_settings;
    QComboBox *m_picker = nullptr;
    TranslationTargetLanguage m_target = TranslationTargetLanguage::english;
};

} // namespace talvenor
