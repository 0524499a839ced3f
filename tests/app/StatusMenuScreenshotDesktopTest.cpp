// Opens the status menu by right-clicking the icon in a real tray and writes a picture of it,
// for the eye and for later screens to extend: <build>/screenshots/status-menu.png.
#include "app/StatusBarController.h"
#include "app/TrayStatusItem.h"
#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTray.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(StatusMenuScreenshot, RightClickOnTheTrayIconOpensTheMenuUnderIt)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    // The tray may come up later than this test, and an icon needs one to sit in.
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    QTemporaryDir folder;
    talvenor::PreferenceStore shared(folder.filePath(QStringLiteral("shared.json")));
    // Stored before the LanguageManager is built on this store; the literal "Home" below depends
    // on English.
    shared.setValue(QString::fromLatin1(talvenor::LanguageManager::kLanguageKey), QStringLiteral("en"));
    talvenor::LanguageManager language(shared, talvenor::Bundle::fromEnvironment());
    talvenor::LanguageManager::setShared(&language);

    talvenor::TrayStatusItem item;
    talvenor::StatusBarController::Actions actions;
    bool whisper = true;
    // Building the menu asks for this setting; true gives the picture a checked entry. No entry is
    // triggered here, so the other actions stay unset.
    actions.isWhisperModeEnabled = [&whisper] { return whisper; };
    talvenor::StatusBarController controller(item, actions);
    controller.updateIcon(talvenor::AppState::recording());
    ASSERT_TRUE(QTest::qWaitFor([&item] { return item.screenFrame().has_value(); }, 10000));
    std::optional<QPoint> icon;
    // The click needs the icon's place on the screen, and the tray may take a while to embed it,
    // so it is looked up by this process's id until found.
    ASSERT_TRUE(QTest::qWaitFor([&icon] { return (icon = talvenor::testing::trayIconCentre(QCoreApplication::applicationPid())).has_value(); },
                                10000));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"mousemove", QString::number(icon->x()), QString::number(icon->y()), "click", "3"}),
              0);
    // xdotool only queues the click with the X server; this wait runs the event loop that receives
    // it and opens the menu.
    ASSERT_TRUE(QTest::qWaitFor([&controller] { return controller.currentMenu() && controller.currentMenu()->isVisible(); },
                                5000));
    QMenu *menu = controller.currentMenu();
    // Time for the menu to be fully drawn before the screen is grabbed.
    QTest::qWait(500);
    // The entry is named as the main window's sidebar names the page it opens.
    EXPECT_EQ(menu->actions().first()->text(), talvenor::localizedString(QStringLiteral("nav.home")));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Home"));
    // Just under the icon, kept on the screen.
    EXPECT_GT(menu->geometry().top(), 0);
    // With the icon's centre at y = 12, the menu's top must lie above 52.
    EXPECT_LT(menu->geometry().top(), icon->y() + 40);
    // The menu may open to either side of the icon, but not far off to the left: for an icon at x
    // = 1000 and a menu 200 wide, its right edge must lie beyond 790.
    EXPECT_GT(menu->geometry().right(), icon->x() - menu->width() - 10);

    // Window 0 is the whole screen, so the picture shows the tray and the menu together.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString screenshots = QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    const QString path = QDir(screenshots).filePath(QStringLiteral("status-menu.png"));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    menu->hide();
    // The shared manager is a local of this test, so the pointer is cleared before it goes out of
    // scope.
    talvenor::LanguageManager::setShared(nullptr);
}

} // namespace
