#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QComboBox;

namespace talvenor {

class HistoryRetentionSetting;
class HistoryStore;
class PreferenceStore;

// The history retention row of the general settings page: keep the newest 200, the newest 100,
// or none. Choosing none asks first, because it deletes every recording; until the user
// confirms, the picker keeps showing the stored choice.
class SettingsHistoryRetentionSection : public QWidget {
    Q_OBJECT
public:
    SettingsHistoryRetentionSection(PreferenceStore &standard, HistoryStore &history, QWidget *parent = nullptr);

    HistoryRetentionSetting &setting() const { return *m_setting; }
    QComboBox *picker() const { return m_picker; }
    // The open confirmation, if any.
    QMessageBox *confirmation() const { return m_confirmation; }

private:
    void refresh();
    void askToKeepNone();

    HistoryRetentionSetting *m_setting = nullptr;
    QComboBox *m_picker = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace talvenor
