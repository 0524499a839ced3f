/*
 * Drives AppViewModel together with the real HotkeyRouter, ThemeGalleryAccess, PermissionManager
 * and HotkeyService, while fakes stand in for the recorder, most panels and the system. A test
 * usually writes settings and fake states, then calls create(), which wires the objects and plays
 * a program launch; after that it raises signals, clicks the widget or advances a manual clock.
 * Much of the handling is queued, so tests call runMainQueue() before they look at such results.
 * The fakes record their calls in lists and counters, which the tests compare.
 */
#include "ShellFakes.h"
#include "StatusBarFakes.h"
#include "app/AppViewModel.h"
#include "app/FloatingWidgetPanel.h"
#include "app/HotkeyRouter.h"
#include "app/PermissionManager.h"
#include "app/ThemeGalleryAccess.h"
#include "app/ThemePackageLibrary.h"
#include "app/WarmUpHintPanel.h"
#include "core/LanguageManager.h"
#include "dictation/presentation/ResultPresenter.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/HotkeyService.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "platform/CompositingManager.h"
#include "platform/KeyEventTap.h"
#include "platform/KeyboardLayout.h"
#include "platform/PreferenceStore.h"
#include "platform/TextInputInteractionClock.h"
#include "screens/history/HistoryPopoverPanel.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "ui/AppFocusRegistry.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::FakeAccessibilityTrust;
using testing::FakeMicrophoneAccess;
using testing::FakeStatusItem;
using testing::FakeSystemSettingsLinks;
using Event = RecordingHotkeyPhysicalEvent;
using Phase = RecordingHotkeyRecordingPhase;
using Mode = RecordingHotkeyInteractionMode;

// No tap, no monitors: the service falls back and hears nothing; the test calls its callbacks.
class SilentKeyEventSources final : public KeyEventSources {
public:
    // The service asks for a tap when it starts listening, so this counts starts. The request is
    // counted although no tap is given out, and listeningEnabled() can still be true afterwards.
    int tapRequests = 0;
    std::unique_ptr<KeyEventTap> createTap(KeyEventMask) override
    {
        ++tapRequests;
        return nullptr;
    }
    std::unique_ptr<KeyEventMonitor> createGlobalMonitor(KeyEventMask) override { return nullptr; }
    std::unique_ptr<KeyEventMonitor> createLocalMonitor(KeyEventMask) override { return nullptr; }
};

class PlainLayout final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return QStringLiteral("a"); }
};

// Notes the requests it gets and records no sound. The phase that the router sees follows from a
// pending attempt and the presence of a recorder, so these two are what the tests steer.
class FakeCoordinator final : public RecordingSessionCoordinator {
public:
    using RecordingSessionCoordinator::setState;
    RecordingStartLifecycle lifecycle;
    bool recorder = false;
    QStringList calls;

    const RecordingStartLifecycle &recordingStartLifecycle() const override { return lifecycle; }
    bool hasAudioRecorder() const override { return recorder; }
    void startRecording() override
    {
        calls.append("start");
        // A started take stays pending, as if the microphone had yet to answer. Nothing here turns
        // it active; a test does that with setPhase().
        lifecycle.pendingAttemptID = QUuid::createUuid();
    }
    void stopRecording() override { calls.append("stop"); }
    void cancelForComboKey() override { calls.append("cancelForComboKey"); }
    void cancelTranscriptionQueue() override { calls.append("cancelTranscriptionQueue"); }
    void presentNextTextResult() override { calls.append("presentNextTextResult"); }
    void presentHistoryRecording(const Recording &recording) override
    {
        calls.append("presentHistoryRecording:" + recording.id.toString(QUuid::WithoutBraces));
    }

    // Clears both marks before it sets one, so phases can follow in any order: starting has a
    // pending attempt and no recorder, active a recorder and no attempt, idle neither.
    void setPhase(Phase phase)
    {
        lifecycle.pendingAttemptID.reset();
        recorder = false;
        if (phase == Phase::starting)
            lifecycle.pendingAttemptID = QUuid::createUuid();
        else if (phase == Phase::active)
            recorder = true;
    }
};

class FakeGallery final : public ThemeGalleryPanel {
public:
    QStringList revealed;
    QStringList installedFiles;
    void revealTheme(const QString &themeID) override { revealed.append(themeID); }
    void present() override {}
    void installThemePackage(const QString &filePath) override { installedFiles.append(filePath); }
};

// The gallery's ways in only reload the library; packages go to the gallery's own install flow.
class FakeThemes final : public ThemePackageLibrary {
public:
    int reloads = 0;

    void read(const QUrl &, Done) override { ADD_FAILURE() << "packages are the gallery's to read"; }
    bool containsTheme(const QString &) const override { return false; }
    void install(const ThemePackageRecord &, bool, Done) override
    {
        ADD_FAILURE() << "packages are the gallery's to install";
    }
    void reload() override { ++reloads; }
};

class FakePopover final : public HistoryPopoverPanel {
public:
    using HistoryPopoverPanel::HistoryPopoverPanel;

    bool visible = false;
    int shows = 0;
    int dismissals = 0;
    QList<Recording> recordings;
    RecordingAction copy;
    RecordingAction edit;
    std::function<void()> viewAll;
    QRectF widgetFrame;

    // Keeps the three actions so that a test can call them as the buttons would, and the frame so
    // that it can check where the popover was anchored. Calling them doesn't need the popover to
    // be visible.
    void show(const QList<Recording> &rows, RecordingAction copyAction, RecordingAction editAction,
              std::function<void()> viewAllAction, const QRectF &frame) override
    {
        ++shows;
        visible = true;
        recordings = rows;
        copy = std::move(copyAction);
        edit = std::move(editAction);
        viewAll = std::move(viewAllAction);
        widgetFrame = frame;
    }
    void dismiss() override
    {
        ++dismissals;
        visible = false;
    }
    bool isVisible() const override { return visible; }
};

class FakeWarmUpHint final : public WarmUpHintPanel {
public:
    using WarmUpHintPanel::WarmUpHintPanel;
    struct Shown {
        QString message;
        WarmUpHintMark mark;
        QRectF anchor;
    };
    QList<Shown> shown;
    int hidesAtOnce = 0;
    void show(const QString &message, WarmUpHintMark mark, const QRectF &anchor) override
    {
        shown.append({message, mark, anchor});
    }
    void hideAtOnce() override { ++hidesAtOnce; }
};

// A 1440 x 900 primary screen with a 25-point bar at the top, in the y-up space.
ScreenLayout desktopLayout()
{
    ScreenLayout layout;
    // The y-up space has its origin at the bottom left of the primary screen, so heights turn over
    // at 900: a y-up point at 80 is 820 in Qt's coordinates. The bar takes the y range from 875 to
    // 900, which is why the visible frame ends at 875.
    layout.space = ScreenSpace(900);
    const ScreenFrames primary{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};
    layout.screens = {primary};
    layout.mainScreen = primary;
    return layout;
}

void runMainQueue()
{
    // Two passes, so that work queued while the first one runs is also done before the test looks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class AppViewModelTest : public ::testing::Test {
protected:
    AppViewModelTest()
    {
        // Permissions start out granted, while the empty store leaves onboarding incomplete; a
        // test changes what it needs before create(). The connection is made here so that
        // refreshes during the launch are caught too.
        m_accessibility.trusted = true;
        m_microphone.currentStatus = MicrophoneAccess::Status::Authorized;
        QObject::connect(&m_permissions, &PermissionManager::refreshed,
                         [this](const QString &source) { m_refreshSources.append(source); });
    }

    void setOnboardingCompleted(bool completed)
    {
        m_shared.setValue(QString::fromLatin1(OnboardingCoordinator::kOnboardingCompletedKey), completed);
    }

    AppViewModel &create()
    {
        // The old view model goes before its router and gallery access are replaced, since it was
        // given references to both. The stores, the permission manager and the hotkey service
        // stay, so a second create() acts like another launch with the same settings.
        m_viewModel.reset();
        // A copy is taken here, so hooks that a test puts into m_onboarding after create() have no
        // effect. showWindow is replaced on each call, to count the openings.
        OnboardingHooks onboarding = m_onboarding;
        onboarding.showWindow = [this] { ++m_onboardingOpenings; };
        m_router = std::make_unique<HotkeyRouter>(HotkeyRouter::Dependencies{
            .hotkeyService = m_hotkeys,
            .permissionManager = m_permissions,
            .interactionSettings = m_interaction,
            .keycapFeedback = m_keycaps,
            .onboarding = onboarding,
            .gate = OnboardingGate(m_shared, onboarding.showWindow),
            .recordingCoordinator = *m_coordinator,
            .capsule = m_capsule,
            .results = m_results,
            .isSpeechRouteAvailable = [this] { return m_speechRouteAvailable; },
            .isTranscriptionRouteDisabled = [this] { return m_routeDisabled; },
            .clock = m_clock,
            .debugLog = [this](const QString &line) { m_log.append(line); },
            .isSpeechConfigurationLoaded = [this] { return m_configurationLoaded; },
            .whenSpeechConfigurationLoaded = [this](QObject *, std::function<void()> loaded) {
                // Held back until the test calls it, which plays the moment the stored providers
                // have been read. The receiver is ignored, so nothing here drops the function when
                // the router goes; the test must not call it after that.
                m_announceLoad = std::move(loaded);
            }});
        m_themeGallery = std::make_unique<ThemeGalleryAccess>(ThemeGalleryAccess::Dependencies{
            .gate = OnboardingGate(m_shared, onboarding.showWindow),
            .themes = m_themes,
            .takePendingThemePackageUrls = [this] { return std::exchange(m_pendingPackages, {}); },
            .makeThemeGalleryPanel = [this] {
                auto gallery = std::make_unique<FakeGallery>();
                m_gallery = gallery.get();
                return gallery;
            }});
        m_viewModel = std::make_unique<AppViewModel>(AppViewModel::Dependencies{
            .shared = m_shared,
            .standard = m_standard,
            .permissionManager = m_permissions,
            .hotkeyService = m_hotkeys,
            .hotkeyRouter = *m_router,
            .statusItem = m_item,
            .themeGallery = *m_themeGallery,
            .recordingCoordinator = *m_coordinator,
            .capsule = m_capsule,
            .isWhisperModeEnabled = [] { return false; },
            .setWhisperModeEnabled = [](bool) {},
            .makeMainWindow = [this]() -> QWidget * { ++m_mainWindowsMade; return nullptr; },
            .setRegularActivationPolicy = [] {},
            .quit = [] {},
            .clock = m_clock,
            .onboarding = onboarding,
            .makeHistoryPopoverPanel = [this] {
                auto popover = std::make_unique<FakePopover>(CompositingManager::current(), m_focusRegistry);
                m_popover = popover.get();
                return popover;
            },
            .postTabRequest = [this](const QString &name) { m_tabRequests.append(name); },
            .makeFloatingWidgetPanel = [this] {
                auto panel = std::make_unique<FloatingWidgetPanel>(CompositingManager::current(), m_focusRegistry,
                                                                   [this] { return m_screens; });
                m_widget = panel.get();
                return panel;
            },
            .makeWarmUpHintPanel = [this] {
                auto hint = std::make_unique<FakeWarmUpHint>(m_clock, CompositingManager::current(), m_focusRegistry,
                                                             [this] { return m_screens; });
                m_hint = hint.get();
                return hint;
            },
            .recordings = [this] { return m_recordings; },
            .warmUp = [this](std::function<void()> completion) { m_warmUps.push_back(std::move(completion)); },
            .isSpeechRouteAvailable = [this] { return m_isSpeechRouteAvailable; },
            .screens = [this] { return m_screens; }});
        return *m_viewModel;
    }

    QTemporaryDir m_folder;
    PreferenceStore m_shared{m_folder.filePath(QStringLiteral("shared.json"))};
    PreferenceStore m_standard{m_folder.filePath(QStringLiteral("standard.json"))};
    FakeMicrophoneAccess m_microphone;
    FakeAccessibilityTrust m_accessibility;
    FakeSystemSettingsLinks m_links;
    talvenor::testing::ManualClock m_clock;
    AppFocusRegistry m_focusRegistry;
    PermissionManager m_permissions{PermissionManager::Dependencies{m_microphone, m_accessibility, m_links, m_clock, [] { return std::optional<int>(); }, QString(), QString()}};
    SilentKeyEventSources m_sources;
    PlainLayout m_layout;
    TextInputInteractionClock m_interactions;
    HotkeyService m_hotkeys{m_shared, m_sources, m_layout, m_interactions, m_clock, [] { return true; }};
    RecordingHotkeyInteractionSettings m_interaction{m_shared};
    HotkeyKeycapFeedback m_keycaps;
    FakeStatusItem m_item;
    FakeThemes m_themes;
    OnboardingHooks m_onboarding;
    QList<QUrl> m_pendingPackages;
    // Read by the router: decides whether a press can start a take. m_isSpeechRouteAvailable below
    // is a separate switch, read by the view model for the wording of the warm-up hint. Setting
    // one leaves the other as it was.
    bool m_speechRouteAvailable = true;
    bool m_routeDisabled = false;
    bool m_configurationLoaded = true;
    std::function<void()> m_announceLoad;
    QStringList m_refreshSources;
    QStringList m_log;
    QStringList m_tabRequests;
    bool m_isSpeechRouteAvailable = true;
    int m_onboardingOpenings = 0;
    int m_mainWindowsMade = 0;
    FakeCoordinator m_fakeCoordinator;
    FakeCoordinator *m_coordinator = &m_fakeCoordinator;
    // The completed look of a delivered take, as its run reports it to the capsule.
    void showCompleted()
    {
        // The run is presented while still open and concluded afterwards, so the capsule follows
        // it to its end. The local run is gone when this function returns; the completed look
        // stays for the test to check.
        talvenor::testing::ScriptedRun take;
        m_capsule.presenter().presentRun(take.run);
        take.run.conclude(DictationRunOutcome::of(DictationRunOutcome::Kind::delivered, {}));
        take.run.finish();
    }

    // The capsule and the result panel as their presenters show them.
    talvenor::testing::FakeCapsule m_capsule;
    ResultPresenter m_results{{}};
    // Pointers for looking only: the panels belong to the objects that asked for them. Each is set
    // when its factory runs, so null proves that no panel was made. They aren't cleared when the
    // owner goes, and must not be used after that until the factory has run again.
    FakeGallery *m_gallery = nullptr;
    FakePopover *m_popover = nullptr;
    FloatingWidgetPanel *m_widget = nullptr;
    FakeWarmUpHint *m_hint = nullptr;
    ScreenLayout m_screens = desktopLayout();
    QList<Recording> m_recordings;
    std::vector<std::function<void()>> m_warmUps;
    // Declared last and in order of dependence, so they are destroyed first, the view model before
    // the gallery access and the router it refers to, and all three before the stores, clock and
    // fakes above.
    std::unique_ptr<HotkeyRouter> m_router;
    std::unique_ptr<ThemeGalleryAccess> m_themeGallery;
    std::unique_ptr<AppViewModel> m_viewModel;
};

TEST_F(AppViewModelTest, LaunchWithOnboardingCompleteRefreshesThreeTimesAndStartsListeningOnce)
{
    setOnboardingCompleted(true);
    create();
    // A launch before onboarding shows just the first of these refreshes, as the next test checks;
    // a completed onboarding adds the other two.
    EXPECT_EQ(m_refreshSources, (QStringList{"refresh", "startup", "refresh"}));
    EXPECT_TRUE(m_hotkeys.listeningEnabled());
    EXPECT_EQ(m_sources.tapRequests, 1) << "equal eligibility values start the listener once";
    EXPECT_TRUE(m_tabRequests.isEmpty()) << "all permissions granted: no main window";
    EXPECT_EQ(m_item.symbol, "mic.badge.plus");
}

TEST_F(AppViewModelTest, LaunchBeforeOnboardingRefreshesOnceAndMissingPermissionsOpenInputSettings)
{
    create();
    EXPECT_EQ(m_refreshSources, QStringList{"refresh"});
    m_viewModel.reset();

    setOnboardingCompleted(true);
    // With onboarding complete, one denied permission is enough to open the main window on the
    // input settings. The factory returns null here, yet the tab request must still be posted.
    m_microphone.currentStatus = MicrophoneAccess::Status::Denied;
    m_refreshSources.clear();
    create();
    EXPECT_EQ(m_refreshSources, (QStringList{"refresh", "startup", "refresh"}));
    EXPECT_EQ(m_mainWindowsMade, 1);
    EXPECT_EQ(m_tabRequests, QStringList{"Talvenor.openInputSettingsTab"});
}

TEST_F(AppViewModelTest, LosingListeningEligibilityStopsTheListener)
{
    setOnboardingCompleted(true);
    create();
    m_accessibility.trusted = false;
    m_permissions.refresh(QStringLiteral("test"));
    EXPECT_FALSE(m_hotkeys.listeningEnabled());
    // A second refresh with nothing changed must not start anything. Trust that returns starts the
    // listener again, so the tap count is 2: one from the launch and one from the last refresh.
    m_permissions.refresh(QStringLiteral("test"));
    m_accessibility.trusted = true;
    m_permissions.refresh(QStringLiteral("test"));
    EXPECT_TRUE(m_hotkeys.listeningEnabled());
    EXPECT_EQ(m_sources.tapRequests, 2);
}

TEST_F(AppViewModelTest, ALostListenerPermissionIsRefreshedAfterTheCurrentEvent)
{
    setOnboardingCompleted(true);
    create();
    m_refreshSources.clear();
    // A refresh can stop the listener, as the test above shows, which must not happen while it is
    // still emitting; so the handler queues the refresh.
    Q_EMIT m_hotkeys.permissionInvalidated();
    EXPECT_TRUE(m_refreshSources.isEmpty()) << "not inside the listener's delivery";
    runMainQueue();
    EXPECT_EQ(m_refreshSources, QStringList{"listener-invalidated"});
}

// One row: the onboarding situation, the mode, then a sequence of (event, coordinator phase).
struct HotkeyCase {
    const char *name;
    bool onboardingCompleted;
    bool onboardingWindowVisible;
    // Two flags; as the rows use them, the first says that the demo page is open, the second that
    // it is recording a new hotkey.
    OnboardingHooks::DemoState demo;
    bool practiceSelected;
    Mode mode;
    // The phase of a step is set before its event is sent, so it describes the coordinator as the
    // event finds it, not the result.
    std::vector<std::pair<Event, Phase>> steps;
    QStringList expectedLog;
    QStringList expectedCoordinatorCalls;
    QStringList expectedOnboardingCalls;
    OnboardingPracticePhase practicePhase = OnboardingPracticePhase::idle;
};

class HotkeyActionTable : public AppViewModelTest, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyActionTable, EventsBecomeActionsAndLogLines)
{
    const HotkeyCase &hotkeyCase = GetParam();
    setOnboardingCompleted(hotkeyCase.onboardingCompleted);
    m_interaction.setMode(hotkeyCase.mode);
    QStringList onboardingCalls;
    // The hooks have to be in place before create(), which copies them. They read the row by
    // reference, and GetParam() stays valid for the test's whole run.
    m_onboarding.isWindowVisible = [&] { return hotkeyCase.onboardingWindowVisible; };
    m_onboarding.demoState = [&] { return hotkeyCase.demo; };
    m_onboarding.demoHandleHotkeyEvent = [&](Event event, Mode, RecordingHotkeyKind) {
        // The event is noted by its enum value: the demo row shows 0 for down and 1 for up.
        // Practice entries below carry the action's value, which is a different enum, so demo:1
        // and practice:1 don't mean the same.
        onboardingCalls.append(QStringLiteral("demo:%1").arg(int(event)));
    };
    m_onboarding.isPracticeSelected = [&] { return hotkeyCase.practiceSelected; };
    m_onboarding.practicePhase = [&] { return hotkeyCase.practicePhase; };
    m_onboarding.practiceHandleHotkeyAction = [&](RecordingHotkeyAction action) {
        onboardingCalls.append(QStringLiteral("practice:%1").arg(int(action)));
    };
    create();
    m_viewModel->recordingCoordinator();
    ASSERT_NE(m_coordinator, nullptr);

    for (const auto &[event, phase] : hotkeyCase.steps) {
        // Overrides what the fake's own start left behind. After the first press the fake has a
        // pending attempt; a step marked active replaces it with a recorder, as if the microphone
        // had opened meanwhile.
        m_coordinator->setPhase(phase);
        switch (event) {
        case Event::down:
            Q_EMIT m_hotkeys.hotkeyPressed();
            break;
        case Event::up:
            Q_EMIT m_hotkeys.hotkeyReleased();
            break;
        case Event::usedAsModifier:
            Q_EMIT m_hotkeys.hotkeyCancelled();
            break;
        }
        // The handling is deferred to the main queue, never run inside the listener's callback.
        runMainQueue();
    }
    EXPECT_EQ(m_log, hotkeyCase.expectedLog);
    EXPECT_EQ(m_coordinator->calls, hotkeyCase.expectedCoordinatorCalls);
    EXPECT_EQ(onboardingCalls, hotkeyCase.expectedOnboardingCalls);
}

const OnboardingHooks::DemoState kNoDemo{};

// In toggle mode the take stops on the release of the second press, so that press alone logs none.
// A press during a pending start logs the action start, but no call reaches the coordinator: the
// log shows the decision, the calls what came of it. Rows where onboarding takes or ignores the
// events expect no log at all. In the last two rows only the practice phase differs: with idle the
// release gives action 0, with recording action 2.
INSTANTIATE_TEST_SUITE_P(
    Table, HotkeyActionTable,
    ::testing::Values(
        HotkeyCase{"HoldPressAndReleaseStartAndStop", true, false, kNoDemo, false, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::up, Phase::active}},
                   {"[App] Hotkey event=down mode=hold phase=idle action=start state=idle",
                    "[App] Hotkey event=up mode=hold phase=active action=stopAndTranscribe state=idle"},
                   {"start", "stop"},
                   {}},
        HotkeyCase{"ToggleSecondPressStops", true, false, kNoDemo, false, Mode::toggle,
                   {{Event::down, Phase::idle}, {Event::up, Phase::active}, {Event::down, Phase::active},
                    {Event::up, Phase::active}},
                   {"[App] Hotkey event=down mode=toggle phase=idle action=start state=idle",
                    "[App] Hotkey event=up mode=toggle phase=active action=none state=idle",
                    "[App] Hotkey event=down mode=toggle phase=active action=none state=idle",
                    "[App] Hotkey event=up mode=toggle phase=active action=stopAndTranscribe state=idle"},
                   {"start", "stop"},
                   {}},
        HotkeyCase{"UsedAsModifierWhileStartingCancels", true, false, kNoDemo, false, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::usedAsModifier, Phase::starting}},
                   {"[App] Hotkey event=down mode=hold phase=idle action=start state=idle",
                    "[App] Hotkey event=usedAsModifier mode=hold phase=starting action=cancel state=idle"},
                   {"start", "cancelForComboKey"},
                   {}},
        HotkeyCase{"PressWhileAStartIsPendingStartsNothing", true, false, kNoDemo, false, Mode::hold,
                   {{Event::down, Phase::starting}},
                   {"[App] Hotkey event=down mode=hold phase=starting action=start state=idle"},
                   {},
                   {}},
        HotkeyCase{"OldHotkeyIsSilentWhileOnboardingRecordsANewOne", false, true, {true, true}, false, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::up, Phase::idle}},
                   {},
                   {},
                   {}},
        HotkeyCase{"DemoPageTakesTheEvents", false, true, {true, false}, false, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::up, Phase::idle}},
                   {},
                   {},
                   {"demo:0", "demo:1"}},
        HotkeyCase{"OnboardingWithoutPracticeIgnoresEvents", false, true, kNoDemo, false, Mode::hold,
                   {{Event::down, Phase::idle}},
                   {},
                   {},
                   {}},
        HotkeyCase{"OpenPracticeGetsTheActions", true, true, kNoDemo, true, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::up, Phase::idle}},
                   {},
                   {},
                   {"practice:1", "practice:0"}},
        HotkeyCase{"ReleaseDuringAPracticeRecordingStopsIt", true, true, kNoDemo, true, Mode::hold,
                   {{Event::down, Phase::idle}, {Event::up, Phase::idle}},
                   {},
                   {},
                   {"practice:1", "practice:2"},
                   OnboardingPracticePhase::recording}),
    [](const ::testing::TestParamInfo<HotkeyCase> &info) { return std::string(info.param.name); });

TEST_F(AppViewModelTest, SuspendedPermissionsDropHotkeyEventsWithoutALine)
{
    setOnboardingCompleted(true);
    create();
    m_viewModel->prepareForPermissionReset();
    EXPECT_FALSE(m_hotkeys.listeningEnabled());
    ASSERT_NE(m_coordinator, nullptr);
    EXPECT_EQ(m_coordinator->calls, QStringList{"cancelTranscriptionQueue"});
    // The router is called directly, past the listener that is already off, so this shows that it
    // also drops events by itself while permissions are suspended. The keycap state must stay at
    // its default as well, or a key would look pressed.
    m_router->handleHotkeyEvent(Event::down);
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(m_keycaps.state(), HotkeyKeycapPressState{});
}

TEST_F(AppViewModelTest, WithoutASpeechRouteAPressShowsAHintAndStartsNothing)
{
    setOnboardingCompleted(true);
    m_speechRouteAvailable = false;
    create();
    m_router->startRecordingFromHotkey();
    m_routeDisabled = true;
    m_router->startRecordingFromHotkey();
    ASSERT_EQ(m_capsule.hints.size(), 2u);
    EXPECT_EQ(m_capsule.hints[0].text, "error.configure_api");
    EXPECT_EQ(m_capsule.hints[1].text, "error.api_service_disabled");
    for (const talvenor::testing::CapsuleHint &hint : m_capsule.hints) {
        EXPECT_EQ(hint.seconds, 2.0);
        EXPECT_FALSE(hint.persistent) << "a press's hints hide themselves";
    }
    EXPECT_TRUE(m_coordinator->calls.isEmpty());
}

// A press right after launch, before the stored providers are read: it waits for them, and
// neither a hint nor a second press is needed.
TEST_F(AppViewModelTest, APressBeforeTheProvidersAreReadWaitsForThemBoundedly)
{
    struct Case {
        const char *name;
        Mode mode;
        bool releasedWhileWaiting;
        bool loadArrives; // else the patience runs out with the starting configuration
        bool routeAfterwards;
        QStringList expectedCalls;
        QStringList expectedHints;
    };
    const Case cases[] = {
        {"hold_loaded", Mode::hold, false, true, true, {"start"}, {}},
        {"hold_released_during_load", Mode::hold, true, true, true, {"start", "stop"}, {}},
        {"toggle_loaded", Mode::toggle, true, true, true, {"start"}, {}},
        {"load_never_arrives", Mode::hold, false, false, false, {}, {"error.api_service_disabled"}},
        {"released_and_no_service", Mode::hold, true, false, false, {}, {"error.api_service_disabled"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fakeCoordinator.calls.clear();
        m_fakeCoordinator.setPhase(Phase::idle);
        setOnboardingCompleted(true);
        m_interaction.setMode(c.mode);
        // The route is reported missing and disabled as long as the providers are unread. A router
        // that judged the press at once would show the disabled hint, which the three loaded rows
        // don't expect.
        m_configurationLoaded = false;
        m_announceLoad = {};
        m_speechRouteAvailable = false;
        m_routeDisabled = true;
        m_capsule.clear();
        create();
        // A reference, since the function is stored only when the press below arrives.
        std::function<void()> &announceLoad = m_announceLoad;

        Q_EMIT m_hotkeys.hotkeyPressed();
        runMainQueue();
        ASSERT_TRUE(announceLoad) << "the press waits for the load";
        // The release comes while nothing has started, so it has to be remembered: in hold mode
        // the load is followed by start and then stop. In toggle mode the same release just ends
        // the first press, and start stands alone.
        if (c.releasedWhileWaiting) {
            Q_EMIT m_hotkeys.hotkeyReleased();
            runMainQueue();
        }
        EXPECT_TRUE(m_fakeCoordinator.calls.isEmpty());
        if (c.loadArrives) {
            m_clock.advance(std::chrono::milliseconds(400));
            m_configurationLoaded = true;
            m_speechRouteAvailable = c.routeAfterwards;
            m_routeDisabled = !c.routeAfterwards;
            announceLoad();
        }
        // Rows without a load reach the end of the waiting time here, and the press is then judged
        // by the configuration at hand: no route, so one hint and no start, even if the key was
        // let go. In the loaded rows this passes the deadline on purpose; a wait still running
        // would add a call or a hint.
        m_clock.advance(HotkeyRouter::kConfigurationLoadPatience);
        if (c.loadArrives)
            announceLoad(); // a late second wake-up changes nothing
        EXPECT_EQ(m_fakeCoordinator.calls, c.expectedCalls);
        QStringList hints;
        for (const talvenor::testing::CapsuleHint &hint : m_capsule.hints)
            hints.append(hint.text);
        EXPECT_EQ(hints, c.expectedHints);
        m_viewModel.reset();
    }
}

TEST_F(AppViewModelTest, APressWhileAResultIsShownDismissesItFirst)
{
    setOnboardingCompleted(true);
    create();
    // The panel holds a reply, and the capsule its take's completed look.
    m_results.presentReply(std::nullopt, std::nullopt, TextResultAction::copyOnly);
    ASSERT_TRUE(m_results.look().isShown());
    showCompleted();
    // The state shows a result while no attempt or recorder exists, so the phase in the log is
    // idle and the press means start. The text has 21 characters, the length in the expected line.
    // No mode is set in this test, which makes the logged toggle the default.
    m_coordinator->setState(AppState::showingResult(QStringLiteral("hello, my PIN is 4711")));
    m_router->handleHotkeyEvent(Event::down);
    // The log reaches the system log: a dictated text is described by its length alone.
    EXPECT_EQ(m_log, QStringList{"[App] Hotkey event=down mode=toggle phase=idle action=start state=showingResult(length=21)"});
    EXPECT_EQ(m_viewModel->state(), AppState::idle());
    EXPECT_FALSE(m_results.look().isShown()) << "the panel goes";
    EXPECT_EQ(m_capsule.look, talvenor::testing::FakeCapsule::Look::none) << "and the capsule";
    EXPECT_EQ(m_coordinator->calls, QStringList{"start"});
}

TEST_F(AppViewModelTest, APressThatStartsATakeClosesTheHistoryPopover)
{
    setOnboardingCompleted(true);
    create();
    // The popover opens here although the widget is switched off in a fresh store: the handler
    // doesn't depend on the widget being on screen.
    m_viewModel->handleFloatingWidgetClick();
    ASSERT_TRUE(m_popover->visible);
    Q_EMIT m_hotkeys.hotkeyPressed();
    runMainQueue();
    EXPECT_FALSE(m_popover->visible);
    EXPECT_EQ(m_coordinator->calls, QStringList{"start"});
}

TEST_F(AppViewModelTest, BeforeOnboardingAStartOpensTheOnboardingWindow)
{
    create();
    // The launch may have opened the window already, so the test counts from here.
    const int before = m_onboardingOpenings;
    m_router->startRecordingFromHotkey();
    EXPECT_EQ(m_onboardingOpenings, before + 1);
    EXPECT_TRUE(m_coordinator->calls.isEmpty());
}

TEST_F(AppViewModelTest, StatusIconFollowsTheCoordinatorsState)
{
    setOnboardingCompleted(true);
    create();
    m_coordinator->setState(AppState::recording());
    EXPECT_EQ(m_item.symbol, "mic.fill");
    EXPECT_EQ(m_viewModel->state(), AppState::recording());
    m_coordinator->setState(AppState::transcribing());
    m_coordinator->setState(AppState::idle());
    EXPECT_EQ(m_item.symbolHistory.mid(m_item.symbolHistory.size() - 3),
              (QStringList{"mic.fill", "ellipsis.circle", "mic.badge.plus"}));
    Q_EMIT m_coordinator->recordingDurationChanged(QStringLiteral("00:07"));
    EXPECT_EQ(m_viewModel->recordingDuration(), "00:07");

    // A coordinator that outlives the view model reports to no one.
    const QString symbol = m_item.symbol;
    // The coordinator belongs to the fixture and lives on. A connection left behind would reach a
    // destroyed view model on the next state change.
    m_viewModel.reset();
    m_coordinator->setState(AppState::transcribing());
    EXPECT_EQ(m_item.symbol, symbol);
}

TEST_F(AppViewModelTest, BecomingActiveRefreshesUnlessAPermissionResetIsUnderWay)
{
    setOnboardingCompleted(true);
    create();
    m_refreshSources.clear();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(m_refreshSources.isEmpty()) << "deferred to the main queue";
    runMainQueue();
    EXPECT_EQ(m_refreshSources, QStringList{"foreground"});

    m_viewModel->prepareForPermissionReset();
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    runMainQueue();
    EXPECT_EQ(m_refreshSources, QStringList{"foreground"});
}

TEST_F(AppViewModelTest, DashboardAndHistoryOpenTheMainWindowOnTheirTabOnlyAfterOnboarding)
{
    create();
    m_viewModel->openDashboard();
    m_viewModel->openHistoryTab();
    EXPECT_TRUE(m_tabRequests.isEmpty());
    EXPECT_EQ(m_mainWindowsMade, 0);

    setOnboardingCompleted(true);
    // Shown before both calls to set them apart: the dashboard leaves the capsule as it is, the
    // history tab clears it.
    showCompleted();
    m_viewModel->openDashboard();
    EXPECT_EQ(m_capsule.look, talvenor::testing::FakeCapsule::Look::completed);
    m_viewModel->openHistoryTab();
    EXPECT_EQ(m_tabRequests, (QStringList{"Talvenor.openDashboardTab", "Talvenor.openHistoryTab"}));
    EXPECT_EQ(m_capsule.look, talvenor::testing::FakeCapsule::Look::none) << "the capsule goes before the history opens";
}

// Theme packages.

const QUrl kFirst = QUrl::fromLocalFile(QStringLiteral("/tmp/first.tlvtheme"));
const QUrl kSecond = QUrl::fromLocalFile(QStringLiteral("/tmp/second.tlvtheme"));

TEST_F(AppViewModelTest, OpenedPackagesWaitForOnboardingThenGoToTheGalleryInOrder)
{
    m_pendingPackages = {kFirst, kSecond};
    create();
    // Taking the packages empties the pending list, so onboarding has to be checked before they
    // are taken; taken first, they would be lost when the onboarding window opens instead of the
    // gallery.
    m_themeGallery->installPendingPackages(); // as the program does once it is set up
    EXPECT_EQ(m_pendingPackages, (QList<QUrl>{kFirst, kSecond})) << "kept until onboarding is complete";
    EXPECT_GE(m_onboardingOpenings, 1);
    EXPECT_EQ(m_gallery, nullptr);

    setOnboardingCompleted(true);
    m_themeGallery->installPendingPackages();
    ASSERT_NE(m_gallery, nullptr);
    EXPECT_EQ(m_gallery->installedFiles, (QStringList{"/tmp/first.tlvtheme", "/tmp/second.tlvtheme"}));
    EXPECT_TRUE(m_pendingPackages.isEmpty());
}

TEST_F(AppViewModelTest, GalleryChangeReloadsAndRevealsEvenTheSameThemeAgain)
{
    setOnboardingCompleted(true);
    create();
    m_themeGallery->handleLibraryChanged(std::nullopt);
    EXPECT_EQ(m_themes.reloads, 1);
    EXPECT_EQ(m_gallery, nullptr);
    // The same theme twice in a row must be revealed twice; remembering the last id and skipping
    // an equal one would lose the second. The change without a theme above just reloads and makes
    // no gallery.
    m_themeGallery->handleLibraryChanged(QStringLiteral("aurora"));
    m_themeGallery->handleLibraryChanged(QStringLiteral("aurora"));
    EXPECT_EQ(m_themes.reloads, 3);
    EXPECT_EQ(m_gallery->revealed, (QStringList{"aurora", "aurora"}));
}

// ---- Floating widget

// Real mouse events through the application, at a point of the y-up space.
void clickAt(QWidget &panel, const ScreenSpace &space, QPointF press, QPointF release)
{
    // sendEvent() delivers at once, so handlers have run when clickAt() returns, apart from what
    // they queue. The local position is worked out anew for each event, since a drag moves the
    // panel between them.
    const auto send = [&](QEvent::Type type, QPointF yUp, Qt::MouseButtons buttons) {
        const QPointF global = space.pointToQt(yUp);
        QMouseEvent event(type, panel.mapFromGlobal(global), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &event);
    };
    // A move is sent only if the points differ. Whether it becomes a drag is the panel's decision:
    // a shift of 1 point still counts as a click in the tests below, one of 100 does not.
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    if (press != release)
        send(QEvent::MouseMove, release, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, release, Qt::NoButton);
}

Recording row(int number)
{
    Recording recording;
    recording.id = QUuid::createUuid();
    recording.originalText = QStringLiteral("original %1").arg(number);
    return recording;
}

TEST_F(AppViewModelTest, FreshInstallationStoresTheWidgetOffAndShowsNothing)
{
    setOnboardingCompleted(true);
    create();
    // The launch writes the setting itself, so an absent value becomes an explicit off. The
    // position stays absent, as nothing has been dragged yet.
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetVisible")), QVariant(false));
    EXPECT_FALSE(m_viewModel->isWidgetVisible());
    ASSERT_NE(m_widget, nullptr) << "the panel is made at set-up";
    EXPECT_FALSE(m_widget->isVisible());
    EXPECT_FALSE(m_shared.contains(QStringLiteral("Talvenor.widgetPositionX")));
}

TEST_F(AppViewModelTest, FirstShowUsesTheDefaultCornerAndSwitchingOffHidesWidgetAndPopover)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    create();
    ASSERT_TRUE(m_widget->isVisible());
    // 100 points left of the visible frame's right edge, 60 above its bottom.
    EXPECT_EQ(m_widget->frameOrigin(), QPointF(1340, 60));
    // Qt counts from the top and pos() names the upper left corner: 900 - 60 - 40, the widget's
    // height, gives 800.
    EXPECT_EQ(m_widget->pos(), QPoint(1340, 800));

    // Switching it off (the status menu's entry and the settings toggle) stores the choice and
    // hides the widget and the popover.
    m_viewModel->handleFloatingWidgetClick();
    ASSERT_TRUE(m_popover->visible);
    m_viewModel->setWidgetVisible(false);
    EXPECT_FALSE(m_viewModel->isWidgetVisible());
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetVisible")), QVariant(false));
    EXPECT_FALSE(m_widget->isVisible());
    EXPECT_FALSE(m_popover->visible);

    m_viewModel->setWidgetVisible(true);
    EXPECT_TRUE(m_widget->isVisible());
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetVisible")), QVariant(true));
}

TEST_F(AppViewModelTest, BeforeOnboardingTheWidgetIsNeverShownAndAClickOpensOnboarding)
{
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    create();
    EXPECT_TRUE(m_viewModel->isWidgetVisible()) << "the choice is kept";
    EXPECT_FALSE(m_widget->isVisible());
    const int openings = m_onboardingOpenings;
    m_viewModel->handleFloatingWidgetClick();
    EXPECT_EQ(m_onboardingOpenings, openings + 1);
    EXPECT_EQ(m_popover ? m_popover->shows : 0, 0);
}

TEST_F(AppViewModelTest, StoredPositionIsBroughtBackOntoTheScreensWithoutRewritingIt)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetPositionX"), 700.5);
    m_shared.setValue(QStringLiteral("Talvenor.widgetPositionY"), 400.25);
    create();
    EXPECT_EQ(m_widget->frameOrigin(), QPointF(700.5, 400.25)) << "a position on screen is used as stored";

    // The screen it was left on is gone (it stood right of the primary screen).
    m_shared.setValue(QStringLiteral("Talvenor.widgetPositionX"), 2500.0);
    m_shared.setValue(QStringLiteral("Talvenor.widgetPositionY"), 1200.0);
    m_viewModel->showFloatingWidget();
    // The widget is 40 by 40 and has to fit inside the visible frame, so the origin is held at
    // 1440 - 40 = 1400 and 875 - 40 = 835. The stored 2500 and 1200 stay, so the old place is
    // still known if that screen comes back.
    EXPECT_EQ(m_widget->frameOrigin(), QPointF(1400, 835));
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetPositionX")), QVariant(2500.0));
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetPositionY")), QVariant(1200.0));
}

TEST_F(AppViewModelTest, DraggingTheWidgetStoresItsOriginAsDoublesAndReportsNoClick)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    create();
    // The press is at the centre of the widget, whose origin is (1340, 60). The pointer goes 100
    // left and 100 up, and the origin moves by the same amount to (1240, 160), keeping the pointer
    // at the same spot on the widget.
    clickAt(*m_widget, m_screens.space, QPointF(1360, 80), QPointF(1260, 180));
    EXPECT_FALSE(m_shared.contains(QStringLiteral("Talvenor.widgetPositionX"))) << "stored after the mouse-up";
    runMainQueue();
    const QVariant x = m_shared.value(QStringLiteral("Talvenor.widgetPositionX"));
    const QVariant y = m_shared.value(QStringLiteral("Talvenor.widgetPositionY"));
    // The origin has whole values here, so the type check catches a store that would write them as
    // integers.
    EXPECT_EQ(x.typeId(), QMetaType::Double);
    EXPECT_EQ(y.typeId(), QMetaType::Double);
    EXPECT_EQ(x.toDouble(), 1240.0);
    EXPECT_EQ(y.toDouble(), 160.0);
    EXPECT_EQ(m_popover ? m_popover->shows : 0, 0);

    // Read back from the file, they are still doubles.
    PreferenceStore reopened(m_folder.filePath(QStringLiteral("shared.json")));
    EXPECT_EQ(reopened.value(QStringLiteral("Talvenor.widgetPositionX")).toDouble(), 1240.0);
}

TEST_F(AppViewModelTest, ClickingTheWidgetTogglesThePopoverWithTheFiveNewestRecordings)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    for (int number = 1; number <= 7; ++number)
        m_recordings.append(row(number));
    create();

    // A slip of one point between press and release is still a click and must not move the widget:
    // the frame checked below has the default origin.
    clickAt(*m_widget, m_screens.space, QPointF(1360, 80), QPointF(1361, 81));
    EXPECT_EQ(m_popover, nullptr) << "the click is handled after the mouse-up";
    runMainQueue();
    ASSERT_NE(m_popover, nullptr);
    EXPECT_EQ(m_popover->shows, 1);
    // The list is taken as newest first, so rows 1 to 5 of the 7 are handed over, in the same
    // order.
    EXPECT_EQ(m_popover->recordings, m_recordings.mid(0, 5));
    EXPECT_EQ(m_popover->widgetFrame, QRectF(1340, 60, 40, 40));

    clickAt(*m_widget, m_screens.space, QPointF(1360, 80), QPointF(1360, 80));
    runMainQueue();
    // The count stays at 1 because the second click dismisses instead of showing again. The third
    // one below shows the same panel a second time rather than making another, whose count would
    // start at 1.
    EXPECT_EQ(m_popover->shows, 1);
    EXPECT_FALSE(m_popover->visible) << "the second click closes it";

    m_recordings.clear();
    clickAt(*m_widget, m_screens.space, QPointF(1360, 80), QPointF(1360, 80));
    runMainQueue();
    EXPECT_EQ(m_popover->shows, 2);
    EXPECT_TRUE(m_popover->recordings.isEmpty()) << "an empty history still opens the popover";
}

TEST_F(AppViewModelTest, PopoverActionsCopyEditAndOpenTheHistoryTab)
{
    setOnboardingCompleted(true);
    Recording edited = row(1);
    edited.enhancedText = QStringLiteral("enhanced");
    edited.userEditedText = QStringLiteral("mine");
    m_recordings = {edited, row(2)};
    create();
    m_viewModel->handleFloatingWidgetClick();
    ASSERT_TRUE(m_popover->visible);

    // The first row has all three texts and the user's own wins; the second has just the original.
    // The action closes the popover, and it still copies when called on a closed one.
    m_popover->copy(m_recordings[0]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "mine");
    EXPECT_FALSE(m_popover->visible);
    m_popover->copy(m_recordings[1]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "original 2");

    m_popover->visible = true;
    m_popover->edit(m_recordings[1]);
    EXPECT_FALSE(m_popover->visible);
    ASSERT_NE(m_coordinator, nullptr);
    EXPECT_EQ(m_coordinator->calls,
              QStringList{"presentHistoryRecording:" + m_recordings[1].id.toString(QUuid::WithoutBraces)});

    m_popover->visible = true;
    m_popover->viewAll();
    EXPECT_FALSE(m_popover->visible);
    EXPECT_EQ(m_tabRequests, QStringList{"Talvenor.openHistoryTab"});

    // Onboarding reset while the popover was up: copying opens onboarding instead.
    setOnboardingCompleted(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    const int openings = m_onboardingOpenings;
    // The actions were stored before the reset, so they have to check onboarding each time they
    // run. Each one opens the window, which makes two, and neither reaches the clipboard or the
    // coordinator.
    m_popover->copy(m_recordings[0]);
    m_popover->edit(m_recordings[0]);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    EXPECT_EQ(m_onboardingOpenings, openings + 2);
    EXPECT_EQ(m_coordinator->calls.size(), 1);
}

TEST_F(AppViewModelTest, ActionsOutlivingTheViewModelClickNothingButStillStoreThePosition)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    create();
    // Copies are needed because the panel goes away with the view model that owns it, and m_widget
    // must not be used after reset(). They act like a callback that was already under way.
    const std::function<void()> click = m_widget->onClicked;
    const std::function<void(QPointF)> moved = m_widget->onPositionChanged;
    m_viewModel.reset();
    m_popover = nullptr;
    click();
    runMainQueue();
    EXPECT_EQ(m_popover, nullptr) << "no popover was made for a gone view model";
    // The position is still written because the store outlives the view model, so a drag that ends
    // as the view model goes isn't lost. A click has nothing left to act on and is dropped.
    moved(QPointF(1.5, 2));
    runMainQueue();
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetPositionX")), QVariant(1.5));
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetPositionY")), QVariant(2.0));
}

// ---- Warm-up

TEST_F(AppViewModelTest, WarmUpRunsAfterTheDelayAndItsCompletionShowsTheHintUnderTheTrayIcon)
{
    m_item.frame = QRect(700, 0, 24, 24); // Qt space: the top bar
    create();
    // The delay is 350 ms: at 349 nothing has run, one more starts the warm-up. Onboarding is
    // incomplete here, so the warm-up doesn't wait for it.
    m_clock.advance(std::chrono::milliseconds(349));
    EXPECT_TRUE(m_warmUps.empty());
    m_clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(m_warmUps.size(), 1u);
    EXPECT_EQ(m_hint, nullptr) << "nothing is shown until an engine was prepared";

    m_warmUps[0]();
    ASSERT_NE(m_hint, nullptr);
    ASSERT_EQ(m_hint->shown.size(), 1);
    EXPECT_EQ(m_hint->shown[0].message, localizedString(QStringLiteral("warmup.voice_input_ready")));
    EXPECT_EQ(m_hint->shown[0].mark, WarmUpHintMark::ready);
    // 900 - 0 - 24 = 876 is the rectangle's lower edge in the y-up space, with its top at the
    // screen's top.
    EXPECT_EQ(m_hint->shown[0].anchor, QRectF(700, 876, 24, 24)) << "the tray rectangle in the y-up space";
    m_clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(m_warmUps.size(), 1u) << "one warm-up per run";
}

TEST_F(AppViewModelTest, WithoutASpeechServiceTheWarmUpHintSaysSoInsteadOfReady)
{
    // This is the view model's switch; the router's m_speechRouteAvailable stays true.
    m_isSpeechRouteAvailable = false;
    m_item.frame = QRect(700, 0, 24, 24);
    create();
    m_clock.advance(std::chrono::milliseconds(350));
    ASSERT_EQ(m_warmUps.size(), 1u);
    m_warmUps[0]();
    ASSERT_NE(m_hint, nullptr);
    ASSERT_EQ(m_hint->shown.size(), 1);
    EXPECT_EQ(m_hint->shown[0].message, localizedString(QStringLiteral("warmup.speech_service_missing")));
    // Guards the check above: if both keys had the same text, it would pass with either message.
    EXPECT_NE(m_hint->shown[0].message, localizedString(QStringLiteral("warmup.voice_input_ready")));
    EXPECT_EQ(m_hint->shown[0].mark, WarmUpHintMark::attention);
}

TEST_F(AppViewModelTest, WarmUpHintIsNotShownWhenSwitchedOffSuspendedOrWithoutATrayRectangle)
{
    struct Case {
        const char *name;
        bool hintSetting;
        bool trayFrame;
        bool suspendBeforeCompletion;
    };
    // The suspended row has to stay last: the permission manager outlives each view model and
    // nothing in the loop lifts the suspension, so a row after it would not get its warm-up.
    for (const Case &c : {Case{"switched off", false, true, false}, Case{"no tray rectangle", true, false, false},
                          Case{"suspended", true, true, true}}) {
        // The rows share one fixture, so the last row's warm-up and panel pointer are cleared
        // before the next launch; a pointer left over would belong to a destroyed panel.
        m_warmUps.clear();
        m_hint = nullptr;
        m_standard.setValue(QStringLiteral("Talvenor.showWarmupSuccessHint"), c.hintSetting);
        m_item.frame = c.trayFrame ? std::optional<QRect>(QRect(700, 0, 24, 24)) : std::nullopt;
        create();
        m_clock.advance(std::chrono::milliseconds(350));
        ASSERT_EQ(m_warmUps.size(), 1u) << c.name << ": the warm-up itself still runs";
        // Suspended after the warm-up began and before it reports back, so the check must be made
        // again at completion; one at the start would be too early.
        if (c.suspendBeforeCompletion)
            m_permissions.suspend();
        m_warmUps[0]();
        EXPECT_TRUE(!m_hint || m_hint->shown.isEmpty()) << c.name;
        m_viewModel.reset();
    }
}

TEST_F(AppViewModelTest, SuspendedPermissionsSkipTheWarmUp)
{
    create();
    m_permissions.suspend();
    m_clock.advance(std::chrono::milliseconds(350));
    EXPECT_TRUE(m_warmUps.empty());
}

TEST_F(AppViewModelTest, PermissionResetPutsBothPanelsAwayAndKeepsTheWidgetSwitchedOn)
{
    setOnboardingCompleted(true);
    m_shared.setValue(QStringLiteral("Talvenor.widgetVisible"), true);
    m_item.frame = QRect(700, 0, 24, 24);
    create();
    m_clock.advance(std::chrono::milliseconds(350));
    m_warmUps.at(0)();
    m_viewModel->handleFloatingWidgetClick();
    ASSERT_TRUE(m_widget->isVisible());
    ASSERT_TRUE(m_popover->visible);

    m_viewModel->prepareForPermissionReset();
    EXPECT_EQ(m_hint->hidesAtOnce, 1);
    EXPECT_FALSE(m_popover->visible);
    EXPECT_FALSE(m_widget->isVisible());
    // Hiding for a reset isn't the user's choice, so the setting stays on, unlike
    // setWidgetVisible(false), which stores off. A later launch thus still finds the widget
    // wanted.
    EXPECT_TRUE(m_viewModel->isWidgetVisible());
    EXPECT_EQ(m_shared.value(QStringLiteral("Talvenor.widgetVisible")), QVariant(true));
}

} // namespace
} // namespace talvenor
