// The real program on a headless desktop: with usage statistics stored, the main window opens
// on the home dashboard, whose controls and heat map days read the stored statistics.
#include "DashboardActivityFixture.h"

#include "history/HistoryPreferenceKeys.h"
#include "platform/AccessibilityService.h"
#include "platform/AccessibleElement.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/FocusChainWalk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

constexpr int kLaunchTimeoutMs = 15000;

// Runs the built program as a child process and watches it from outside. The order is fixed:
// storeSettings before launch, because the program finds its statistics in the stored settings,
// and launch before m_focus is used, because its process id comes from m_process.
class HomeDashboardDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here bypasses the test body, but GoogleTest still calls TearDown, which therefore
        // has to cope with m_process being null.
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_accessibility = accessibilityBackends::create();
        ASSERT_TRUE(m_accessibility->isAvailable());
    }

    void TearDown() override
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        // Asks the program to quit and gives it 8 s before killing it; the last wait collects the
        // process after a kill.
        m_process->terminate();
        if (!m_process->waitForFinished(8000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }

    // Returns void because the ASSERT macros need it. The settings mark onboarding as completed
    // and fix the language to English, which the names matched in the test depend on.
    static void storeSettings(const DashboardStatsPayload &payload)
    {
        PreferenceStore shared(QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                   .filePath(QStringLiteral("Talvenor/com.mossgrin.Talvenor.json")));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.onboardingCompletedV2"), true));
        ASSERT_TRUE(shared.setValue(QStringLiteral("Talvenor.language"), QStringLiteral("en")));
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(historyPreferenceKeys::kDashboardStatsPayload),
                                    payload.toJson()));
    }

    void launch()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(QDir(talvenor::testing::buildDir()).filePath(QStringLiteral("bin/talvenor")));
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start();
        ASSERT_TRUE(m_process->waitForStarted(5000));
        QString window;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // xdotool prints one window id per line and none until a matching window is
                // visible, so the search is repeated until the first line holds an id.
                window = talvenor::testing::runCommand(QStringLiteral("xdotool"),
                                                       {"search", "--onlyvisible", "--name", "^Talvenor$"})
                             .section('\n', 0, 0);
                return !window.isEmpty();
            },
            kLaunchTimeoutMs));
        talvenor::testing::runCommand(QStringLiteral("xdotool"), {"windowactivate", "--sync", window});
        QTest::qWait(300);
    }


    std::unique_ptr<AccessibilityService> m_accessibility;
    std::unique_ptr<QProcess> m_process;
    // m_accessibility is still empty when this member is built and is filled in SetUp. The process
    // id is fetched through a callback, since the process starts later.
    talvenor::testing::FocusChainWalk m_focus{m_accessibility, [this] { return m_process->processId(); }};
};

TEST_F(HomeDashboardDesktop, OpensOnTheDashboardOfTheStoredStatistics)
{
    // Three dictations on each of the last 90 days.
    DashboardStatsPayload payload;
    const QDate today = QDate::currentDate();
    for (int back = 0; back < 90; ++back)
        for (int i = 0; i < 3; ++i) {
            DashboardStatEvent event;
            event.eventDate = today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd"));
            // Three recordings of 20 s make the one minute of voice that a heat map day announces
            // below.
            event.durationSec = 20;
            event.charCount = 100;
            payload.events.append(event);
            // The lifetime totals are stored apart from the events, so each event is counted in
            // both places.
            payload.lifetimeAggregate.recordingCount += 1;
            payload.lifetimeAggregate.totalCharacters += 100;
            payload.lifetimeAggregate.totalDurationSeconds += 20;
        }
    // Events were added from today backwards, so the last one is the oldest.
    payload.firstEventDate = payload.events.last().eventDate;
    storeSettings(payload);
    launch();

    ASSERT_TRUE(m_focus.tabTo(QRegularExpression(QStringLiteral("^Reset statistics$")))) << m_focus.visited();
    // A day of the heat map: its date, three recordings and one minute of voice.
    ASSERT_TRUE(m_focus.tabTo(QRegularExpression(QStringLiteral("^\\d{1,2} [A-Z][a-z]{2} \\d{4}, 3 recordings, 1 min voice time$"))))
        << m_focus.visited();
}

} // namespace
