/*
 * Drives PermissionManager against fakes for the microphone, the accessibility trust and the
 * settings links, with a clock the test moves by hand. A test changes a fake, calls the manager,
 * then checks its state, the fakes' counters and the captured log lines. Answers that come back
 * through the event loop need drainEvents() or a timed wait before they can be checked. The rest
 * covers the relaunch: how the parent's process id is read from the arguments and matched, and how
 * the relauncher starts a child through a launch function the test supplies.
 */
#include "app/PermissionManager.h"
#include "app/PermissionRelaunch.h"
#include "app/PermissionRelauncher.h"
#include "support/ManualClock.h"

#include "ShellFakes.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;
using MicStatus = MicrophoneAccess::Status;
using Pane = SystemSettingsLinks::Pane;

namespace {

// Global because a Qt message handler is a plain function pointer and can carry no fixture with
// it. The list outlives a test, so SetUp empties it.
QStringList g_permissionLines;
QtMessageHandler g_previousHandler = nullptr;

// Lines with the permission prefix are kept and not printed. Everything else goes on to the
// handler that was installed before, so other output of a failing test is still seen.
void capturePermissionLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith("[Permissions] "))
        g_permissionLines.append(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class Permissions : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_permissionLines.clear();
        // Installed before the manager is built, so anything it logs from its construction on is
        // caught.
        g_previousHandler = qInstallMessageHandler(capturePermissionLines);
        // The tests change the fakes after this point and the manager sees the changes. The Fn key
        // lambda reads the member at the time of the call, so it can be changed later too.
        m_manager = std::make_unique<PermissionManager>(PermissionManager::Dependencies{
            m_microphone, m_accessibility, m_links, m_clock, [this] { return m_fnUsageType; },
            "com.mossgrin.Talvenor", "/usr/bin/talvenor"});
    }
    // The manager is still alive here; what it logs while being destroyed goes to the earlier
    // handler.
    void TearDown() override { qInstallMessageHandler(g_previousHandler); }

    // Lets queued main-thread tasks run.
    static void drainEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    // The fakes and the clock are declared ahead of m_manager. Members are destroyed in reverse
    // order, so the manager goes first and is not left using a fake that is gone.
    talvenor::testing::FakeMicrophoneAccess m_microphone;
    talvenor::testing::FakeAccessibilityTrust m_accessibility;
    talvenor::testing::FakeSystemSettingsLinks m_links;
    talvenor::testing::ManualClock m_clock;
    // Empty means the setting is absent from the system, which is a different case from a stored
    // 0.
    std::optional<int> m_fnUsageType;
    std::unique_ptr<PermissionManager> m_manager;
};

// A line is logged when the reading differs from the one before, not for each refresh: three
// refreshes here give two lines.
TEST_F(Permissions, RefreshReadsTheSystemAndLogsOnlyChanges)
{
    EXPECT_FALSE(m_manager->hasRequiredPermissions());
    m_manager->refresh("startup");
    ASSERT_EQ(g_permissionLines.size(), 1); // the first refresh always logs
    EXPECT_EQ(g_permissionLines[0],
              "[Permissions] source=startup bundle=com.mossgrin.Talvenor path=/usr/bin/talvenor mic=false ax=false listenEligible=false");

    m_manager->refresh("foreground"); // a new source alone logs nothing
    EXPECT_EQ(g_permissionLines.size(), 1);

    // Both grants change before one refresh, so a single new line reports both and the count goes
    // from 1 to 2.
    m_microphone.currentStatus = MicStatus::Authorized;
    m_accessibility.trusted = true;
    m_manager->refresh("refresh");
    ASSERT_EQ(g_permissionLines.size(), 2);
    EXPECT_TRUE(g_permissionLines[1].endsWith("source=refresh bundle=com.mossgrin.Talvenor path=/usr/bin/talvenor mic=true ax=true listenEligible=true"));
    EXPECT_TRUE(m_manager->canStartInputListening());
    EXPECT_TRUE(m_manager->hasRequiredPermissions());
}

// Absent and 0 both count as correct, 2 does not. A refresh follows each change so that the
// manager reads the setting again.
TEST_F(Permissions, FnKeySettingAbsentIsCorrectOtherValuesAreNot)
{
    m_manager->refresh("refresh");
    EXPECT_TRUE(m_manager->isFnKeyConfiguredCorrectly());
    m_fnUsageType = 2;
    m_manager->refresh("refresh");
    EXPECT_FALSE(m_manager->isFnKeyConfiguredCorrectly());
    m_fnUsageType = 0;
    m_manager->refresh("refresh");
    EXPECT_TRUE(m_manager->isFnKeyConfiguredCorrectly());
}

// Each start returns a token of its own, while the timer behind them is shared. Polling has to go
// on until the last token is handed back, or one closing screen would stop the updates of the
// other.
TEST_F(Permissions, TwoScreensShareOneTimerThatStopsWithTheLastToken)
{
    const QUuid first = m_manager->startMonitoring(1s);
    const QUuid second = m_manager->startMonitoring(1s);
    EXPECT_NE(first, second);
    EXPECT_EQ(m_clock.activeTimerCount(), 1);

    m_accessibility.trusted = true;
    // No refresh is called here: one full interval passes, the timer fires, and the source "poll"
    // in the last line proves that the new state came from it.
    m_clock.advance(1s);
    drainEvents();
    EXPECT_TRUE(m_manager->isAccessibilityGranted());
    EXPECT_TRUE(g_permissionLines.last().contains("source=poll "));

    m_manager->stopMonitoring(first);
    EXPECT_EQ(m_clock.activeTimerCount(), 1);
    m_manager->stopMonitoring(second);
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
    EXPECT_FALSE(m_manager->isMonitoring());
}

// The delay runs from the first prompt on the clock's elapsed time. At 4999 ms the recovery is
// still hidden, and one more millisecond, making 5000, shows it. Each check comes after a refresh
// so that the state is worked out at that moment.
TEST_F(Permissions, AccessibilityRecoveryAppearsFiveSecondsAfterTheFirstPromptAndIgnoresWallClockSteps)
{
    m_manager->requestAccessibility();
    EXPECT_EQ(m_accessibility.promptCount, 1);
    EXPECT_FALSE(m_manager->showsAccessibilityRecovery());

    m_clock.setWallTime(m_clock.wallNow().addDays(1)); // a wall-clock step is no elapsed time
    m_clock.advance(4999ms);
    m_manager->refresh("refresh");
    EXPECT_FALSE(m_manager->showsAccessibilityRecovery());
    m_clock.advance(1ms);
    m_manager->refresh("refresh");
    EXPECT_TRUE(m_manager->showsAccessibilityRecovery());

    // A second request opens the settings instead of prompting again.
    m_manager->requestAccessibility();
    EXPECT_EQ(m_accessibility.promptCount, 1);
    EXPECT_EQ(m_links.opened, QList<Pane>{Pane::Accessibility});

    // Once access is granted the recovery goes away, although the five seconds have long passed.
    m_accessibility.trusted = true;
    m_manager->refresh("refresh");
    EXPECT_FALSE(m_manager->showsAccessibilityRecovery());
}

TEST_F(Permissions, AccessibilityGrantedByThePromptNeedsNoSettings)
{
    // The fake becomes trusted during the prompt itself. The request then refreshes on its own,
    // which is why the test calls no refresh before checking the grant.
    m_accessibility.grantOnPrompt = true;
    m_manager->requestAccessibility();
    EXPECT_TRUE(m_manager->isAccessibilityGranted());
    EXPECT_TRUE(g_permissionLines.last().contains("source=accessibility-request "));
    // With access already granted, a further request neither prompts nor opens the settings.
    m_manager->requestAccessibility();
    EXPECT_EQ(m_accessibility.promptCount, 1);
    EXPECT_TRUE(m_links.opened.isEmpty());
}

// After a denial the request goes straight to the settings page, so the system is not asked at
// all.
TEST_F(Permissions, DeniedMicrophoneOpensTheSettingsWithoutAPrompt)
{
    m_microphone.currentStatus = MicStatus::Denied;
    m_manager->requestMicrophone();
    EXPECT_EQ(m_microphone.requestCount, 0);
    EXPECT_EQ(m_links.opened, QList<Pane>{Pane::Microphone});
}

TEST_F(Permissions, MissingSettingsProgramIsReportedWithAMessage)
{
    m_links.isAvailable = false;
    QString message;
    // The signal is delivered directly, so the message is there as soon as openKeyboardSettings()
    // returns, with no event loop run.
    QObject::connect(m_manager.get(), &PermissionManager::settingsUnavailable, [&](const QString &m) { message = m; });
    m_manager->openKeyboardSettings();
    EXPECT_EQ(message, "permissions.settings_unavailable"); // no string tables loaded here: the key
}

// One request is open at a time. The callback of the second call is dropped, not queued, so the
// answer raises the count to 1 and not 2. When the status is already decided, the callback runs at
// once without asking the system.
TEST_F(Permissions, MicrophoneRequestRefreshesAndCompletesOnce)
{
    int completions = 0;
    m_manager->requestMicrophoneAccess([&] { ++completions; });
    EXPECT_TRUE(m_manager->isRequestingMicrophone());
    m_manager->requestMicrophoneAccess([&] { ++completions; }); // ignored while asking
    EXPECT_EQ(m_microphone.requestCount, 1);

    m_microphone.answer(true);
    EXPECT_EQ(completions, 0); // handed to the main thread first
    drainEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(m_manager->isRequestingMicrophone());
    EXPECT_TRUE(m_manager->isMicrophoneGranted());
    EXPECT_TRUE(g_permissionLines.last().contains("source=microphone-result "));

    m_manager->requestMicrophoneAccess([&] { ++completions; }); // already decided
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(m_microphone.requestCount, 1);
}

TEST_F(Permissions, SuspendIsFinalAndDropsStaleAnswers)
{
    m_microphone.currentStatus = MicStatus::Authorized;
    m_accessibility.trusted = true;
    m_manager->startMonitoring(1s);
    // Put back to undecided so that the next call really asks. With Authorized it would complete
    // at once, and no answer would be pending when the suspension comes.
    m_microphone.currentStatus = MicStatus::NotDetermined;
    int completions = 0;
    m_manager->requestMicrophoneAccess([&] { ++completions; });

    // Suspending ends the timer and the open request and withdraws the grants, even though the
    // accessibility fake still says trusted.
    m_manager->suspend();
    EXPECT_TRUE(m_manager->isSuspended());
    EXPECT_FALSE(m_manager->canStartInputListening());
    EXPECT_FALSE(m_manager->isRequestingMicrophone());
    EXPECT_FALSE(m_manager->hasRequiredPermissions());
    EXPECT_EQ(m_clock.activeTimerCount(), 0);

    // The answer arrives after the suspension. It must not run the callback, even once the queued
    // tasks have been handled.
    m_microphone.answer(true);
    drainEvents();
    EXPECT_EQ(completions, 0);

    // A caller still gets a valid token, so its start and stop code needs no special case, but no
    // timer stands behind it.
    EXPECT_FALSE(m_manager->startMonitoring(1s).isNull());
    EXPECT_EQ(m_clock.activeTimerCount(), 0);
    // The count is taken as a baseline: the three calls that follow must log nothing, open nothing
    // and prompt for nothing.
    const qsizetype lines = g_permissionLines.size();
    m_manager->refresh("refresh");
    m_manager->requestAccessibility();
    m_manager->openPrivacySettings("Microphone");
    EXPECT_EQ(g_permissionLines.size(), lines);
    EXPECT_TRUE(m_links.opened.isEmpty());
    EXPECT_EQ(m_accessibility.promptCount, 0);
}

TEST_F(Permissions, BackgroundReadingPublishesOnTheMainThreadUnlessARefreshCameLater)
{
    QStringList sources;
    QObject::connect(m_manager.get(), &PermissionManager::refreshed, [&](const QString &source) { sources.append(source); });
    m_microphone.currentStatus = MicStatus::Authorized;
    m_accessibility.trusted = true;

    m_manager->refreshInBackground("refresh");
    EXPECT_FALSE(m_manager->hasRequiredPermissions()); // nothing published before the answer is back
    // This waits in real time with the event loop running, since the reading does not depend on
    // the manual clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sources.isEmpty(); }, 5000));
    EXPECT_EQ(sources, QStringList{"refresh"});
    EXPECT_TRUE(m_manager->hasRequiredPermissions());
    ASSERT_EQ(g_permissionLines.size(), 1);
    EXPECT_TRUE(g_permissionLines[0].endsWith("source=refresh bundle=com.mossgrin.Talvenor path=/usr/bin/talvenor mic=true ax=true listenEligible=true"));

    // A refresh after the request answers for it; the older reading is dropped when it comes.
    sources.clear();
    m_manager->refreshInBackground("refresh");
    m_manager->refresh("foreground");
    // Gives the older reading time to come back. Checking at once would pass even if it were
    // published later.
    QTest::qWait(200);
    EXPECT_EQ(sources, QStringList{"foreground"});

    // A suspension drops it too.
    sources.clear();
    m_manager->refreshInBackground("refresh");
    m_manager->suspend();
    QTest::qWait(200);
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_FALSE(m_manager->hasRequiredPermissions());
}

// One row of the recognition table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct ParentCase {
    const char *name;
    QStringList arguments;
    qint64 candidatePid;
    // Empty means the location is not known. Two unknown locations match each other; one unknown
    // and one known do not.
    std::optional<QString> candidateLocation;
    std::optional<QString> ownLocation;
    bool expected;
};

class RelaunchParent : public ::testing::TestWithParam<ParentCase> {};

TEST_P(RelaunchParent, Recognition)
{
    const ParentCase &c = GetParam();
    EXPECT_EQ(permissionRelaunch::isPermissionRelaunchParent(c.arguments, c.candidatePid, c.candidateLocation, c.ownLocation),
              c.expected);
}

const QString kExe = "/usr/bin/talvenor";

// A parent is recognised when the number after the first flag equals the candidate's process id
// and the locations agree. The whole text must be a number: "12a3" and " 123" fail, and a lone "+"
// fails even against process id 0, so a failed conversion does not pass as zero. 2147483648 is one
// above the signed 32-bit maximum and fails although the candidate has the same number. With two
// flags, 5 is read and 123 ignored. Paths are compared by the place they lead to, so
// "/usr/bin/../bin/talvenor" matches.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RelaunchParent,
    ::testing::Values(
        ParentCase{"plus_sign", {"talvenor", "--permission-relaunch-parent", "+123"}, 123, kExe, kExe, true},
        ParentCase{"plain", {"talvenor", "--permission-relaunch-parent", "123"}, 123, kExe, kExe, true},
        ParentCase{"other_pid", {"talvenor", "--permission-relaunch-parent", "123"}, 124, kExe, kExe, false},
        ParentCase{"letter", {"talvenor", "--permission-relaunch-parent", "12a3"}, 123, kExe, kExe, false},
        ParentCase{"missing_value", {"talvenor", "--permission-relaunch-parent"}, 123, kExe, kExe, false},
        ParentCase{"no_flag", {"talvenor", "123"}, 123, kExe, kExe, false},
        ParentCase{"sign_only", {"talvenor", "--permission-relaunch-parent", "+"}, 0, kExe, kExe, false},
        ParentCase{"space", {"talvenor", "--permission-relaunch-parent", " 123"}, 123, kExe, kExe, false},
        ParentCase{"overflow", {"talvenor", "--permission-relaunch-parent", "2147483648"}, 2147483648LL, kExe, kExe, false},
        ParentCase{"first_flag_counts",
                   {"talvenor", "--permission-relaunch-parent", "5", "--permission-relaunch-parent", "123"}, 123, kExe, kExe, false},
        ParentCase{"other_location", {"talvenor", "--permission-relaunch-parent", "123"}, 123, QString("/opt/talvenor"), kExe, false},
        ParentCase{"one_location_missing", {"talvenor", "--permission-relaunch-parent", "123"}, 123, std::nullopt, kExe, false},
        ParentCase{"both_locations_missing", {"talvenor", "--permission-relaunch-parent", "123"}, 123, std::nullopt, std::nullopt, true},
        ParentCase{"same_location_spelled_differently",
                   {"talvenor", "--permission-relaunch-parent", "123"}, 123, QString("/usr/bin/../bin/talvenor"), kExe, true}),
    [](const ::testing::TestParamInfo<ParentCase> &info) { return std::string(info.param.name); });

// Both ends of the range are accepted, negative numbers included. One step below the minimum gives
// no value, as does a number too long even for 64 bits, so nothing wraps around into a valid id.
TEST(PermissionRelaunch, SignedThirtyTwoBitRange)
{
    EXPECT_EQ(permissionRelaunch::parentPid({"--permission-relaunch-parent", "-2147483648"}), -2147483648LL);
    EXPECT_EQ(permissionRelaunch::parentPid({"--permission-relaunch-parent", "2147483647"}), 2147483647LL);
    EXPECT_EQ(permissionRelaunch::parentPid({"--permission-relaunch-parent", "-2147483649"}), std::nullopt);
    EXPECT_EQ(permissionRelaunch::parentPid({"--permission-relaunch-parent", "99999999999999999999999"}), std::nullopt);
}

TEST(PermissionRelauncher, StartsOneChildWithTheParentArgumentsAndReports)
{
    QList<QStringList> launches;
    // Captured by reference, so changing it later decides how the next launch ends.
    bool succeed = true;
    PermissionRelauncher relauncher("/usr/bin/talvenor", 4321, [&](const QString &program, const QStringList &arguments) {
        launches.append(QStringList{program} + arguments);
        return succeed;
    });
    int ready = 0;
    int failed = 0;
    QObject::connect(&relauncher, &PermissionRelauncher::permissionRestartReady, [&] { ++ready; });
    QObject::connect(&relauncher, &PermissionRelauncher::permissionRestartFailed, [&] {
        EXPECT_TRUE(relauncher.isInProgress()); // the alert is shown before a new request is accepted
        ++failed;
    });

    relauncher.requestPermissionRelaunch();
    relauncher.requestPermissionRelaunch(); // pressed twice quickly
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready == 1; }, 1000));
    // One more pass of the event loop, so that a second launch still waiting there would show up
    // in the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(launches, (QList<QStringList>{{"/usr/bin/talvenor", "--permission-relaunch-parent", "4321"}}));
    EXPECT_FALSE(relauncher.isInProgress());

    // A failed launch has to end the progress state as well. If it did not, the next request would
    // be ignored and the user could not try again.
    succeed = false;
    relauncher.requestPermissionRelaunch();
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 1; }, 1000));
    EXPECT_FALSE(relauncher.isInProgress());
    relauncher.requestPermissionRelaunch(); // accepted again after a failure
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed == 2; }, 1000));
}

} // namespace
