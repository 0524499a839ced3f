/*
 * Shows the retention choice in a picker and passes the user's choice to HistoryRetentionSetting.
 * That object answers with one of two signals: a change runs refresh(), and a request for
 * confirmation opens a message box whose answer goes back through confirm() or cancel(). The
 * picker is set from the setting's shown policy, not from what was last clicked in it.
 */
#include "screens/main/SettingsHistoryRetentionSection.h"

#include "core/LanguageManager.h"
#include "screens/main/HistoryRetentionSetting.h"
#include "ui/ProgramMessageBox.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The last title also serves as the return for a value outside the enum. Without a default label,
// compilers can warn when a new policy has no case.
QString retentionTitle(HistoryRetentionPolicy policy)
{
    switch (policy) {
    case HistoryRetentionPolicy::keep200:
        return localizedString("settings.history_retention_200");
    case HistoryRetentionPolicy::keep100:
        return localizedString("settings.history_retention_100");
    case HistoryRetentionPolicy::none:
        break;
    }
    return localizedString("settings.history_retention_none");
}

} // namespace

SettingsHistoryRetentionSection::SettingsHistoryRetentionSection(PreferenceStore &standard, HistoryStore &history,
                                                                 QWidget *parent)
    : QWidget(parent)
    , m_setting(new HistoryRetentionSetting(standard, history, this))
{
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("history-retention-picker"));
    m_picker->setAccessibleName(localizedString("settings.history_retention"));
    // The raw value is stored with each entry, and both the choice handler and refresh() go by it,
    // so the order of the policies can change freely.
    for (HistoryRetentionPolicy policy : historyRetention::kAllPolicies)
        m_picker->addItem(retentionTitle(policy), historyRetention::rawValue(policy));
    applyMenuPickerStyle(*m_picker, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsPanelRow(localizedString("settings.history_retention"),
                                           localizedString("settings.history_retention_desc"), 200, m_picker));

    // Only a user's choice emits activated, so the index set by refresh() does not come back here
    // as a new choice.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_setting->choose(historyRetention::fromStoredValue(m_picker->itemData(index).toInt()));
    });
    connect(m_setting, &HistoryRetentionSetting::changed, this, &SettingsHistoryRetentionSection::refresh);
    connect(m_setting, &HistoryRetentionSetting::confirmationRequested, this,
            &SettingsHistoryRetentionSection::askToKeepNone);
    refresh();
}

void SettingsHistoryRetentionSection::refresh()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->setCurrentIndex(m_picker->findData(historyRetention::rawValue(m_setting->shownPolicy())));
}

void SettingsHistoryRetentionSection::askToKeepNone()
{
    // The picker already displays the entry just clicked; this puts the shown policy back before
    // the question appears.
    refresh();
    // A second request while the box is open keeps the existing one.
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Warning, localizedString("history.retention_none_confirm_title"),
                                     localizedString("history.retention_none_confirm_message"), QMessageBox::NoButton,
                                     this);
    // The box deletes itself on closing and the QPointer then turns null, which lets a later
    // request create a new one.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    showProgramIcon(*m_confirmation);
    QPushButton *cancel = m_confirmation->addButton(localizedString("settings.cancel"), QMessageBox::RejectRole);
    QPushButton *confirm =
        m_confirmation->addButton(localizedString("history.retention_none_confirm_action"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("retention-cancel"));
    confirm->setObjectName(QStringLiteral("retention-confirm"));
    // Enter and Escape both lead to Cancel, so deleting takes a deliberate press of the other
    // button.
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setEscapeButton(cancel);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            m_setting->confirm();
        else
            m_setting->cancel();
    });
    // Closing the alert any other way counts as cancelling.
    connect(m_confirmation, &QMessageBox::rejected, m_setting, [this] {
        // A button's answer is handled above and rejected may still follow it, so cancel() runs
        // here only while the question is pending.
        if (m_setting->isConfirmingNone())
            m_setting->cancel();
    });
    // open() returns at once; the answer arrives through the connections above.
    m_confirmation->open();
}

} // namespace talvenor
