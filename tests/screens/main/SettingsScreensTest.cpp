// The settings pages of the main window over real preference files, a real history store file
// and a microphone list the test edits: what each page shows, what it writes, and what it never
// writes.
#include "LocalizationFixture.h"
#include "SettingsPagesHarness.h"

#include "history/HistoryPreferenceKeys.h"
#include "history/RecordingDraft.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayPanel.h"
#include "hotkey/views/HotkeyKeycapSequence.h"
#include "hotkey/views/HotkeyRecorderView.h"
#include "hotkey/views/PhysicalKeycapView.h"
#include "platform/KeyEvent.h"
#include "screens/main/AITranslationSection.h"
#include "screens/main/HistoryRetentionSetting.h"
#include "screens/main/MainWindowRequests.h"
#include "platform/Clock.h"
#include "platform/CompositingManager.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "screens/main/RecordingDeviceSettingsSection.h"
#include "screens/main/SettingsHistoryRetentionSection.h"
#include "screens/main/TranslationTargetSettingsRows.h"
#include "screens/main/TriggerPhraseDraft.h"
#include "screens/main/TriggerPhraseEditor.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "session/SessionPreferenceKeys.h"
#include "ui/PermissionStatusIndicatorRow.h"
#include "ui/SettingsSwitch.h"

#include <QApplication>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The store holds this limit as a plain integer: 0 keeps nothing, while 100 and 200 keep that many
// recordings. The tests also write 50, which matches no policy, to see how such a value is
// handled.
const QString kRetentionKey = QString::fromLatin1(historyPreferenceKeys::kHistoryRetentionPolicy);

// Handling one event can post another, so a few passes run instead of one. The passes do not wait
// for time to elapse; they only let queued work, such as a refreshed microphone list or a button's
// follow-up, reach its receivers before the test looks.
void settleEvents()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Shown means: would be on screen while its page is (hidden parents are not asked).
bool isShownIn(const QWidget *widget, const QWidget *page)
{
    // Qt answers this from the widget and the parents between it and the page. A button inside a
    // hidden row therefore counts as hidden, while a page that was never shown does not spoil the
    // answer.
    return widget->isVisibleTo(const_cast<QWidget *>(page));
}

// Googletest builds a new fixture for each test, so stores, hotkey and permissions start fresh
// every time. The harness is a base class, hence it is built before the members here and destroyed
// after them. A page or window held by a test body is a local, so it goes away before both.
class SettingsPagesTest : public SettingsPagesHarness, public ::testing::Test {
protected:
    // The main window over these pages, shown.
    std::unique_ptr<MainWindowView> makeWindow()
    {
        // The page factory has to be a member because the window's callback below keeps a raw
        // pointer to it and may ask for a page at any later tab change. Calling this or make()
        // again in the same test replaces the factory, and an earlier window would then point at a
        // destroyed one.
        m_pages = std::make_unique<SettingsPages>(pages());
        auto window = std::make_unique<MainWindowView>(MainWindowView::Dependencies{
            .standard = m_standard,
            .requests = m_requests,
            .multimodalStore = store(),
            .keyVerifier = nullptr,
            .isOnboardingCompleted = [] { return true; },
            .showOnboarding = [] {},
            .applyStartHidden = [] {},
            .appVersion = QStringLiteral("1"),
            .appBuild = QStringLiteral("1"),
            .clock = SystemClock::instance(),
            .makeSettingsPage = [pages = m_pages.get()](SidebarTab tab) { return pages->make(tab); }});
        window->show();
        return window;
    }

    // Builds one page without a window around it and hands its ownership to the caller. The cast
    // is unchecked, so Page must be the class the factory makes for that tab: InputSetupScreen for
    // inputSettings, SettingsScreen for settings, LabScreen for lab. The page is returned hidden;
    // a test that depends on appearance or on isVisible() has to call show() itself.
    template<typename Page>
    std::unique_ptr<Page> make(SidebarTab tab)
    {
        m_pages = std::make_unique<SettingsPages>(pages());
        auto page = std::unique_ptr<Page>(static_cast<Page *>(m_pages->make(tab)));
        page->resize(700, 900);
        return page;
    }

    // Set before the test body builds its first page. The tests compare with English texts such as
    // "Settings", so a language taken from the machine would make them fail.
    ScopedLanguage m_language{AppLanguage::en};
    std::unique_ptr<SettingsPages> m_pages;
    MainWindowRequests m_requests;
};

// ---- Input settings ----

TEST_F(SettingsPagesTest, PermissionPollingRunsOncePerAppearance)
{
    // The permission fake counts starts and stops and keeps the tokens of polls still running.
    // Counting alone would not show a poll that was started twice and stopped once; the empty
    // token list does.
    auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
    page->show();
    page->show(); // shown again without going away: no second poll
    EXPECT_EQ(m_permissions.monitoringStarts, 1);
    EXPECT_TRUE(page->isMonitoringPermissions());
    page->hide();
    EXPECT_EQ(m_permissions.monitoringStops, 1);
    EXPECT_TRUE(m_permissions.activeTokens.isEmpty());
    page->show();
    EXPECT_EQ(m_permissions.monitoringStarts, 2);
    // The page is destroyed while it is still shown, with no hide() before it, so the poll has to
    // be ended by the page's destruction as well as by hiding.
    page.reset();
    EXPECT_TRUE(m_permissions.activeTokens.isEmpty()) << "a page that goes away stops its poll";
}

// The recorder can deliver a combination that the policy rejects. The page must then save nothing
// and leave the current hotkey as it was; an accepted one is saved exactly once.
TEST_F(SettingsPagesTest, AnUnusableRecordedHotkeyIsNeverSaved)
{
    auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
    page->show();
    // A letter without a modifier.
    page->handleHotkeyRecorded(HotkeyConfig{40, 0, 0, false, false, QStringLiteral("K")});
    EXPECT_TRUE(m_savedHotkeys.empty());
    EXPECT_EQ(m_hotkey, HotkeyConfig::defaultConfig());

    const HotkeyConfig controlK{40, 0x40000, 0, false, false, QStringLiteral("Ctrl K")};
    // Confirms first that the policy has no objection to this combination, so a missing save
    // further down can only come from the page.
    ASSERT_FALSE(HotkeyConfigurationPolicy::issue(controlK));
    page->handleHotkeyRecorded(controlK);
    ASSERT_EQ(m_savedHotkeys.size(), 1u);
    EXPECT_EQ(m_savedHotkeys.front(), controlK);
    // The keycaps show the new hotkey at once, not when the tab is next shown.
    EXPECT_EQ(page->hotkeyRecorder()->config(), controlK);

    // Resetting has to reach both places: the hotkey held behind the page and the keycaps already
    // drawn on it.
    page->resetHotkeyToDefault();
    EXPECT_EQ(m_hotkey, HotkeyConfig::defaultConfig());
    EXPECT_EQ(page->hotkeyRecorder()->config(), HotkeyConfig::defaultConfig());
}

TEST_F(SettingsPagesTest, AFourKeyHotkeyStaysOnOneRowInTheMainWindow)
{
    // Three modifiers and one letter give four keycaps. The test uses the real window and not the
    // bare page from make(), because the sidebar and margins take width away from the row.
    m_hotkey = HotkeyConfig{40, keyflags::kControl | keyflags::kOption | keyflags::kShift, 0, false, false,
                            QStringLiteral("Ctrl Alt Shift K")};
    auto window = makeWindow();
    window->navigation()->setSelectedTab(SidebarTab::inputSettings);
    auto *page = qobject_cast<InputSetupScreen *>(window->currentPage());
    ASSERT_TRUE(page);
    // The keycaps get their final positions when the layout events run; before that their
    // coordinates mean nothing.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QList<PhysicalKeycapView *> keycaps = page->hotkeyRecorder()->keycapSequence()->keycapViews();
    ASSERT_EQ(keycaps.size(), 4);
    for (PhysicalKeycapView *keycap : keycaps) {
        // A widget's own y is relative to its parent, so keycaps in different containers could
        // share a value while sitting on different rows. Mapping each top edge to the window gives
        // comparable numbers, and a wrapped keycap would show a larger y than the first one.
        EXPECT_EQ(keycap->mapTo(window.get(), QPoint(0, 0)).y(), keycaps.front()->mapTo(window.get(), QPoint(0, 0)).y())
            << keycap->accessibleName().toStdString();
    }
}

// The row needs both conditions at once, and the display text is compared with its case: "FN" on a
// keyboard with the key shows the row, "Fn" on the same keyboard does not.
TEST_F(SettingsPagesTest, FnRowOnlyForAnFnHotkeyOnAKeyboardThatReportsFn)
{
    struct Case {
        const char *display;
        bool keyboardHasFn;
        bool shown;
    };
    for (const Case &c : {Case{"FN", true, true}, Case{"FN", false, false}, Case{"Fn", true, false},
                          Case{"Left Alt", true, false}}) {
        // Both values are set before the page is made, so each round sees a page built from its
        // own case and not one that had to update itself.
        m_hasFnKey = c.keyboardHasFn;
        m_hotkey.displayString = QString::fromLatin1(c.display);
        auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
        page->show();
        // A failed EXPECT lets the loop go on, so the message carries the case; without it there
        // would be no telling which round failed.
        EXPECT_EQ(isShownIn(page->fnKeyRow(), page.get()), c.shown) << c.display << " fn=" << c.keyboardHasFn;
    }
}

TEST_F(SettingsPagesTest, GrantedRowsHideTheirButtonAndASuspendedPageIsInert)
{
    // Only the microphone is missing here, so its row offers a button while the accessibility row,
    // already granted, hides its own.
    m_permissions.microphone = false;
    auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
    page->show();
    EXPECT_TRUE(isShownIn(page->microphoneRow()->actionButton(), page.get()));
    EXPECT_FALSE(isShownIn(page->accessibilityRow()->actionButton(), page.get()));
    page->microphoneRow()->actionButton()->click();
    EXPECT_EQ(m_permissions.microphoneRequests, 1);
    EXPECT_GE(InputSetupScreen::actionButtonWidth(), 120);
    EXPECT_EQ(page->microphoneRow()->actionButton()->width(), InputSetupScreen::actionButtonWidth());

    // The flag is changed first and announced afterwards, so the page finds the new state when it
    // is told to look.
    m_permissions.suspended = true;
    m_permissions.announce();
    EXPECT_FALSE(page->isEnabled());
    EXPECT_FALSE(page->hotkeyRecorder()->isEnabled());
}

TEST_F(SettingsPagesTest, TextDisplayFrequencyRowFollowsTheMode)
{
    const QString modeKey = QString::fromLatin1(segmentationkeys::kTextDisplayMode);
    const QString frequencyKey = QString::fromLatin1(segmentationkeys::kTextDisplayFrequency);
    // Both values are stored before the page exists. The frequency is given a value other than the
    // fallback "normal", so that the check after the mode change can tell a kept value from a
    // replaced one.
    m_standard.setValue(modeKey, QStringLiteral("afterRecording"));
    m_standard.setValue(frequencyKey, QStringLiteral("aggressive"));
    auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
    page->show();
    EXPECT_FALSE(isShownIn(page->textDisplayFrequencyRow(), page.get()));
    QComboBox *mode = page->textDisplayModePicker();
    // QComboBox emits activated when a user picks an entry, not when code sets the index. Emitting
    // it by hand runs the page's handler but does not move the selection by itself, so what the
    // checks see next was done by the page. The other picker tests use the same method.
    mode->activated(mode->findData(QStringLiteral("whileSpeaking")));
    EXPECT_EQ(m_standard.value(modeKey).toString(), QStringLiteral("whileSpeaking"));
    EXPECT_TRUE(isShownIn(page->textDisplayFrequencyRow(), page.get()));
    EXPECT_EQ(page->textDisplayFrequencyPicker()->currentData().toString(), QStringLiteral("aggressive"));

    // These writes come from outside while the page is open, and neither word is a known choice.
    // The pickers fall back for display: the mode reads whileSpeaking and the frequency goes from
    // aggressive to normal.
    m_standard.setValue(modeKey, QStringLiteral("sideways"));
    m_standard.setValue(frequencyKey, QStringLiteral("sometimes"));
    EXPECT_EQ(page->textDisplayModePicker()->currentData().toString(), QStringLiteral("whileSpeaking"));
    EXPECT_EQ(page->textDisplayFrequencyPicker()->currentData().toString(), QStringLiteral("normal"));
}

TEST_F(SettingsPagesTest, InteractionModePickerWritesThroughItsSetting)
{
    // Starts from hold so that picking toggle is a real change.
    m_interaction.setMode(RecordingHotkeyInteractionMode::hold);
    auto page = make<InputSetupScreen>(SidebarTab::inputSettings);
    page->show();
    QComboBox *picker = page->interactionModePicker();
    picker->activated(picker->findData(int(RecordingHotkeyInteractionMode::toggle)));
    EXPECT_EQ(m_interaction.mode(), RecordingHotkeyInteractionMode::toggle);
    // The picker's entries carry the mode as an integer, but the shared store gets the word.
    // Renumbering the enum would therefore leave stored choices readable.
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.recordingHotkeyInteractionMode")).toString(),
              QStringLiteral("toggle"));
    EXPECT_TRUE(page->hotkeyHint()->text().contains(localizedString("settings.hotkey_hint_toggle")));
}

// ---- Recording devices ----

struct DeviceCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters and digits.
    const char *name;
    // Device ids, not display names. The fallback is kept in the settings as the selected input
    // device.
    const char *preferred;
    const char *fallback;
    bool fallbackShown;
    bool indicatorShown;
    bool reminderShown;
};

// SettingsPagesTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class DeviceSectionVisibility : public SettingsPagesTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceSectionVisibility, RowsFollowThePreferredAndFallbackChoice)
{
    // Both microphones exist in every case, so the expected rows depend on the choice alone and
    // not on a missing device. The refreshed list is given a few event passes to arrive before the
    // section is built.
    m_catalog.addDevice(QStringLiteral("usb-mic"), QStringLiteral("USB Mic"));
    m_catalog.addDevice(QStringLiteral("desk-mic"), QStringLiteral("Desk Mic"));
    m_devices.refresh();
    settleEvents();
    // The two switches are given values before the section exists. If hiding or showing a row
    // wrote its switch back with another value, the checks at the end would notice.
    m_deviceSettings.setShowMicrophoneIndicator(false);
    m_deviceSettings.setSuppressPreferredDeviceOfflineReminder(true);
    m_deviceSettings.setPreferredAudioInputDeviceId(QString::fromLatin1(GetParam().preferred));
    m_deviceSettings.setSelectedAudioInputDeviceId(QString::fromLatin1(GetParam().fallback));
    RecordingDeviceSettingsSection section(m_deviceSettings, m_devices, {});
    section.show();
    // Plain isVisible() is enough here because the section itself has been shown.
    EXPECT_EQ(section.fallbackRow()->isVisible(), GetParam().fallbackShown);
    EXPECT_EQ(section.indicatorRow()->isVisible(), GetParam().indicatorShown);
    EXPECT_EQ(section.reminderRow()->isVisible(), GetParam().reminderShown);
    // Hidden or not, the stored values are untouched.
    EXPECT_FALSE(m_deviceSettings.showMicrophoneIndicator());
    EXPECT_TRUE(m_deviceSettings.suppressPreferredDeviceOfflineReminder());
}

// A preferred device of system_default hides all three rows. A concrete one shows the fallback and
// reminder rows, and the indicator row needs the fallback to differ from it as well: usb-mic with
// desk-mic gives true, true, true, but usb-mic with usb-mic gives true, false, true.
INSTANTIATE_TEST_SUITE_P(
    Choices, DeviceSectionVisibility,
    ::testing::Values(DeviceCase{"systemDefault", "system_default", "usb-mic", false, false, false},
                      DeviceCase{"preferredWithDefaultFallback", "usb-mic", "system_default", true, true, true},
                      DeviceCase{"preferredWithOtherFallback", "usb-mic", "desk-mic", true, true, true},
                      DeviceCase{"sameDevice", "usb-mic", "usb-mic", true, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsPagesTest, FallbackPickerListsEachDeviceOnceAndKeepsAVanishedChoice)
{
    m_catalog.addDevice(QStringLiteral("usb-mic"), QStringLiteral("USB Mic"));
    m_devices.refresh();
    settleEvents();
    m_deviceSettings.setPreferredAudioInputDeviceId(QStringLiteral("usb-mic"));
    // This id was not added to the catalog, which makes it a device that was chosen once and is
    // now unplugged.
    m_deviceSettings.setSelectedAudioInputDeviceId(QStringLiteral("gone-mic"));
    RecordingDeviceSettingsSection section(m_deviceSettings, m_devices, {});
    QComboBox *picker = section.fallbackPicker();
    QStringList values;
    for (int i = 0; i < picker->count(); ++i)
        values.append(picker->itemData(i).toString());
    EXPECT_EQ(values.count(QStringLiteral("system_default")), 1) << values.join(',').toStdString();
    EXPECT_EQ(values.first(), QStringLiteral("system_default"));
    EXPECT_TRUE(values.contains(QStringLiteral("usb-mic")));
    // An index of -1 means an empty selection. Picking some other entry here would show a choice
    // the user did not make, and the next check makes sure the stored id survives too.
    EXPECT_EQ(picker->currentIndex(), -1) << "a vanished fallback matches no entry";
    EXPECT_EQ(m_deviceSettings.selectedAudioInputDeviceId(), QStringLiteral("gone-mic"));

    // The preferred row keeps its vanished choice too, and says it is missing.
    m_deviceSettings.setPreferredAudioInputDeviceId(QStringLiteral("gone-mic"));
    // The two pickers treat a missing device differently. The fallback picker selects nothing,
    // while this one must hold an entry for the missing id, since currentData() returns it.
    EXPECT_EQ(section.preferredRow()->picker()->currentData().toString(), QStringLiteral("gone-mic"));
    section.show();
    EXPECT_TRUE(section.preferredRow()->missingWarning()->isVisible());
}

TEST_F(SettingsPagesTest, ChoosingAPreferredMicrophoneShowsItsFurtherRows)
{
    m_catalog.addDevice(QStringLiteral("usb-mic"), QStringLiteral("USB Mic"));
    m_devices.refresh();
    settleEvents();
    std::vector<AudioInputDevice> chosen;
    // The section reports the whole device, name included, and the callback writes the id to the
    // settings. The fallback row then has to appear without the section being rebuilt.
    RecordingDeviceSettingsSection section(m_deviceSettings, m_devices, [&](const AudioInputDevice &device) {
        chosen.push_back(device);
        m_deviceSettings.setPreferredAudioInputDeviceId(device.id);
    });
    section.show();
    EXPECT_FALSE(section.fallbackRow()->isVisible());
    QComboBox *picker = section.preferredRow()->picker();
    // Fixes the position of the system default, which the activated(0) further down relies on.
    EXPECT_EQ(picker->itemData(0).toString(), QStringLiteral("system_default"));
    picker->activated(picker->findData(QStringLiteral("usb-mic")));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().name, QStringLiteral("USB Mic")) << "the name goes with the choice";
    EXPECT_TRUE(section.fallbackRow()->isVisible());
    EXPECT_FALSE(section.preferredRow()->missingWarning()->isVisible());
    picker->activated(0);
    EXPECT_EQ(chosen.back(), AudioInputDevice::systemDefault());
    EXPECT_FALSE(section.fallbackRow()->isVisible());
}

TEST_F(SettingsPagesTest, TurningTheReminderOffIsStoredAtOnce)
{
    m_deviceSettings.setPreferredAudioInputDeviceId(QStringLiteral("usb-mic"));
    {
        // The section lives in its own block so that it is gone before the file is read again. The
        // switch and the stored key have opposite meanings: checked means remind, so switching it
        // off stores suppress as true.
        RecordingDeviceSettingsSection section(m_deviceSettings, m_devices, {});
        ASSERT_TRUE(section.reminderSwitch()->isChecked());
        section.reminderSwitch()->click();
    }
    // A second store over the same file sees only what has reached the disk. Asking m_shared would
    // pass even if the value were still waiting in memory.
    PreferenceStore reread(m_shared.filePath());
    EXPECT_EQ(reread.value(QStringLiteral("Talvenor.suppressPreferredDeviceOfflineReminder")), QVariant(true));
}

// ---- History retention ----

class RetentionTest : public SettingsPagesTest {
protected:
    // Saves `count` dictations, a second apart; returns their texts, oldest first.
    void saveRecordings(int count)
    {
        // The clock moves before each save so that no two recordings share a time; with equal
        // times, which one is newest would not be defined. The ASSERT in this loop leaves only
        // this helper, not the calling test, and it requires the helper to return void.
        for (int i = 0; i < count; ++i) {
            m_clock.advance(std::chrono::seconds(1));
            RecordingDraft draft;
            // The number runs on across calls in the same test. Three recordings are take 0 to
            // take 2, and a second call starts at take 3, so a text identifies one recording.
            draft.originalText = QStringLiteral("take %1").arg(m_saved);
            draft.samples.assign(16, 0.25f);
            draft.durationSeconds = 0.001;
            // The save is a coroutine; waitFor runs the event loop until it has finished, so the
            // next recording starts after this one is stored.
            ASSERT_TRUE(QCoro::waitFor(m_history->saveRecording(std::move(draft))));
            ++m_saved;
        }
    }

    QStringList texts() const
    {
        // The order here is the reverse of saveRecordings: the first entry is the latest take. A
        // recording without text gives an empty string and is not skipped, which keeps the size
        // equal to the number of stored recordings.
        QStringList result;
        for (const Recording &recording : m_history->fetchAllRecordings(RecordingRepository::Order::newestFirst))
            result.append(recording.originalText.value_or(QString()));
        return result;
    }

    int m_saved = 0;
};

TEST_F(RetentionTest, KeepingNoneAsksFirstAndCancellingChangesNothing)
{
    m_standard.setValue(kRetentionKey, 100);
    saveRecordings(3);
    SettingsHistoryRetentionSection section(m_standard, *m_history);
    section.show();
    QComboBox *picker = section.picker();
    // Choosing 0 would delete everything, so it only opens the question. Until that is answered,
    // the store, the recordings and the picker must all stay as they are.
    picker->activated(picker->findData(0));
    ASSERT_TRUE(section.confirmation());
    EXPECT_EQ(picker->currentData().toInt(), 100) << "the picker keeps the stored choice while asking";
    // The buttons are found by object name and not by their text, which changes with the language.
    // The events are then run so the answer has taken effect before the store is read.
    section.confirmation()->findChild<QPushButton *>(QStringLiteral("retention-cancel"))->click();
    settleEvents();
    EXPECT_EQ(m_standard.value(kRetentionKey), QVariant(100));
    EXPECT_EQ(texts().size(), 3);
    EXPECT_FALSE(section.setting().isConfirmingNone());

    // The second round shows that a cancelled question can be asked again. This time the
    // confirmation writes 0, empties the history and moves the picker.
    picker->activated(picker->findData(0));
    section.confirmation()->findChild<QPushButton *>(QStringLiteral("retention-confirm"))->click();
    settleEvents();
    EXPECT_EQ(m_standard.value(kRetentionKey), QVariant(0));
    EXPECT_TRUE(texts().isEmpty());
    EXPECT_EQ(picker->currentData().toInt(), 0);

    // Back to 100: nothing further to delete.
    picker->activated(picker->findData(100));
    EXPECT_EQ(m_standard.value(kRetentionKey), QVariant(100));
    EXPECT_TRUE(texts().isEmpty());
}

TEST_F(RetentionTest, LoweringTheLimitKeepsTheNewestRecordings)
{
    m_standard.setValue(kRetentionKey, 200);
    // 150 recordings fit under the limit of 200, so take 0 to take 149 are all still there when
    // the limit drops.
    saveRecordings(150);
    HistoryRetentionSetting setting(m_standard, *m_history);
    EXPECT_EQ(setting.shownPolicy(), HistoryRetentionPolicy::keep200);
    // Lowering to 100 asks nothing, unlike choosing none, and the pruning is done when the call
    // returns. The oldest 50, take 0 to take 49, go; newest first, the rest runs from take 149
    // down to take 50.
    setting.choose(HistoryRetentionPolicy::keep100);
    const QStringList kept = texts();
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.first(), QStringLiteral("take 149"));
    EXPECT_EQ(kept.last(), QStringLiteral("take 50"));
    // The history store obeys the value the setting wrote.
    EXPECT_EQ(historyRetention::current(m_standard), HistoryRetentionPolicy::keep100);
}

TEST_F(RetentionTest, ChoosingTwoHundredLetsTheHistoryGrowPastOneHundred)
{
    HistoryRetentionSetting setting(m_standard, *m_history);
    setting.choose(HistoryRetentionPolicy::keep200);
    // 130 lies between the two limits. A history store still working with 100 would end up with
    // 100 recordings, one that reads the new value keeps them all.
    saveRecordings(130);
    EXPECT_EQ(texts().size(), 130) << "the history store reads the limit the setting wrote";
}

TEST_F(RetentionTest, AnUnknownLimitArrivingIsReplacedByOneHundredAndApplied)
{
    m_standard.setValue(kRetentionKey, 200);
    saveRecordings(120);
    // The setting has to exist before the odd value is written, because it is the change arriving
    // that triggers the repair: 50 becomes 100 in the store and the 120 recordings are cut to 100.
    // No events are run in between, so this happens within setValue().
    HistoryRetentionSetting setting(m_standard, *m_history);
    m_standard.setValue(kRetentionKey, 50);
    EXPECT_EQ(m_standard.value(kRetentionKey), QVariant(100));
    EXPECT_EQ(setting.shownPolicy(), HistoryRetentionPolicy::keep100);
    EXPECT_EQ(texts().size(), 100);
}

TEST_F(RetentionTest, AStoredOddLimitShowsAsOneHundredWithoutPruningUntilChanged)
{
    m_standard.setValue(kRetentionKey, 200);
    saveRecordings(3);
    // Here the odd value is written before the section exists, so no change reaches it. Opening a
    // page must not rewrite the store or delete recordings: the picker shows 100 while the store
    // still says 50.
    m_standard.setValue(kRetentionKey, 50);
    SettingsHistoryRetentionSection section(m_standard, *m_history);
    EXPECT_EQ(section.picker()->currentData().toInt(), 100);
    EXPECT_EQ(m_standard.value(kRetentionKey), QVariant(50));
    EXPECT_EQ(texts().size(), 3);
}

TEST_F(RetentionTest, KeepingNoneInTheMainWindowDropsTheHistoryTab)
{
    const std::unique_ptr<MainWindowView> window = makeWindow();
    window->navigation()->setSelectedTab(SidebarTab::settings);
    auto *page = qobject_cast<SettingsScreen *>(window->currentPage());
    ASSERT_TRUE(page);
    // choose() with none only raises the question; confirm() carries it out. Without the second
    // call the history tab would stay.
    page->retentionSection()->setting().choose(HistoryRetentionPolicy::none);
    page->retentionSection()->setting().confirm();
    EXPECT_FALSE(window->navigation()->visibleTabs().contains(SidebarTab::history));
    // With one tab gone, the others must still open their own pages. A page looked up by its
    // position in the shortened tab list would come out as the wrong class, which the casts would
    // turn into null.
    window->navigation()->setSelectedTab(SidebarTab::inputSettings);
    EXPECT_TRUE(qobject_cast<InputSetupScreen *>(window->currentPage()));
    window->navigation()->setSelectedTab(SidebarTab::lab);
    EXPECT_TRUE(qobject_cast<LabScreen *>(window->currentPage()));
}

// ---- General settings ----

TEST_F(SettingsPagesTest, AFreshStoreShowsTheDefaults)
{
    auto page = make<SettingsScreen>(SidebarTab::settings);
    page->show();
    EXPECT_FALSE(page->launchAtLoginSwitch()->isChecked());
    EXPECT_FALSE(page->startHiddenSwitch()->isChecked());
    EXPECT_TRUE(page->confirmBeforeQuitSwitch()->isChecked());
    EXPECT_TRUE(page->warmupHintSwitch()->isChecked());
    // With no stored value the completed capsule's edit button stays for 3 seconds.
    EXPECT_EQ(page->editButtonDurationPicker()->currentData().toInt(), 3);
    EXPECT_EQ(page->languagePicker()->currentText(), QStringLiteral("English"));
    EXPECT_FALSE(page->launchErrorLabel()->isVisible());

    page->confirmBeforeQuitSwitch()->click();
    page->warmupHintSwitch()->click();
    // The two switches write to different stores: quitting goes to the shared one, the warm-up
    // hint to the standard one. Comparing with QVariant(false) also fails when the key is missing,
    // since an empty QVariant is not equal to false.
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.confirmBeforeQuit")), QVariant(false));
    EXPECT_EQ(m_standard.value(QStringLiteral("Talvenor.showWarmupSuccessHint")), QVariant(false));
    page->editButtonDurationPicker()->activated(2);
    EXPECT_EQ(m_standard.value(QStringLiteral("Talvenor.completedEditButtonDisplaySeconds")), QVariant(8));
    page->onboardingButton()->click();
    page->onboardingButton()->click();
    EXPECT_EQ(m_onboardingOpenings, 2);
}

// The capsule reads the time the user picks here from the same store, under the same key.
TEST_F(SettingsPagesTest, TheChosenEditButtonDurationIsHowLongTheCompletedCapsuleStays)
{
    auto page = make<SettingsScreen>(SidebarTab::settings);
    // Entry 1 is 5 seconds. A duration other than the default 3 is needed, because a capsule that
    // ignored the choice would otherwise end at the expected moment anyway.
    page->editButtonDurationPicker()->activated(1);
    ASSERT_EQ(page->editButtonDurationPicker()->currentData().toInt(), 5);
    // The capsule gets a clock that moves only when told, so the five seconds take no real time
    // and the edge can be tested to the millisecond.
    talvenor::testing::ManualClock clock;
    OverlayStateProvider state({});
    AudioLevelProvider levels;
    RecordingOverlayPanel capsule(RecordingOverlayPanel::Dependencies{.clock = clock,
                                                                      .state = state,
                                                                      .levels = levels,
                                                                      .preferences = &m_standard,
                                                                      .compositing = CompositingManager::current()});
    int ended = 0;
    QObject::connect(&capsule, &RecordingOverlayPanel::transientLookEnded, [&ended] { ++ended; });
    capsule.apply(CapsuleLook{.kind = CapsuleLook::Kind::completed, .presentation = 1});
    // 5 seconds are 5000 ms. At 4999 the look must still be there, and the one further millisecond
    // ends it exactly once.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_EQ(ended, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ended, 1);
}

TEST_F(SettingsPagesTest, AnOddEditButtonDurationMatchesNoEntryAndTheLanguagePickerSwitchesLanguage)
{
    // 4 lies between two offered durations. The picker shows no selection instead of rounding to a
    // neighbour.
    m_standard.setValue(QStringLiteral("Talvenor.completedEditButtonDisplaySeconds"), 4);
    auto page = make<SettingsScreen>(SidebarTab::settings);
    EXPECT_EQ(page->editButtonDurationPicker()->currentIndex(), -1);
    page->languagePicker()->activated(0);
    EXPECT_EQ(LanguageManager::shared()->language(), AppLanguage::zhHans);
    // Each language is listed under its own name, so a user who cannot read the current interface
    // can still find theirs. The names must not change with the switch just made.
    EXPECT_EQ(page->languagePicker()->itemText(0), QStringLiteral("简体中文"));
    EXPECT_EQ(page->languagePicker()->itemText(1), QStringLiteral("English"));
}

TEST_F(SettingsPagesTest, ChoosingALanguageRedrawsTheOpenPageInIt)
{
    const std::unique_ptr<MainWindowView> window = makeWindow();
    window->navigation()->setSelectedTab(SidebarTab::settings);
    auto *page = qobject_cast<SettingsScreen *>(window->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Settings"));
    page->languagePicker()->activated(0);
    // The window may build a new page for the new language, so the page is fetched again after the
    // events have run and the old pointer is not used any more.
    settleEvents();
    auto *redrawn = qobject_cast<SettingsScreen *>(window->currentPage());
    ASSERT_TRUE(redrawn);
    EXPECT_EQ(redrawn->titleLabel()->text(), QStringLiteral("设置"));
    EXPECT_EQ(redrawn->languagePicker()->currentText(), QStringLiteral("简体中文"));
    // Redrawing must not send the user back to another tab.
    EXPECT_EQ(window->navigation()->selectedTab(), SidebarTab::settings);
}

// ---- Translate card and trigger phrases ----

TEST_F(SettingsPagesTest, TranslateCardShowsItsRowsOnlyWithTheSwitchOnAndALanguageModel)
{
    const QString switchKey = QString::fromLatin1(sessionkeys::kAutoTranslateEnabled);
    MultimodalConfig disabled = MultimodalConfig::installationDefault();
    // Switching the transcription route off leaves the store without a usable language route. The
    // ASSERT below confirms that before the card is judged by it.
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(disabled);
    AITranslationSection card({m_dictation, store(), *LanguageManager::shared(), m_standard, m_shared});
    card.show();
    ASSERT_FALSE(store().isLanguageRouteAvailable());
    EXPECT_FALSE(card.translationSwitch()->isEnabled());
    // The stored choice is absent and counts as on. The missing model disables the switch but must
    // not turn it off, so translation comes back by itself once a model is set up.
    EXPECT_TRUE(card.translationSwitch()->isChecked()) << "keeps its stored position";
    EXPECT_FALSE(card.phraseRow()->isVisible());
    EXPECT_FALSE(card.targetRows()->isVisible());
    EXPECT_EQ(card.switchRow()->descriptionLabel()->text(), localizedString("ai.translation_requires_model"));

    // The card is already open when the configuration changes, so the row has to appear by an
    // update and not because the card is built again.
    storeConfig(languageModelConfig());
    ASSERT_TRUE(store().isLanguageRouteAvailable());
    EXPECT_TRUE(card.phraseRow()->isVisible());
    card.translationSwitch()->click();
    EXPECT_EQ(m_standard.value(switchKey), QVariant(false));
    EXPECT_FALSE(card.phraseRow()->isVisible());
    EXPECT_FALSE(card.targetRows()->isVisible());
}

TEST_F(SettingsPagesTest, TargetPickerShowsEnglishForAnUnusableStoredTargetAndWritesOnlyAChoice)
{
    const QString key = QString::fromLatin1(sessionkeys::kTranslationTargetLanguage);
    // This stored word cannot be used as a target here. The picker shows English in its place but
    // leaves the word in the store; only a choice by the user overwrites it, as the last entry
    // does with "arabic".
    m_shared.setValue(key, QStringLiteral("custom"));
    TranslationTargetSettingsRows rows(false, m_dictation, m_shared);
    EXPECT_EQ(rows.shownTarget(), TranslationTargetLanguage::english);
    EXPECT_EQ(rows.picker()->count(), 12);
    EXPECT_EQ(m_shared.value(key).toString(), QStringLiteral("custom"));
    rows.picker()->activated(rows.picker()->count() - 1);
    EXPECT_EQ(m_shared.value(key).toString(), QStringLiteral("arabic"));
    // A change made elsewhere is followed as well, without a new set of rows.
    m_shared.setValue(key, QStringLiteral("japanese"));
    EXPECT_EQ(rows.shownTarget(), TranslationTargetLanguage::japanese);
}

struct TriggerCase {
    const char *name;
    VoiceCommandAction action;
    QString draft;
    // Empty means the save must succeed. Exactly one of this and the stored phrase is set in a
    // case, and the test reads the stored phrase only when no error is expected.
    std::optional<VoiceCommandSettingsValidationError> error;
    std::optional<QString> stored; // after saving
};

class TriggerSave : public SettingsPagesTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerSave, TrimsChecksAndStoresOnlyAValidPhrase)
{
    const TriggerCase &c = GetParam();
    // The reply phrase is stored explicitly, so the case that collides with it does not depend on
    // what the default happens to be.
    m_dictation.setReplyTrigger(QStringLiteral("帮我回复"));
    TriggerPhraseDraft draft(c.action, m_dictation, [] { return AppLanguage::zhHans; });
    // Kept to compare with after a refused save. It is the phrase in effect, which may be a
    // default with nothing stored.
    const QString before = draft.currentPhrase();
    draft.setDraft(c.draft);
    draft.save();
    EXPECT_EQ(draft.error(), c.error);
    if (c.error) {
        EXPECT_EQ(draft.currentPhrase(), before) << "nothing stored";
        // A refused draft stays exactly as typed, spaces included, so the user can correct it.
        // After a successful save the draft is replaced by the trimmed phrase.
        EXPECT_EQ(draft.draft(), c.draft) << "the draft stays";
        EXPECT_EQ(draft.note(), TriggerPhraseDraft::Note::error);
    } else {
        EXPECT_EQ(draft.currentPhrase(), *c.stored);
        EXPECT_EQ(draft.draft(), *c.stored);
        EXPECT_EQ(draft.note(), TriggerPhraseDraft::Note::none);
    }
}

// Trimming comes before the checks: "  translate this " with its line break is stored as
// "translate this", and three spaces become empty and are refused. A phrase that belongs to
// another action is a duplicate. In the last case translate gets its own default, which does not
// collide with itself and is saved.
INSTANTIATE_TEST_SUITE_P(
    Phrases, TriggerSave,
    ::testing::Values(
        TriggerCase{"trimmed", VoiceCommandAction::translate, QStringLiteral("  translate this \n"), std::nullopt,
                    QStringLiteral("translate this")},
        TriggerCase{"onlySpaces", VoiceCommandAction::translate, QStringLiteral("   "),
                    VoiceCommandSettingsValidationError::emptyTrigger, std::nullopt},
        TriggerCase{"translateAsExplain", VoiceCommandAction::translate, QStringLiteral("帮我解释"),
                    VoiceCommandSettingsValidationError::duplicateTrigger, std::nullopt},
        TriggerCase{"explainAsReply", VoiceCommandAction::explain, QStringLiteral("帮我回复"),
                    VoiceCommandSettingsValidationError::duplicateTrigger, std::nullopt},
        TriggerCase{"explainAsTranslate", VoiceCommandAction::explain, QStringLiteral("帮我翻译"),
                    VoiceCommandSettingsValidationError::duplicateTrigger, std::nullopt},
        TriggerCase{"theDefaultIsStoredToo", VoiceCommandAction::translate, QStringLiteral("帮我翻译"), std::nullopt,
                    QStringLiteral("帮我翻译")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsPagesTest, UnsavedNoteAndCancel)
{
    m_dictation.setExplainTrigger(QStringLiteral("explain please"));
    TriggerPhraseDraft draft(VoiceCommandAction::explain, m_dictation, [] { return AppLanguage::en; });
    TriggerPhraseEditor editor(draft);
    EXPECT_EQ(editor.field()->text(), QStringLiteral("explain please"));
    // The space lands at the end of the text. Trimmed, the draft would equal the stored phrase,
    // yet the note compares what was typed and calls it unsaved.
    QTest::keyClick(editor.field(), Qt::Key_Space);
    EXPECT_EQ(draft.note(), TriggerPhraseDraft::Note::unsaved);
    EXPECT_EQ(editor.noteLabel()->text(), localizedString("lab.trigger_unsaved"));
    QTest::keyClick(editor.field(), Qt::Key_Return); // neither saves nor reverts
    EXPECT_EQ(m_dictation.explainTrigger(), QStringLiteral("explain please"));
    EXPECT_EQ(draft.draft(), QStringLiteral("explain please "));
    // Cancelling goes back to the stored phrase in both the field and the draft, and that also
    // clears the note.
    editor.cancelButton()->click();
    EXPECT_EQ(editor.field()->text(), QStringLiteral("explain please"));
    EXPECT_EQ(draft.note(), TriggerPhraseDraft::Note::none);
}

TEST_F(SettingsPagesTest, ResetsThatCollideKeepTheStoredPhrase)
{
    // The translate default of the interface language is taken by explain.
    m_dictation.setExplainTrigger(QStringLiteral("Please translate"));
    m_dictation.setTranslateTriggerOverride(QStringLiteral("translate now"));
    TriggerPhraseDraft translate(VoiceCommandAction::translate, m_dictation, [] { return AppLanguage::en; });
    // In English the translate default is "Please translate", which explain already uses. The
    // reset is refused and the user's own phrase stays in force, because two actions must not
    // answer to the same words.
    translate.reset();
    EXPECT_EQ(translate.error(), VoiceCommandSettingsValidationError::duplicateTrigger);
    EXPECT_EQ(m_dictation.translateTriggerOverride(), QStringLiteral("translate now"));

    // The reply default is taken by explain: the field shows the default, the store keeps its phrase.
    m_dictation.setExplainTrigger(QStringLiteral("帮我回复"));
    m_dictation.setReplyTrigger(QStringLiteral("reply now"));
    TriggerPhraseDraft reply(VoiceCommandAction::reply, m_dictation, [] { return AppLanguage::en; });
    reply.reset();
    EXPECT_EQ(reply.draft(), QStringLiteral("帮我回复"));
    EXPECT_EQ(reply.error(), VoiceCommandSettingsValidationError::duplicateTrigger);
    EXPECT_EQ(m_dictation.replyTrigger(), QStringLiteral("reply now"));

    // A reset that succeeds stores the default (the key exists afterwards); translate's removes it.
    m_dictation.setExplainTrigger(QStringLiteral("explain"));
    reply.reset();
    EXPECT_FALSE(reply.error());
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.labsReplyTrigger")).toString(), QStringLiteral("帮我回复"));
    // Translate's default depends on the interface language, so its reset removes the stored key
    // instead of writing a phrase. With explain changed above, nothing collides any more and the
    // English default applies.
    translate.reset();
    EXPECT_FALSE(translate.error());
    EXPECT_FALSE(m_shared.contains(QStringLiteral("Talvenor.labsTranslateTrigger")));
    EXPECT_EQ(translate.draft(), QStringLiteral("Please translate"));
}

TEST_F(SettingsPagesTest, AnUntouchedDefaultDraftFollowsTheInterfaceLanguage)
{
    // The draft asks for the language through a callback that holds a reference to this variable.
    // The variable is therefore changed first and followLanguage() called afterwards, with the old
    // and the new language.
    AppLanguage language = AppLanguage::zhHans;
    TriggerPhraseDraft draft(VoiceCommandAction::translate, m_dictation, [&language] { return language; });
    EXPECT_EQ(draft.draft(), QStringLiteral("帮我翻译"));
    language = AppLanguage::en;
    draft.followLanguage(AppLanguage::zhHans, AppLanguage::en);
    EXPECT_EQ(draft.draft(), QStringLiteral("Please translate"));

    // Text the user typed is not a default, so a language change must leave it alone even though
    // it has not been saved.
    draft.setDraft(QStringLiteral("my own words"));
    draft.followLanguage(AppLanguage::en, AppLanguage::zhHans);
    EXPECT_EQ(draft.draft(), QStringLiteral("my own words"));

    // A stored phrase, even the default one, no longer follows.
    draft.setDraft(QStringLiteral("Please translate"));
    // Saving turns the default text into a stored phrase. From then on it counts as the user's
    // choice, and going back to Chinese no longer replaces it.
    draft.save();
    language = AppLanguage::zhHans;
    draft.followLanguage(AppLanguage::en, AppLanguage::zhHans);
    EXPECT_EQ(draft.draft(), QStringLiteral("Please translate"));
    EXPECT_EQ(draft.currentPhrase(), QStringLiteral("Please translate"));
}

TEST(AutoTranslateSwitch, ReadsATypedBooleanAndTreatsAnythingElseAsOn)
{
    // No page is involved, so a temporary folder takes the place of the fixture. It is declared
    // before the store and is therefore removed after the store is gone.
    QTemporaryDir folder;
    PreferenceStore store(folder.filePath(QStringLiteral("standard.json")));
    const QString key = QString::fromLatin1(sessionkeys::kAutoTranslateEnabled);
    EXPECT_TRUE(isAutoTranslateEnabled(store)) << "absent";
    store.setValue(key, false);
    EXPECT_FALSE(isAutoTranslateEnabled(store));
    // Read back from the file, the value is still a boolean.
    EXPECT_FALSE(isAutoTranslateEnabled(PreferenceStore(store.filePath())));
    store.setValue(key, true);
    EXPECT_TRUE(isAutoTranslateEnabled(store));
    // QVariant::toBool() would turn both the word "false" and the integer 0 into false. The
    // function must look at the type first: only a real boolean can switch translation off, and
    // everything else, a missing key included, means on.
    store.setValue(key, QStringLiteral("false"));
    EXPECT_TRUE(isAutoTranslateEnabled(store)) << "a string";
    store.setValue(key, 0);
    EXPECT_TRUE(isAutoTranslateEnabled(store)) << "an integer";
}

// ---- Labs ----

TEST_F(SettingsPagesTest, MasterSwitchOffTurnsEveryLabFeatureOffInBothStores)
{
    auto page = make<LabScreen>(SidebarTab::lab);
    page->show();
    EXPECT_FALSE(page->explainCard()->isVisible()) << "only the master card while labs are off";
    page->masterSwitch()->click();
    EXPECT_TRUE(m_dictation.labsEnabled());
    EXPECT_TRUE(page->explainCard()->isVisible());
    EXPECT_FALSE(page->replySwitch()->isChecked());

    // Features are turned on in two ways, through the settings object and directly by key in the
    // shared store, so that switching the labs off has something to clear.
    m_dictation.setLabsReplyAssistantEnabled(true);
    m_shared.setValue(QStringLiteral("Talvenor.labsEnablePinyinInput"), true);
    page->masterSwitch()->click();
    // Each key is checked in both stores. A missing key would not equal QVariant(false), so false
    // has to be written out, including for features that were not turned on.
    for (const char *key : {"Talvenor.labsAutoExplainEnabled", "Talvenor.labsEnableLocalASR",
                            "Talvenor.labsReplyAssistantEnabled", "Talvenor.labsEnablePinyinInput"}) {
        EXPECT_EQ(m_standard.value(QLatin1String(key)), QVariant(false)) << key;
        EXPECT_EQ(m_shared.value(QLatin1String(key)), QVariant(false)) << key;
    }
    // Turning the labs on again only opens the page; the earlier feature choices are gone and have
    // to be made anew.
    page->masterSwitch()->click();
    EXPECT_FALSE(page->replySwitch()->isChecked()) << "a feature stays off when the lab comes back";
}

TEST_F(SettingsPagesTest, LabFeaturesNeedTheirModels)
{
    // Everything is switched on in the stored settings before the models are taken away, so
    // whatever appears as off below is due to the missing models.
    m_dictation.setLabsEnabled(true);
    m_dictation.setLabsAutoExplainEnabled(true);
    m_dictation.setLabsReplyAssistantEnabled(true);
    MultimodalConfig disabled = MultimodalConfig::installationDefault();
    disabled.transcriptionRoute = TranscriptionRoute::disabled;
    storeConfig(disabled);
    ASSERT_FALSE(store().isLanguageRouteAvailable());
    ASSERT_FALSE(store().isVisionRouteAvailable());
    auto page = make<LabScreen>(SidebarTab::lab);
    page->show();
    // Unlike the translate switch, which keeps its position, this one shows off while its model is
    // missing. That is display only: the stored value remains true and must not be overwritten.
    EXPECT_FALSE(page->explainSwitch()->isChecked()) << "shows off without a language model";
    EXPECT_FALSE(page->explainSwitch()->isEnabled());
    EXPECT_TRUE(m_dictation.labsAutoExplainEnabled()) << "the stored value is kept";
    EXPECT_FALSE(page->explainPhraseRow()->isVisible());
    EXPECT_FALSE(page->replySwitch()->isEnabled());
    EXPECT_FALSE(page->replyPhraseRow()->isVisible());
    EXPECT_EQ(page->replyRow()->descriptionLabel()->text(), localizedString("lab.reply_assistant_requires_model"));
    // Each switch that cannot be turned on says why.
    EXPECT_EQ(page->explainRow()->descriptionLabel()->text(), localizedString("lab.auto_explain_requires_model"));
}

TEST_F(SettingsPagesTest, AVisionModelAloneServesTheReplyAssistantButNotExplain)
{
    m_dictation.setLabsEnabled(true);
    m_dictation.setLabsReplyAssistantEnabled(true);
    MultimodalConfig config = languageModelConfig();
    // The language slot keeps its model but loses the key of its provider, which is enough to
    // close the language route. The two ASSERTs confirm that the vision route is still open, since
    // a key shared by both would have closed it too.
    config.apiKeys.remove(MultimodalConfig::apiKeyDictionaryKey(ModelRole::language, config.slot(ModelRole::language)->provider));
    storeConfig(config);
    ASSERT_FALSE(store().isLanguageRouteAvailable());
    ASSERT_TRUE(store().isVisionRouteAvailable());
    auto page = make<LabScreen>(SidebarTab::lab);
    page->show();
    EXPECT_FALSE(page->explainSwitch()->isEnabled());
    EXPECT_EQ(page->explainRow()->descriptionLabel()->text(), localizedString("lab.auto_explain_requires_model"));
    // The reply assistant accepts a vision model in place of a language model, so it keeps its
    // normal description and its phrase row while explain asks for a model.
    EXPECT_TRUE(page->replySwitch()->isEnabled());
    EXPECT_TRUE(page->replyPhraseRow()->isVisible());
    EXPECT_EQ(page->replyRow()->descriptionLabel()->text(), localizedString("lab.reply_assistant_toggle_desc"));
}

TEST_F(SettingsPagesTest, LeavingTheLabPageDropsAnUnsavedDraft)
{
    m_dictation.setLabsEnabled(true);
    auto page = make<LabScreen>(SidebarTab::lab);
    page->show();
    page->explainDraft().setDraft(QStringLiteral("half typed"));
    page->explainDraft().setDraft(QStringLiteral(""));
    // Saving an empty phrase is refused, which leaves both an odd draft and an error on the page.
    // Both have to disappear when the page is left.
    page->explainDraft().save();
    ASSERT_TRUE(page->explainDraft().error());
    // Hiding and showing the same page object is how a tab change looks to it. The draft must then
    // hold the phrase in effect again, without the old error.
    page->hide();
    page->show();
    EXPECT_EQ(page->explainDraft().draft(), QStringLiteral("帮我解释"));
    EXPECT_FALSE(page->explainDraft().error());
}

} // namespace
