/*
 * Checks the application's quit, launch, reopen and theme-package handling, the rule that lets one
 * instance run, and the shell's translated strings. The delegate tests share a fixture that gives
 * a real AppDelegate scripted answers and counters in place of a dialog, a window list and the act
 * of terminating; a test sets these fields, calls the delegate and reads the counters. The
 * instance tests use plain lambdas and a scripted lock, so no process is started. The string test
 * reads the JSON tables from the source tree and needs TALVENOR_SOURCE_DIR to be set.
 */
#include "app/AppDelegate.h"
#include "app/LaunchSettingsService.h"
#include "app/QuitConfirmation.h"
#include "app/SingleInstanceCheck.h"
#include "platform/ActivationPolicy.h"
#include "platform/PreferenceStore.h"

#include "ShellFakes.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

class ScriptedQuitDialog final : public QuitConfirmationDialog {
public:
    // Returned as it stands at each ask. As the tests use the three values, they are: go on with
    // the quit, a suppression box was offered, the box was ticked.
    Answer answer;
    int askCount = 0;
    Answer ask() override
    {
        ++askCount;
        return answer;
    }
};

class Delegate : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its fields when called, so a test can change
    // m_windows or m_onboardingCompleted after construction. Members are initialised in the order
    // they are declared below, not in the order of this list, so m_delegate has to stay behind
    // m_quit and m_launchSettings, from which it is built.
    Delegate()
        : m_quit(m_preferences, m_dialog)
        , m_launchSettings(m_loginItem, m_preferences, m_policy, [this] { return m_windows; })
        , m_delegate(AppDelegate::Dependencies{
              m_quit, m_launchSettings, [this] { return m_onboardingCompleted; },
              [this](QWidget *window) { m_laidOut.append(window); }, [this] { return m_windows; },
              [this](const QString &line) { m_debugLines.append(line); }, [this] { ++m_terminations; }})
    {
        m_delegate.setOpenOnboardingAction([this] { ++m_onboardingOpened; });
    }

    QTemporaryDir m_dir;
    PreferenceStore m_preferences{m_dir.filePath("shared.json")};
    ScriptedQuitDialog m_dialog;
    QuitConfirmation m_quit;
    talvenor::testing::FakeLoginItem m_loginItem;
    ActivationPolicy m_policy;
    QList<QWidget *> m_windows;
    LaunchSettingsService m_launchSettings;
    bool m_onboardingCompleted = true;
    QList<QWidget *> m_laidOut;
    QStringList m_debugLines;
    int m_terminations = 0;
    int m_onboardingOpened = 0;
    AppDelegate m_delegate;
};

TEST_F(Delegate, QuitAsksUntilTheSuppressionBoxIsTickedWhichIsStored)
{
    EXPECT_TRUE(shouldConfirmBeforeQuit(m_preferences));

    m_dialog.answer = {false, true, true}; // Escape / Cancel, even with the box ticked
    m_delegate.requestQuit();
    EXPECT_EQ(m_dialog.askCount, 1);
    EXPECT_EQ(m_terminations, 0);
    EXPECT_FALSE(m_preferences.contains("Talvenor.confirmBeforeQuit"));

    m_dialog.answer = {true, true, false};
    m_delegate.requestQuit();
    EXPECT_EQ(m_terminations, 1);
    EXPECT_FALSE(m_preferences.contains("Talvenor.confirmBeforeQuit"));

    m_dialog.answer = {true, true, true};
    m_delegate.requestQuit();
    EXPECT_EQ(m_terminations, 2);
    EXPECT_EQ(m_preferences.value("Talvenor.confirmBeforeQuit"), QVariant(false));
    // Stored for good: the next launch reads the same.
    EXPECT_FALSE(shouldConfirmBeforeQuit(PreferenceStore(m_dir.filePath("shared.json"))));

    // The answer is unchanged, and askCount stays at 3 while the terminations rise to 3: the
    // stored choice skips the dialog, not the quit.
    m_delegate.requestQuit();
    EXPECT_EQ(m_dialog.askCount, 3);
    EXPECT_EQ(m_terminations, 3);
}

TEST_F(Delegate, AnswerWithoutASuppressionBoxStoresNothing)
{
    // The last value says ticked, but the second says that no box was offered, and then the tick
    // must not count.
    m_dialog.answer = {true, false, true};
    m_delegate.requestQuit();
    EXPECT_EQ(m_terminations, 1);
    EXPECT_FALSE(m_preferences.contains("Talvenor.confirmBeforeQuit"));
}

TEST_F(Delegate, TheProgramsOwnQuitsNeverAsk)
{
    m_delegate.terminateForPermissionRestart();
    EXPECT_EQ(m_dialog.askCount, 0);
    EXPECT_EQ(m_terminations, 1);
    EXPECT_TRUE(m_quit.isBypassed());
}

TEST_F(Delegate, UnsavedWorkIsAskedAboutFirstAndCanCancelTheQuit)
{
    int guardAsked = 0;
    bool keepsWork = true;
    m_delegate.setQuitGuard([&] {
        ++guardAsked;
        // The guard returns true to let the quit go on. With work to keep it returns false, and
        // the dialog isn't reached: askCount stays 0.
        return !keepsWork;
    });
    m_dialog.answer = {true, false, false};
    m_delegate.requestQuit();
    EXPECT_EQ(guardAsked, 1);
    EXPECT_EQ(m_dialog.askCount, 0);
    EXPECT_EQ(m_terminations, 0);

    keepsWork = false;
    m_delegate.requestQuit();
    EXPECT_EQ(guardAsked, 2);
    EXPECT_EQ(m_dialog.askCount, 1);
    EXPECT_EQ(m_terminations, 1);

    // The program's own quits go on without asking anyone.
    keepsWork = true;
    m_delegate.terminateForPermissionRestart();
    EXPECT_EQ(guardAsked, 2);
    EXPECT_EQ(m_terminations, 2);
}

TEST_F(Delegate, OnlyThemePackagesAreKeptWhateverTheCaseAndOneNotificationIsPosted)
{
    int notifications = 0;
    QObject::connect(&m_delegate, &AppDelegate::openThemePackagesRequested, [&] { ++notifications; });
    // The suffix is compared without regard to case, so Ink.TLVTHEME is kept. The third path ends
    // in the same letters but has no dot, hence no extension, and is dropped along with the zip.
    m_delegate.openUrls({QUrl::fromLocalFile("/tmp/a.zip"), QUrl::fromLocalFile("/tmp/Ink.TLVTHEME"),
                         QUrl::fromLocalFile("/tmp/tlvtheme")});
    EXPECT_EQ(m_delegate.pendingThemePackageUrls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/Ink.TLVTHEME")});
    EXPECT_EQ(notifications, 1);

    m_delegate.openUrls({QUrl::fromLocalFile("/tmp/readme.txt")});
    EXPECT_EQ(notifications, 2); // posted on every call
    // The readme added nothing, but the package from the first call is still waiting. Taking it
    // empties the list, so the same package isn't handed out twice.
    EXPECT_EQ(m_delegate.takePendingThemePackageUrls().size(), 1);
    EXPECT_TRUE(m_delegate.pendingThemePackageUrls().isEmpty());
}

TEST_F(Delegate, LaunchWritesTheDebugLineLaysOutTheMainWindowAndOpensOnboardingWhenIncomplete)
{
    QWidget main;
    main.setObjectName("main-window");
    QWidget other;
    // The wanted window is put second and the other has no object name, so taking the first window
    // of the list would fail the check on m_laidOut.
    m_windows = {&other, &main};
    m_onboardingCompleted = false;

    m_delegate.applicationDidFinishLaunching(false);

    EXPECT_EQ(m_debugLines, QStringList{"applicationDidFinishLaunching, AXIsProcessTrusted=false"});
    EXPECT_EQ(m_laidOut, QList<QWidget *>{&main});
    EXPECT_EQ(m_onboardingOpened, 0); // the launch task runs after launching has returned
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_onboardingOpened == 1; }, 1000));
    EXPECT_EQ(m_policy.policy(), ActivationPolicy::Policy::Accessory);
}

TEST_F(Delegate, ReopenShowsTheHiddenMainWindowOnlyAfterOnboarding)
{
    QWidget main;
    main.setWindowTitle("Talvenor");
    m_windows = {&main};

    m_onboardingCompleted = false;
    EXPECT_FALSE(m_delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(m_onboardingOpened, 1);
    EXPECT_FALSE(main.isVisible());

    m_onboardingCompleted = true;
    // The argument tells whether the program has visible windows. With true the delegate returns
    // true; with false and a hidden main window it shows the window itself and returns false; with
    // no window to show it returns true again.
    EXPECT_TRUE(m_delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(m_delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(m_policy.policy(), ActivationPolicy::Policy::Regular);

    m_windows.clear();
    EXPECT_TRUE(m_delegate.applicationShouldHandleReopen(false));
}

// Setting up a speech service from a practice page: the main window may come up over onboarding
// once, and closing it brings onboarding back; after that it waits for onboarding again.
TEST_F(Delegate, AMainWindowVisitDuringOnboardingEndsWhenTheWindowClosesAndOnboardingReturns)
{
    QWidget main;
    main.setWindowTitle("Talvenor");
    m_windows = {&main};
    m_onboardingCompleted = false;
    // The test doesn't tell the delegate when the window shows or closes; the application-wide
    // filter brings it those events. The filter is taken off at the end, as the application object
    // outlives this test.
    QApplication::instance()->installEventFilter(&m_delegate);

    m_delegate.beginMainWindowVisit();
    EXPECT_FALSE(m_delegate.isOnboardingPending());
    main.show();
    main.activateWindow();
    QApplication::processEvents();
    EXPECT_TRUE(main.isVisible()) << "the visit lets the main window stay";
    EXPECT_EQ(m_onboardingOpened, 0);

    main.close();
    EXPECT_FALSE(m_delegate.isMainWindowVisit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_onboardingOpened == 1; }, 1000)) << "onboarding comes back";
    EXPECT_TRUE(m_delegate.isOnboardingPending());

    EXPECT_FALSE(m_delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(main.isVisible()) << "without a visit the main window waits again";
    QApplication::instance()->removeEventFilter(&m_delegate);
}

TEST(SingleInstance, AnyOtherInstanceOfEitherBuildEndsThisOneUnlessItIsTheRelaunchParent)
{
    QHash<QString, qint64> holders;
    QList<qint64> parents;
    const SingleInstanceCheck check([&](const QString &id) -> std::optional<qint64> {
        if (holders.contains(id))
            return holders.value(id);
        return std::nullopt;
    }, [&](qint64 pid) { return parents.contains(pid); });

    EXPECT_EQ(check.findOtherInstance(), std::nullopt);

    holders.insert("com.mossgrin.Talvenor.debug", 20);
    ASSERT_TRUE(check.findOtherInstance());
    EXPECT_EQ(check.findOtherInstance()->bundleIdentifier, "com.mossgrin.Talvenor.debug");

    holders.insert("com.mossgrin.Talvenor", 10);
    EXPECT_EQ(check.findOtherInstance()->pid, 10); // release first

    // A relaunch parent is passed over rather than ending the search: with 10 excused the debug
    // holder 20 is still found, and with both excused nothing is left.
    parents = {10};
    EXPECT_EQ(check.findOtherInstance()->pid, 20);
    EXPECT_TRUE(check.isHeldByRelaunchParent("com.mossgrin.Talvenor"));
    parents = {10, 20};
    EXPECT_EQ(check.findOtherInstance(), std::nullopt);
}

// The own build's lock as the launches around this one leave it: each attempt of this launch
// takes it when it is free; `endsAfterAttempts` lets the holder end right after this launch's
// first so many failed attempts, before the question who holds it.
struct ScriptedLock {
    std::optional<qint64> holder;
    int endsAfterAttempts = -1; // never
    bool isOurs = false;
    int attempts = 0;

    // The order matters. With holder 10 and endsAfterAttempts 1, the first attempt finds the lock
    // taken, then the holder goes, and false is returned although the lock is now free. It takes a
    // second attempt to get it. The default of -1 can't match, since attempts is at least 1 at the
    // comparison.
    bool tryAcquire()
    {
        ++attempts;
        if (!isOurs && !holder)
            isOurs = true;
        if (!isOurs && attempts == endsAfterAttempts)
            holder.reset();
        return isOurs;
    }
};

TEST(SingleInstance, ALaunchGoesOnOnlyHoldingTheLockOrBehindItsRelaunchParent)
{
    constexpr auto kRelease = "com.mossgrin.Talvenor";
    struct Case {
        const char *name;
        std::optional<qint64> holder;
        int endsAfterAttempts;
        bool isParent;
        bool goesOnHolding;
        std::optional<qint64> handsOverTo;
    };
    const Case cases[] = {
        {"free", std::nullopt, -1, false, true, std::nullopt},
        {"running instance", 10, -1, false, false, 10},
        {"holder ends between the attempt and the question", 10, 1, false, true, std::nullopt},
        {"relaunch parent", 10, -1, true, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLock lock{.holder = c.holder, .endsAfterAttempts = c.endsAfterAttempts, .isOurs = false, .attempts = 0};
        const SingleInstanceCheck check(
            [&](const QString &id) -> std::optional<qint64> {
                // Mirrors the lock: the release id reports its holder until this launch has taken
                // the lock, and the debug id is free throughout.
                return id == kRelease && !lock.isOurs ? lock.holder : std::nullopt;
            },
            [&](qint64 pid) { return c.isParent && pid == 10; });
        const SingleInstanceCheck::Claim claim = check.claim(kRelease, [&] { return lock.tryAcquire(); });
        EXPECT_FALSE(claim.isUndecided);
        EXPECT_EQ(claim.isOwnLockHeld, c.goesOnHolding);
        EXPECT_EQ(lock.isOurs, c.goesOnHolding);
        EXPECT_EQ(claim.other ? std::optional(claim.other->pid) : std::nullopt, c.handsOverTo);
    }

    // A lock that is never free yet never names its holder: this launch does not start.
    const SingleInstanceCheck blind([](const QString &) { return std::nullopt; }, [](qint64) { return false; });
    // Each attempt fails and no holder is named, so claim() must stop after a limited number of
    // attempts; a loop without a limit would hang here.
    EXPECT_TRUE(blind.claim(kRelease, [] { return false; }).isUndecided);
}

QJsonObject table(const QString &language)
{
    // A missing table fails the expectation but doesn't stop the test: an empty object comes back,
    // and the text checks for that language then fail as well.
    QFile file(qEnvironmentVariable("TALVENOR_SOURCE_DIR") + "/resources/" + language + ".lproj/app.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(ShellStrings, EveryKeyHasAChineseAndAnEnglishText)
{
    const QJsonObject english = table("en");
    const QJsonObject chinese = table("zh-Hans");
    // QJsonObject returns its keys sorted, so the tables may list them in different orders. This
    // compares the whole tables; the list below then checks texts, where an absent key reads as an
    // empty string.
    EXPECT_EQ(english.keys(), chinese.keys());
    for (const char *key : {"quit.confirm_title", "quit.confirm_message", "quit.yes", "quit.cancel", "quit.dont_ask_again",
                            "permissions.restart_failed", "permissions.restart_manual",
                            "permissions.settings_unavailable", "menu.quit", "menu.dashboard", "menu.whisper_mode",
                            "menu.show_widget", "menu.theme_gallery", "menu.onboarding_guide", "theme.replace.title",
                            "theme.replace.action", "theme.gallery.title", "theme.import.unavailable", "common.cancel",
                            "error.api_service_disabled", "error.configure_api"}) {
        EXPECT_FALSE(english.value(key).toString().isEmpty()) << key;
        EXPECT_FALSE(chinese.value(key).toString().isEmpty()) << key;
        EXPECT_NE(english.value(key), chinese.value(key)) << key;
    }
}

} // namespace

