// The desktop's frontmost and running applications as the workspace answers them: it keeps
// what it read between changes, so each answer must follow a switch or a program's end the
// moment the window manager has made it, with nothing else run in between.
#include "platform/Workspace.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <thread>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

// Waits by asking the workspace alone: the event loop never runs, so only what the workspace
// reads at each question can bring it the change.
bool answersWithoutTheEventLoop(const std::function<bool()> &answer)
{
    for (auto waited = 0ms; waited < 15s; waited += 20ms) {
        if (answer())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

qint64 frontmostPid(Workspace &workspace)
{
    const std::optional<RunningApplication> frontmost = workspace.frontmostApplication();
    return frontmost ? frontmost->processId : 0;
}

class WorkspaceDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_workspace = workspaceBackends::create();
    }

    void TearDown() override
    {
        for (QProcess &program : m_programs) {
            program.kill();
            program.waitForFinished();
        }
    }

    // A Qt window of its own, which the window manager brings to the front.
    QProcess &startProgram()
    {
        QProcess &program = m_programs.emplace_back();
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(talvenor::testing::helperProgram("qt_text_app"), {QStringLiteral("text")});
        EXPECT_TRUE(program.waitForStarted());
        return program;
    }

    std::unique_ptr<Workspace> m_workspace;
    std::list<QProcess> m_programs;
};

TEST_F(WorkspaceDesktop, FollowsSwitchesAndEndsOfProgramsBetweenItsOwnQuestions)
{
    QProcess &first = startProgram();
    ASSERT_TRUE(answersWithoutTheEventLoop([&] { return frontmostPid(*m_workspace) == first.processId(); }));
    ASSERT_TRUE(m_workspace->runningApplication(first.processId()));

    QProcess &second = startProgram();
    ASSERT_TRUE(answersWithoutTheEventLoop([&] { return frontmostPid(*m_workspace) == second.processId(); }))
        << "a new window in front was never seen";
    EXPECT_TRUE(m_workspace->runningApplication(first.processId()));

    ASSERT_TRUE(m_workspace->activate(first.processId()));
    EXPECT_TRUE(answersWithoutTheEventLoop([&] { return frontmostPid(*m_workspace) == first.processId(); }))
        << "a switch back was never seen";

    // A program that ends takes its windows with it; the next one may be given the same window
    // ids, which then name another process.
    const qint64 ended = second.processId();
    second.kill();
    second.waitForFinished();
    QProcess &third = startProgram();
    EXPECT_TRUE(answersWithoutTheEventLoop([&] { return frontmostPid(*m_workspace) == third.processId(); }))
        << "the window of the program that followed was taken for the ended one's";
    EXPECT_FALSE(m_workspace->runningApplication(ended));
    const std::optional<RunningApplication> running = m_workspace->runningApplication(third.processId());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->identifier, m_workspace->frontmostApplication()->identifier);
    EXPECT_TRUE(running->launchTime);
}

} // namespace
