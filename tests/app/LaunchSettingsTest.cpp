/*
 * Exercises launch-at-login, start-hidden and activation-policy behaviour through a fake login
 * item, a preference file in a temporary folder and a window list that each test fills in. Fixture
 * tests prepare that state, call the service and then compare its getters, the policy and real
 * widget visibility. Some effects arrive only after the event loop has run, so those checks wait
 * or process events first. The remaining tests cover main-window recognition and the autostart
 * login item, which works on real files.
 */
#include "app/LaunchSettingsService.h"
#include "platform/ActivationPolicy.h"
#include "platform/LoginItem.h"
#include "platform/PreferenceStore.h"

#include "ShellFakes.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace talvenor;
using Policy = ActivationPolicy::Policy;

namespace {

class LaunchSettings : public ::testing::Test {
protected:
    // Built on the first call, so a test can set the login item's status or the stored preference
    // beforehand and have the service start from them. The callback reads m_windows each time it
    // runs, so windows assigned later are still seen.
    LaunchSettingsService &service()
    {
        if (!m_service)
            m_service = std::make_unique<LaunchSettingsService>(m_loginItem, m_preferences, m_policy,
                                                                [this] { return m_windows; });
        return *m_service;
    }

    // Declared before m_preferences because that member's initialiser uses this path; reverse
    // destruction order also keeps the folder until the store is gone.
    QTemporaryDir m_dir;
    PreferenceStore m_preferences{m_dir.filePath("shared.json")};
    talvenor::testing::FakeLoginItem m_loginItem;
    ActivationPolicy m_policy;
    // Not owned: the widgets live on a test's stack and are gone before the fixture is torn down,
    // so the list must not be read after the test body.
    QList<QWidget *> m_windows;
    std::unique_ptr<LaunchSettingsService> m_service;
};

TEST_F(LaunchSettings, InitialStateComesFromTheLoginItemAndThePreference)
{
    m_loginItem.currentStatus = LoginItem::Status::Enabled;
    m_preferences.setValue("Talvenor.startHidden", true);
    EXPECT_TRUE(service().launchAtLogin());
    EXPECT_TRUE(service().startHidden());
    EXPECT_TRUE(service().errorMessage().isEmpty());
}

TEST_F(LaunchSettings, FailedRegistrationRestoresTheToggleAndShowsTheError)
{
    m_loginItem.failure = QString("Permission denied");
    std::vector<bool> seen;
    // Recording each emitted value tells a brief true followed by false apart from no change at
    // all; the getter alone reads false in both cases.
    QObject::connect(&service(), &LaunchSettingsService::launchAtLoginChanged, [&](bool value) { seen.push_back(value); });

    service().setLaunchAtLogin(true);

    EXPECT_FALSE(service().launchAtLogin());
    EXPECT_EQ(service().errorMessage(), "Permission denied");
    EXPECT_EQ(seen, (std::vector<bool>{true, false})); // set at once, then rolled back

    // The same service is retried, so success must also clear the message left by the first
    // attempt.
    m_loginItem.failure.reset();
    service().setLaunchAtLogin(true);
    EXPECT_TRUE(service().launchAtLogin());
    EXPECT_TRUE(service().errorMessage().isEmpty());
}

TEST_F(LaunchSettings, StartHiddenHidesTheMainWindowOnceAndWaitsForOne)
{
    service().setStartHidden(true);
    EXPECT_EQ(m_preferences.value("Talvenor.startHidden"), QVariant(true));

    // Set explicitly so the next check proves that the call without a main window left the policy
    // alone.
    m_policy.setPolicy(Policy::Regular);
    service().applyStartHidden(); // no main window yet: stays pending
    EXPECT_EQ(m_policy.policy(), Policy::Regular);

    QWidget other;
    other.setWindowTitle("Something else");
    other.show();
    QWidget main;
    main.setWindowTitle("Talvenor"); // the title alone makes it the main window
    main.show();
    // The unrelated window comes first, so picking the main window by position would fail the
    // test.
    m_windows = {&other, &main};

    service().applyStartHidden();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, 1000));
    EXPECT_TRUE(other.isVisible());
    // Accessory is expected although the other window is still visible: only the main window
    // counts.
    EXPECT_EQ(m_policy.policy(), Policy::Accessory);

    // Opened later by the user: never hidden again.
    main.show();
    // The preference is still true here; the earlier successful hide has used up the pending
    // request.
    service().applyStartHidden();
    EXPECT_TRUE(main.isVisible());
}

// An alert titled like the program shown before any main window (a theme alert while the
// program starts hidden) is left alone: hiding it would end it without an answer.
TEST_F(LaunchSettings, StartHiddenLeavesAnAlertTitledLikeTheProgram)
{
    service().setStartHidden(true);
    QMessageBox alert(QMessageBox::Question, QStringLiteral("Talvenor"), QStringLiteral("Include this font?"));
    alert.show();
    m_windows = {&alert};
    EXPECT_FALSE(isMainWindow(&alert));
    service().applyStartHidden();
    // Gives a deferred hide the chance to run; checking straight after the call could pass before
    // it happened.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(alert.isVisible());
}

// The main window's content applies the setting when it appears, from inside the window's
// show event: the window must still end up off the screen, not only marked hidden.
class WindowApplyingOnShow : public QWidget {
public:
    std::function<void()> onShow;

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Calling an empty std::function would throw, so a window without a callback just shows.
        if (onShow)
            onShow();
    }
};

TEST_F(LaunchSettings, StartHiddenAppliedWhileTheWindowIsBeingShownTakesItOffTheScreen)
{
    // Written straight to the store: the service is first constructed inside the show event below
    // and must pick the value up there.
    m_preferences.setValue("Talvenor.startHidden", true);
    WindowApplyingOnShow main;
    main.setWindowTitle("Talvenor");
    m_windows = {&main};
    main.onShow = [this] { service().applyStartHidden(); };
    main.show();
    QTest::qWait(50);
    ASSERT_NE(main.windowHandle(), nullptr);
    // Qt sends the show event before it shows the native window, so a hide made inside the handler
    // can be undone by the rest of show(). The widget's own flag would not reveal that, hence the
    // check on the QWindow.
    EXPECT_FALSE(main.windowHandle()->isVisible()) << "marked hidden, yet still on the screen";
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(m_policy.policy(), Policy::Accessory);
}

TEST_F(LaunchSettings, PolicyFollowsMainWindowVisibilityAfterTheWindowIsGone)
{
    QWidget main;
    main.setObjectName("main-window");
    main.show();
    m_windows = {&main};
    service().updateActivationPolicy();
    EXPECT_EQ(m_policy.policy(), Policy::Regular);

    // Requested while the window is still visible, so the later Accessory result shows that
    // visibility is read when the update runs, not when it is scheduled.
    service().scheduleActivationPolicyUpdate();
    main.close();
    EXPECT_EQ(m_policy.policy(), Policy::Regular); // decided later, not while closing
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_policy.policy() == Policy::Accessory; }, 1000));
}

TEST(MainWindowTest, IdentifierOrTitle)
{
    QWidget byName;
    byName.setObjectName("main-window");
    QWidget byTitle;
    byTitle.setWindowTitle("Talvenor");
    QWidget neither;
    // Begins with the main window's title, so a prefix or substring match would wrongly accept it.
    neither.setWindowTitle("Talvenor Settings");
    EXPECT_TRUE(isMainWindow(&byName));
    EXPECT_TRUE(isMainWindow(&byTitle));
    EXPECT_FALSE(isMainWindow(&neither));
    EXPECT_FALSE(isMainWindow(nullptr));
}

TEST(XdgAutostartLoginItem, WritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("autostart");
    // The folder does not exist yet, so registering has to create it. The space in the program
    // path makes quoting in the Exec line necessary.
    const auto item = LoginItem::createXdgAutostart("com.mossgrin.Talvenor", "/opt/My Apps/talvenor", folder);
    EXPECT_EQ(item->status(), LoginItem::Status::NotRegistered);

    ASSERT_TRUE(item->registerItem().isSuccess);
    EXPECT_EQ(item->status(), LoginItem::Status::Enabled);
    QFile entry(QDir(folder).filePath("com.mossgrin.Talvenor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The newlines on both sides pin the whole line, so an unquoted path or trailing text would
    // fail.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/My Apps/talvenor\"\n")) << text.toStdString();
    entry.close();

    ASSERT_TRUE(item->unregisterItem().isSuccess);
    EXPECT_EQ(item->status(), LoginItem::Status::NotRegistered);
    EXPECT_TRUE(item->unregisterItem().isSuccess); // already gone
}

TEST(XdgAutostartLoginItem, AnEntrySwitchedOffInTheDesktopSettingsIsNotRegistered)
{
    QTemporaryDir dir;
    QFile entry(dir.filePath("com.mossgrin.Talvenor.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The file is present under the expected name, so status() has to read its content:
    // Hidden=true outweighs existence.
    entry.write("[Desktop Entry]\nType=Application\nExec=talvenor\nHidden=true\n");
    entry.close();
    EXPECT_EQ(LoginItem::createXdgAutostart("com.mossgrin.Talvenor", "talvenor", dir.path())->status(),
              LoginItem::Status::NotRegistered);
}

TEST(XdgAutostartLoginItem, UnwritableFolderRollsTheToggleBackWithTheMessage)
{
    QTemporaryDir dir;
    // Root ignores a read-only mode, so the folder is made unusable in a way that binds everyone:
    // its parent is a regular file. The mode is set read-only as well for ordinary users.
    QFile blocker(dir.filePath("config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir(dir.path()).mkdir("readonly");
    QFile::setPermissions(dir.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner);

    // The first path fails because a regular file stands where a folder is needed, the second
    // because "blocked" cannot be created inside a read-only folder.
    for (const QString &folder : {dir.filePath("config/autostart"), dir.filePath("readonly/blocked/autostart")}) {
        // Root could create the second folder, registration would succeed and the expectations
        // below would fail.
        if (folder.contains("readonly") && ::geteuid() == 0)
            continue;
        const auto item = LoginItem::createXdgAutostart("com.mossgrin.Talvenor", "/usr/bin/talvenor", folder);
        PreferenceStore preferences(dir.filePath("shared.json"));
        ActivationPolicy policy;
        // Declared after the item, store and policy it is given, so it is destroyed before them at
        // the end of each pass.
        LaunchSettingsService service(*item, preferences, policy, [] { return QList<QWidget *>(); });

        service.setLaunchAtLogin(true);

        EXPECT_FALSE(service.launchAtLogin()) << folder.toStdString();
        EXPECT_FALSE(service.errorMessage().isEmpty()) << folder.toStdString();
        EXPECT_EQ(item->status(), LoginItem::Status::NotRegistered);
    }
}

} // namespace
