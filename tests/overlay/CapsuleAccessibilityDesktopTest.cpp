/*
 * Starts the separate program capsule_views_app and reads its capsules over the desktop
 * accessibility interface, as a screen reader would. CapsuleViewsProcess owns that process for the
 * length of a scope, and its process id limits the search to the program's own objects. A test
 * must first get true from waitUntilShown, then look capsules up by their exact spoken name
 * through waitForObject, which polls until the name appears or time runs out. The real pointer is
 * shared by the whole desktop, so the constructor parks it before the program starts.
 */
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRect>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {
namespace {

// Each wait gets this limit afresh: one for the program's start, then one for each name looked up.
constexpr int kCapsuleBusTimeoutMs = 20000;

// Every capsule object, shown or not: what assistive technology can reach.
QList<testing::ShownAccessible> capsuleObjects(qint64 processId)
{
    return testing::shownAccessibles(processId, testing::ShownFilter::Everything);
}

// Reads a fresh list of objects on every try and returns a copy of the first one with exactly this
// name. The role is not compared here, so callers check it themselves.
std::optional<testing::ShownAccessible> waitForObject(qint64 processId, const QString &name)
{
    std::optional<testing::ShownAccessible> found;
    // A miss leaves `found` empty: the caller says what was missing.
    (void)QTest::qWaitFor(
        [&] {
            for (const testing::ShownAccessible &object : capsuleObjects(processId)) {
                if (object.name == name) {
                    found = object;
                    return true;
                }
            }
            return false;
        },
        kCapsuleBusTimeoutMs);
    return found;
}

// The capsules of another process, drawn as the program draws them, in one interface language.
class CapsuleViewsProcess {
public:
    explicit CapsuleViewsProcess(const QString &language)
    {
        // The pointer waits in a corner: over the transcribing capsule it would offer to cancel.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        m_process.setProgram(testing::buildDir() + QStringLiteral("/tests/overlay/capsule_views_app"));
        m_process.setArguments({language});
        // Errors of the child go to the test's own output, while its standard output stays
        // readable here for the "ready" line.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // Waits for the killed process to end, so that the English capsules are gone before the
    // Chinese ones start.
    ~CapsuleViewsProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitUntilShown()
    {
        return QTest::qWaitFor([&] { return m_process.canReadLine() || m_process.waitForReadyRead(100); },
                               kCapsuleBusTimeoutMs)
            && m_process.readLine().trimmed() == "ready";
    }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};

struct SpokenCapsule {
    const char *english;
    const char *chinese;
    const char *role;
};

TEST(CapsuleAccessibilityDesktop, AssistiveTechnologyReadsEveryCapsuleInBothLanguages)
{
    const SpokenCapsule capsules[] = {
        {"Dictations waiting: 3", "排队中的听写：3 条", "label"},
        {"Recording with your preferred microphone: Studio USB", "正在使用首选麦克风录音：Studio USB", "label"},
        {"Polishing the text, waiting 9 s", "正在润色文字，已等待 9 秒", "label"},
        // A failed take is named by its reason.
        {"The service did not answer in time.", "服务没有及时响应。", "push button"},
    };
    for (const bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "zh-Hans" : "en");
        CapsuleViewsProcess capsuleViews(chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en"));
        ASSERT_TRUE(capsuleViews.waitUntilShown());
        for (const SpokenCapsule &capsule : capsules) {
            const QString name = QString::fromUtf8(chinese ? capsule.chinese : capsule.english);
            const std::optional<testing::ShownAccessible> object = waitForObject(capsuleViews.processId(), name);
            // The list of seen objects is built only when the assertion fails, so a pass costs no
            // second query.
            ASSERT_TRUE(object) << name.toStdString() << " among " << [&] {
                QStringList seen;
                for (const testing::ShownAccessible &shown : capsuleObjects(capsuleViews.processId()))
                    seen << shown.role + QLatin1Char(':') + shown.name;
                return seen.join(QStringLiteral(" | ")).toStdString();
            }();
            EXPECT_EQ(object->role, QString::fromLatin1(capsule.role)) << name.toStdString();
            // The search also finds objects that are not shown, so a frame with an area is checked
            // separately.
            EXPECT_FALSE(object->frame.isEmpty()) << name.toStdString();
        }
    }
}

TEST(CapsuleAccessibilityDesktop, ThePointerOnTheFailedCapsuleRenamesItToTheRetryOffer)
{
    CapsuleViewsProcess capsuleViews(QStringLiteral("en"));
    ASSERT_TRUE(capsuleViews.waitUntilShown());
    const std::optional<testing::ShownAccessible> failed = waitForObject(capsuleViews.processId(), QStringLiteral("The service did not answer in time."));
    // The frame is read through the optional next, so a miss has to stop the test here.
    ASSERT_TRUE(failed);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(failed->frame.center().x()),
                                 QString::number(failed->frame.center().y())}),
              0);
    EXPECT_TRUE(waitForObject(capsuleViews.processId(), QStringLiteral("Click to retry")));
}

} // namespace
} // namespace talvenor
