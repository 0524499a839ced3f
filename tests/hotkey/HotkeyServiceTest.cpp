/*
 * Feeds made-up key and mouse events to a HotkeyService through fake event sources and checks the
 * callbacks, the activity count and how the service moves between its tap and the fallback
 * monitors. The fixture stores a hotkey, builds the service and logs its signals as short words,
 * which takeCalls hands over and clears. Time and permission are under the test's control:
 * advancing m_clock fires the health check, and m_trusted answers the permission question. Work
 * the service puts off happens only when a test calls runMainQueue, so checks before and after
 * that call tell immediate effects from queued ones.
 */
#include "FakeKeyEventSources.h"
#include "HotkeyTestSupport.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyPreferenceKeys.h"
#include "hotkey/HotkeyService.h"
#include "platform/PreferenceStore.h"
#include "platform/SyntheticEventTag.h"
#include "platform/TextInputInteractionClock.h"
#include "support/ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

const HotkeyConfig kCommandK{kKeyK, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")};

class HotkeyServiceTest : public ::testing::Test {
protected:
    // The hotkey is saved before the service is built because the service reads it on
    // construction. Without an argument the store is left as it is, which lets a test put its own
    // value there first.
    void create(std::optional<HotkeyConfig> stored = std::nullopt)
    {
        if (stored)
            HotkeyConfig::save(*stored, m_store);
        // The permission callback reads m_trusted each time it is asked, so a test can withdraw
        // permission while the service is running.
        m_service = std::make_unique<HotkeyService>(m_store, m_sources, usLayout(), m_interactions, m_clock,
                                                    [this] { return m_trusted; });
        HotkeyService *service = m_service.get();
        QObject::connect(service, &HotkeyService::hotkeyPressed, [this] { m_calls.push_back("down"); });
        QObject::connect(service, &HotkeyService::hotkeyReleased, [this] { m_calls.push_back("up"); });
        QObject::connect(service, &HotkeyService::hotkeyCancelled, [this] { m_calls.push_back("cancelled"); });
        QObject::connect(service, &HotkeyService::permissionInvalidated, [this] { m_calls.push_back("invalidated"); });
    }
    // Listening has to be enabled before start; otherwise start only reports invalidated and
    // creates no tap, as ListeningNotAllowed shows.
    void startListening(std::optional<HotkeyConfig> stored = std::nullopt)
    {
        create(stored);
        m_service->setListeningEnabled(true);
        m_service->start();
    }
    void send(std::initializer_list<KeyEvent> events)
    {
        for (const KeyEvent &event : events) {
            // The tap is checked before each event because an event or a stop can take it away. A
            // failed check leaves only this helper, and the test itself goes on.
            ASSERT_TRUE(m_sources.tap) << "no tap to send through";
            m_sources.tap->send(event);
        }
    }
    // Empties the log as it reads it, so each expectation covers only the callbacks since the
    // previous one.
    std::vector<std::string> takeCalls() { return std::exchange(m_calls, {}); }

    QTemporaryDir m_folder;
    PreferenceStore m_store{m_folder.filePath(QStringLiteral("shared.json"))};
    FakeKeyEventSources m_sources;
    TextInputInteractionClock m_interactions;
    ManualClock m_clock;
    bool m_trusted = true;
    // Declared after the store, sources, counter and clock it works with, so it is destroyed
    // before them.
    std::unique_ptr<HotkeyService> m_service;
    std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;

// Sequences of tap events for each kind of hotkey and the callbacks they give.
struct PressCase {
    const char *name;
    HotkeyConfig hotkey;
    std::vector<KeyEvent> events;
    Calls expected;
};

class HotkeyPresses : public HotkeyServiceTest, public ::testing::WithParamInterface<PressCase> {};

// The whole list is sent before the log is read, so a case checks the order of the callbacks but
// not which event caused which. There must be a tap even for an unusable hotkey, since the events
// go straight to it.
TEST_P(HotkeyPresses, GiveTheirCallbacks)
{
    startListening(GetParam().hotkey);
    for (const KeyEvent &event : GetParam().events)
        m_sources.tap->send(event);
    EXPECT_EQ(takeCalls(), GetParam().expected);
}

constexpr std::uint64_t kFnHeld = keyflags::kFunction;
// A lone modifier names its side by keycode and device mask: 58 with 0x20 is the left Option, 61
// with 0x40 the right one. The general modifier flags stay 0.
const HotkeyConfig kLeftOption = HotkeyConfig{58, 0, 0x20, false, true, QStringLiteral("Left Alt")};

// A press gives one down and then either up or cancelled, not both. In fn_with_typed_key Fn gives
// down, A gives cancelled, and neither K nor the release of Fn adds anything. Only lone modifiers
// can be cancelled; a combination ends with up whether K or Command goes first. A combination also
// needs its exact modifiers when pressed, so an extra Shift keeps it silent. Shift does not cancel
// a held Fn, but the right Option cancels a held left one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HotkeyPresses,
    ::testing::Values(
        PressCase{"combination_press_release", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), keyUp(kKeyK, kLeftCommandHeld)}, {"down", "up"}},
        PressCase{"combination_auto_repeat", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), keyDown(kKeyK, kLeftCommandHeld), keyUp(kKeyK, kLeftCommandHeld)},
                  {"down", "up"}},
        PressCase{"combination_extra_shift", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld | kLeftShiftHeld), keyUp(kKeyK, kLeftCommandHeld | kLeftShiftHeld)}, {}},
        PressCase{"combination_other_key", kCommandK, {keyDown(kKeyA, kLeftCommandHeld), keyUp(kKeyA, kLeftCommandHeld)}, {}},
        PressCase{"combination_command_released_first", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), flagsChanged(55, 0), keyUp(kKeyK, 0)}, {"down", "up"}},
        PressCase{"combination_shift_joins_while_held", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), flagsChanged(56, kLeftCommandHeld | kLeftShiftHeld),
                   keyUp(kKeyK, kLeftCommandHeld | kLeftShiftHeld)},
                  {"down", "up"}},
        PressCase{"combination_never_cancels", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), keyDown(kKeyA, kLeftCommandHeld), keyUp(kKeyK, kLeftCommandHeld)},
                  {"down", "up"}},
        PressCase{"combination_from_device_mask", HotkeyConfig{kKeyK, 0, 0x10, false, false, {}},
                  {keyDown(kKeyK, kLeftCommandHeld), keyUp(kKeyK, kLeftCommandHeld)}, {"down", "up"}},
        PressCase{"fn_press_release", HotkeyConfig::fnPreset(),
                  {flagsChanged(63, kFnHeld), flagsChanged(63, 0)}, {"down", "up"}},
        PressCase{"fn_with_typed_key", HotkeyConfig::fnPreset(),
                  {flagsChanged(63, kFnHeld), keyDown(kKeyA, kFnHeld), keyDown(kKeyK, kFnHeld), flagsChanged(63, 0)},
                  {"down", "cancelled"}},
        PressCase{"fn_with_shift", HotkeyConfig::fnPreset(),
                  {flagsChanged(63, kFnHeld), flagsChanged(56, kFnHeld | kLeftShiftHeld), flagsChanged(56, kFnHeld),
                   flagsChanged(63, 0)},
                  {"down", "up"}},
        PressCase{"fn_typed_key_before_press", HotkeyConfig::fnPreset(),
                  {keyDown(kKeyA, 0), flagsChanged(63, kFnHeld), flagsChanged(63, 0)}, {"down", "up"}},
        PressCase{"left_option_press_release", kLeftOption,
                  {flagsChanged(58, kLeftOptionHeld), flagsChanged(58, 0)}, {"down", "up"}},
        PressCase{"left_option_with_right_option", kLeftOption,
                  {flagsChanged(58, kLeftOptionHeld), flagsChanged(61, kLeftOptionHeld | keyflags::kRightOptionDevice),
                   flagsChanged(61, kLeftOptionHeld), flagsChanged(58, 0)},
                  {"down", "cancelled"}},
        PressCase{"left_option_with_typed_key", kLeftOption,
                  {flagsChanged(58, kLeftOptionHeld), keyDown(kKeyK, kLeftOptionHeld), keyDown(kKeyA, kLeftOptionHeld),
                   flagsChanged(58, 0)},
                  {"down", "cancelled"}},
        PressCase{"right_option_ignores_left", HotkeyConfig{61, 0, 0x40, false, true, {}},
                  {flagsChanged(58, kLeftOptionHeld), flagsChanged(58, 0), flagsChanged(61, kRightOptionHeld),
                   flagsChanged(61, 0)},
                  {"down", "up"}},
        PressCase{"unusable_stored_hotkey_is_silent", HotkeyConfig{54, 0, 0x10, false, true, {}},
                  {flagsChanged(54, keyflags::kCommand | 0x10), flagsChanged(54, 0)}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The two masks differ in the single bit 0x800, the one for key ups. A lone modifier is released
// through a flag change, so it needs no key ups; a combination ends with the release of its key.
// The mask has to follow the hotkey in both directions.
TEST_F(HotkeyServiceTest, EventMaskAddsKeyUpsOnlyForCombinations)
{
    startListening(kLeftOption);
    EXPECT_EQ(m_sources.lastMask, 0x200140Au);
    m_service->updateHotkey(kCommandK);
    EXPECT_EQ(m_sources.lastMask, 0x2001C0Au);
    m_service->updateHotkey(HotkeyConfig::fnPreset());
    EXPECT_EQ(m_sources.lastMask, 0x200140Au);
}

TEST_F(HotkeyServiceTest, CreationNormalisesWithoutStoring)
{
    // The stored form has only a device mask and an old label. In memory it becomes the general
    // Command flag with a rebuilt label, while the stored bytes must stay as they were until the
    // user changes the hotkey.
    const HotkeyConfig stored{kKeyA, 0, 0x10, false, false, QStringLiteral("old")};
    HotkeyConfig::save(stored, m_store);
    const QByteArray before = m_store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey)).toByteArray();
    // Called without a hotkey, so nothing is saved a second time and the byte comparison below
    // says something about the constructor alone.
    create();
    EXPECT_EQ(m_service->currentConfig(), (HotkeyConfig{kKeyA, keyflags::kCommand, 0, false, false, QStringLiteral("Super+A")}));
    EXPECT_EQ(m_store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey)).toByteArray(), before);
    EXPECT_FALSE(m_service->hasEventTap()) << "creation does not listen";
    EXPECT_EQ(m_sources.tapsCreated, 0);
}

TEST_F(HotkeyServiceTest, UpdateHotkeyIgnoresUnusableValues)
{
    startListening(kLeftOption);
    const QByteArray before = m_store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey)).toByteArray();
    // A lone Right Super cannot be used, so the call must change nothing: not the config, not the
    // store and not the running tap. The one tap counted is from startListening.
    m_service->updateHotkey(HotkeyConfig{54, 0, 0x10, false, true, QStringLiteral("Right Super")});
    EXPECT_EQ(m_service->currentConfig(), kLeftOption);
    EXPECT_EQ(m_store.value(QLatin1String(hotkeyPreferenceKeys::kCustomHotkey)).toByteArray(), before);
    EXPECT_EQ(m_sources.tapsCreated, 1) << "no restart";
}

TEST_F(HotkeyServiceTest, UpdateHotkeySavesNormalisedAndRestartsWithCleanKeyState)
{
    startListening(kLeftOption);
    send({flagsChanged(58, kLeftOptionHeld)});
    ASSERT_EQ(takeCalls(), Calls{"down"});

    // The device mask 0x08 becomes the general Command flag and the given label is replaced by
    // Super+K, both in memory and in the store.
    m_service->updateHotkey(HotkeyConfig{kKeyK, 0, 0x08, false, false, QStringLiteral("as recorded")});
    const HotkeyConfig expected{kKeyK, keyflags::kCommand, 0, false, false, QStringLiteral("Super+K")};
    EXPECT_EQ(m_service->currentConfig(), expected);
    EXPECT_EQ(HotkeyConfig::load(m_store), expected);
    EXPECT_EQ(m_sources.tapsCreated, 2);

    // The option press that straddled the change gives no release.
    send({flagsChanged(58, 0), keyDown(kKeyK, kLeftCommandHeld)});
    EXPECT_EQ(takeCalls(), Calls{"down"});
}

// A held combination would type its key over and over into the focused program: its key is
// taken from the program while the tap listens for it. Lone modifiers are only listened to.
TEST_F(HotkeyServiceTest, OnlyACombinationOfAnOrdinaryKeyIsTakenFromTheFocusedProgram)
{
    using Grabs = std::vector<std::pair<std::uint16_t, std::uint64_t>>;
    const HotkeyConfig controlShiftSpace{keycodes::kSpace, keyflags::kControl | keyflags::kShift, 0, false, false,
                                         QStringLiteral("Ctrl+Shift+Space")};
    startListening(controlShiftSpace);
    // The list holds the grabs in force at the moment, not a history, so an update has to release
    // the old combination as well as take the new one.
    EXPECT_EQ(m_sources.grabs, (Grabs{{keycodes::kSpace, keyflags::kControl | keyflags::kShift}}));

    m_service->updateHotkey(kCommandK);
    EXPECT_EQ(m_sources.grabs, (Grabs{{kKeyK, keyflags::kCommand}})) << "the old combination is given back";

    m_service->updateHotkey(kLeftOption);
    EXPECT_TRUE(m_sources.grabs.empty()) << "a lone modifier stays listen-only";

    // A combination is set again first so that stop has a grab to release.
    m_service->updateHotkey(kCommandK);
    m_service->stop();
    EXPECT_TRUE(m_sources.grabs.empty()) << "nothing is held once the listener stops";

    // Without a tap nothing would hear the grabbed key: it is left to the focused program.
    m_sources.tapAvailable = false;
    m_service->start();
    EXPECT_TRUE(m_sources.grabs.empty());
}

TEST_F(HotkeyServiceTest, ListeningNotAllowed)
{
    create(kLeftOption);
    // Both conditions are tested in turn: first listening is not enabled, then permission is
    // missing. Each refused start reports invalidated once and does not even try to create a tap.
    m_service->start(); // listening not enabled
    EXPECT_EQ(takeCalls(), Calls{"invalidated"});
    EXPECT_EQ(m_sources.tapsCreated, 0);

    m_service->setListeningEnabled(true);
    m_trusted = false;
    m_service->start();
    EXPECT_EQ(takeCalls(), Calls{"invalidated"});
    EXPECT_EQ(m_sources.tapsCreated, 0);

    m_trusted = true;
    m_service->start();
    EXPECT_TRUE(m_service->hasEventTap());
    m_service->start(); // already listening
    EXPECT_EQ(m_sources.tapsCreated, 1);

    // Trust lost while listening: the next health check stops everything.
    m_trusted = false;
    // The clock has to move far enough for a health check to run, because nothing else tells the
    // service that permission is gone.
    m_clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(takeCalls(), Calls{"invalidated"});
    EXPECT_FALSE(m_service->hasEventTap());
    // The service stops reporting a tap at once, but the tap object is checked only after the main
    // queue has run, which leaves room for a deferred deletion.
    runMainQueue();
    EXPECT_TRUE(m_sources.tap.isNull());
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
}

TEST_F(HotkeyServiceTest, EventsAreIgnoredWhileListeningIsSwitchedOff)
{
    startListening(kLeftOption);
    // Switching listening off does not stop the service: the tap is still there, as send requires,
    // and its events are dropped before they reach the hotkey or the activity counter.
    m_service->setListeningEnabled(false);
    send({flagsChanged(58, kLeftOptionHeld), keyDown(kKeyA)});
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(m_interactions.value(), 0);
}

TEST_F(HotkeyServiceTest, TapThatCannotBeCreatedFallsBackToMonitors)
{
    m_sources.tapAvailable = false;
    startListening(kLeftOption);
    EXPECT_FALSE(m_service->hasEventTap());
    EXPECT_TRUE(m_service->usingNSEventMonitor());
    ASSERT_TRUE(m_sources.localMonitor);
    // The press comes from one monitor and the release from the other, so both must feed the same
    // press state to give a matching down and up.
    m_sources.localMonitor->send(flagsChanged(58, kLeftOptionHeld));
    m_sources.globalMonitor->send(flagsChanged(58, 0));
    EXPECT_EQ(takeCalls(), (Calls{"down", "up"}));
    EXPECT_EQ(m_clock.activeTimerCount(), 1) << "the health check still watches permission";
}

TEST_F(HotkeyServiceTest, TapDisabledAtOnceFallsBackToMonitors)
{
    // Here the tap can be created but does not stay enabled. That has to count as having no tap,
    // or the service would wait for events that do not come.
    m_sources.tapRefusesEnable = true;
    startListening(kLeftOption);
    EXPECT_FALSE(m_service->hasEventTap());
    EXPECT_TRUE(m_service->usingNSEventMonitor());
}

// With neither a tap nor a monitor there is nothing to watch over, so the health check timer must
// not be left running either.
TEST_F(HotkeyServiceTest, NoMonitorsAtAllLeavesNothingRunning)
{
    m_sources.tapAvailable = false;
    m_sources.globalMonitorAvailable = false;
    m_sources.localMonitorAvailable = false;
    startListening(kLeftOption);
    EXPECT_FALSE(m_service->usingNSEventMonitor());
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
}

TEST_F(HotkeyServiceTest, ThirdDisableSwitchesToMonitorsAfterTheQueuedSwitch)
{
    startListening(kLeftOption);
    // The plain pointer is good only until the queued switch runs, since the tap is gone after
    // runMainQueue.
    FakeKeyEventTap *tap = m_sources.tap;
    ASSERT_EQ(tap->enableCount, 1);
    // Start enabled the tap once, and the first two disables each enable it again, which makes 3.
    // The third reaches the limit: the tap stays off and the switch to the monitors is queued
    // instead of being done inside the tap's own callback.
    tap->disableBySystem();
    tap->disableBySystem();
    EXPECT_EQ(tap->enableCount, 3) << "re-enabled twice";
    EXPECT_TRUE(tap->isEnabled());
    tap->disableBySystem();
    EXPECT_EQ(tap->enableCount, 3) << "not re-enabled a third time";
    EXPECT_TRUE(m_service->hasEventTap()) << "the switch waits for the main queue";
    EXPECT_FALSE(m_service->usingNSEventMonitor());

    runMainQueue();
    EXPECT_FALSE(m_service->hasEventTap());
    EXPECT_TRUE(m_service->usingNSEventMonitor());
    EXPECT_TRUE(m_sources.tap.isNull());
    m_sources.localMonitor->send(flagsChanged(58, kLeftOptionHeld));
    EXPECT_EQ(takeCalls(), Calls{"down"});
}

TEST_F(HotkeyServiceTest, StopBeforeTheQueuedSwitchPreventsIt)
{
    startListening(kLeftOption);
    // Three disables are just enough to queue the switch. The stop that follows has to cancel it,
    // or monitors would appear after the service was told to stop.
    for (int i = 0; i < 3; ++i)
        m_sources.tap->disableBySystem();
    m_service->stop();
    runMainQueue();
    EXPECT_FALSE(m_service->hasEventTap());
    EXPECT_FALSE(m_service->usingNSEventMonitor());
    EXPECT_TRUE(m_sources.localMonitor.isNull());

    // A new start tries the tap again, with the count back at 0.
    m_service->start();
    EXPECT_TRUE(m_service->hasEventTap());
    EXPECT_EQ(m_service->eventTapDisableCount(), 0);
}

TEST_F(HotkeyServiceTest, HealthCheckReenablesThenSwitchesAtOnce)
{
    startListening(kLeftOption);
    FakeKeyEventTap *tap = m_sources.tap;
    const auto tick = [this] { m_clock.advance(HotkeyService::kHealthCheckInterval); };

    // Unlike disableBySystem, this does not tell the service, so only the next health check can
    // find out.
    tap->setEnabled(false); // switched off silently
    tick();
    EXPECT_EQ(m_service->eventTapDisableCount(), 1);
    EXPECT_TRUE(tap->isEnabled());
    tick(); // found enabled: the count starts again
    EXPECT_EQ(m_service->eventTapDisableCount(), 0);

    // The count was reset by the tick that found the tap enabled, so it takes three new failures
    // in a row to switch. The first two give 1 and 2 and keep the tap; the third, below, gives it
    // up.
    for (int i = 1; i <= 2; ++i) {
        tap->setEnabled(false);
        tick();
        EXPECT_EQ(m_service->eventTapDisableCount(), i);
        EXPECT_TRUE(m_service->hasEventTap());
    }
    tap->setEnabled(false);
    tick();
    EXPECT_FALSE(m_service->hasEventTap()) << "the health check switches at once";
    EXPECT_TRUE(m_service->usingNSEventMonitor());
    runMainQueue();
    // The switch happens inside the health check itself, so this makes sure that exactly one timer
    // goes on, neither lost nor doubled.
    EXPECT_EQ(m_clock.activeTimerCount(), 1);
}

// Permission is looked at before the tap is enabled again. Without it the first disable already
// stops the listener, with no need to reach the limit of three.
TEST_F(HotkeyServiceTest, DisableWhileNotAllowedStops)
{
    startListening(kLeftOption);
    m_trusted = false;
    m_sources.tap->disableBySystem();
    EXPECT_EQ(takeCalls(), Calls{"invalidated"});
    EXPECT_FALSE(m_service->hasEventTap());
}

TEST_F(HotkeyServiceTest, UserActivityCountsTheUsersEventsOnly)
{
    startListening(kCommandK);
    // One key press and three mouse buttons, each counted once, make 4.
    send({keyDown(kKeyA), mouseDown(KeyEventType::LeftMouseDown), mouseDown(KeyEventType::RightMouseDown),
          mouseDown(KeyEventType::OtherMouseDown)});
    EXPECT_EQ(m_interactions.value(), 4);

    send({keyUp(kKeyA), flagsChanged(55, kLeftCommandHeld)});
    EXPECT_EQ(m_interactions.value(), 4) << "key ups and flag changes are not activity";

    send({keyDown(kKeyK, kLeftCommandHeld)});
    EXPECT_EQ(m_interactions.value(), 4) << "the hotkey itself is not activity";
    // With Shift added this is no longer Super+K, so it counts as ordinary typing even though K
    // has not been released in between.
    send({keyDown(kKeyK, kLeftCommandHeld | kLeftShiftHeld)});
    EXPECT_EQ(m_interactions.value(), 5) << "another combination is";

    send({keyDown(kKeyA, 0, kSyntheticEventTag)});
    EXPECT_EQ(m_interactions.value(), 5) << "the program's own typing is not activity";
    // The tag has to match exactly; a value one higher belongs to someone else and counts as the
    // user's activity.
    send({keyDown(kKeyA, 0, kSyntheticEventTag + 1)});
    EXPECT_EQ(m_interactions.value(), 6) << "another program's tag is";
}

// The program types while the user holds the hotkey (an answer arriving during the next take):
// its own keys, Shift for capitals included, neither cancel nor end the press. The flags are
// given as a tap would have reported them had it counted the program's Shift as the user's.
INSTANTIATE_TEST_SUITE_P(
    OwnKeys, HotkeyPresses,
    ::testing::Values(
        PressCase{"left_option_held_while_the_program_types", kLeftOption,
                  {flagsChanged(58, kLeftOptionHeld), own(flagsChanged(56, kLeftOptionHeld | kLeftShiftHeld)),
                   own(keyDown(kKeyA, kLeftOptionHeld | kLeftShiftHeld)), own(keyUp(kKeyA, kLeftOptionHeld | kLeftShiftHeld)),
                   own(flagsChanged(56, kLeftOptionHeld)), own(keyDown(kKeyK, kLeftOptionHeld)), flagsChanged(58, 0)},
                  {"down", "up"}},
        PressCase{"left_option_own_press_cannot_start_it", kLeftOption,
                  {own(flagsChanged(58, kLeftOptionHeld)), own(flagsChanged(58, 0))}, {}},
        PressCase{"left_option_own_release_cannot_end_it", kLeftOption,
                  {flagsChanged(58, kLeftOptionHeld), own(flagsChanged(58, 0)), keyDown(kKeyK, kLeftOptionHeld),
                   flagsChanged(58, 0)},
                  {"down", "cancelled"}},
        PressCase{"fn_held_while_the_program_types", HotkeyConfig::fnPreset(),
                  {flagsChanged(63, kFnHeld), own(keyDown(kKeyA, kFnHeld)), own(keyUp(kKeyA, kFnHeld)), flagsChanged(63, 0)},
                  {"down", "up"}},
        PressCase{"combination_own_shift_does_not_release_it", kCommandK,
                  {keyDown(kKeyK, kLeftCommandHeld), own(flagsChanged(56, kLeftCommandHeld | kLeftShiftHeld)),
                   own(flagsChanged(56, kLeftCommandHeld)), keyDown(kKeyK, kLeftCommandHeld),
                   keyUp(kKeyK, kLeftCommandHeld)},
                  {"down", "up"}},
        PressCase{"combination_own_keys_cannot_press_it", kCommandK,
                  {own(keyDown(kKeyK, kLeftCommandHeld)), own(keyUp(kKeyK, kLeftCommandHeld))}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HotkeyServiceTest, UnusableHotkeyStillFeedsTheActivityCounter)
{
    // A plain letter without modifiers cannot be a hotkey, so no callbacks come. The tap runs all
    // the same, and since A is not treated as the hotkey its press counts as activity, while its
    // release does not.
    startListening(HotkeyConfig{kKeyA, 0, 0, false, false, {}});
    send({keyDown(kKeyA), keyUp(kKeyA)});
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(m_interactions.value(), 1);
}

TEST_F(HotkeyServiceTest, MonitorEventsCountAndTriggerLikeTapEvents)
{
    m_sources.tapAvailable = false;
    startListening(kCommandK);
    // Of these three events only the mouse press adds to the counter: the first is the hotkey
    // itself and the second carries the program's own tag.
    m_sources.localMonitor->send(keyDown(kKeyK, kLeftCommandHeld));
    m_sources.localMonitor->send(keyDown(kKeyA, 0, kSyntheticEventTag));
    m_sources.localMonitor->send(mouseDown());
    EXPECT_EQ(takeCalls(), Calls{"down"});
    EXPECT_EQ(m_interactions.value(), 1);
}

TEST_F(HotkeyServiceTest, StopForgetsAPressInProgress)
{
    startListening(HotkeyConfig::fnPreset());
    send({flagsChanged(63, kFnHeld)});
    // Stopping in the middle of a press sends neither up nor cancelled, and the release that
    // arrives after the restart belongs to no known press. The first down is therefore the only
    // call in the whole test.
    m_service->stop();
    m_service->start();
    send({flagsChanged(63, 0)});
    EXPECT_EQ(takeCalls(), Calls{"down"});
}

} // namespace
