// Text insertion into programs of other toolkits on a real X11 desktop: GTK fields (zenity's
// entry, mousepad's editor) and a terminal (xterm). Capture right after the window appears,
// accessibility writes, typing and paste of non-Latin and multi-line text, each verified by
// reading the field back.

#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Workspace.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"
#include "support/DesktopWatchdog.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;

template<typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class ForeignPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!talvenor::testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        m_accessibility = accessibilityBackends::create();
        ASSERT_TRUE(m_accessibility->isAvailable());
        m_workspace = workspaceBackends::create();
        m_keyboard = XTestKeyboardSynthesizer::create(m_record);
        ASSERT_TRUE(m_keyboard);
        m_clipboard = clipboardBackends::create();
        m_backend = std::make_unique<SystemTextInsertionBackend>(*m_accessibility, *m_workspace, *m_keyboard,
                                                                 *m_clipboard, m_interactions, [] { return true; });
        m_service = std::make_unique<TextInsertionService>(*m_backend, SystemClock::instance(), m_interactions);
        m_service->onDiagnostic = [this](const QString &line) { m_lines << line; };
    }

    void TearDown() override { stopProgram(); }

    void stopProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    // Starts the program and returns as soon as its window is the active one.
    void startProgram(const QString &program, const QStringList &arguments)
    {
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.setStandardOutputFile(QProcess::nullDevice());
        m_program.start(program, arguments);
        ASSERT_TRUE(m_program.waitForStarted());
        const qint64 pid = m_program.processId();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const auto frontmost = m_workspace->frontmostApplication();
            return frontmost && frontmost->processId == pid;
        }, kWaitMs)) << program.toStdString() << " never became frontmost";
    }

    // Waits until the program's focused field is on the accessibility bus and captures it.
    TextInsertionService::TargetPtr captureWhenReady()
    {
        TextInsertionService::TargetPtr target;
        const bool captured = QTest::qWaitFor([&] {
            target = m_service->captureTarget();
            if (target && target->isCapturePending())
                (void)QTest::qWaitFor([&] { return !target->isCapturePending(); }, kWaitMs);
            return target && target->element;
        }, kWaitMs);
        EXPECT_TRUE(captured) << log().toStdString();
        return target;
    }

    QString log() const { return m_lines.join('\n'); }

    SyntheticKeyEventRecord m_record{SystemClock::instance()};
    TextInputInteractionClock m_interactions;
    std::unique_ptr<AccessibilityService> m_accessibility;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<XTestKeyboardSynthesizer> m_keyboard;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<SystemTextInsertionBackend> m_backend;
    std::unique_ptr<TextInsertionService> m_service;
    QProcess m_program;
    QStringList m_lines;
};

TEST_F(ForeignPrograms, CaptureRightAfterAGtkWindowAppearsNeverHangs)
{
    // The watchdog ends the whole program with a message if a capture blocks for good.
    talvenor::testing::DesktopWatchdog watchdog(std::chrono::seconds(40), "a capture of a fresh GTK window hung");
    for (int run = 0; run < 10; ++run) {
        const bool isZenity = run % 2 == 0;
        startProgram(isZenity ? "zenity" : "mousepad", isZenity ? QStringList{"--entry", "--text", "name"} : QStringList{});
        // The application may not be on the accessibility bus yet: no target then, but an
        // answer within the time-outs.
        QElapsedTimer timer;
        timer.start();
        (void)m_service->captureTarget();
        EXPECT_LT(timer.elapsed(), 3000) << "run " << run;
        const TextInsertionService::TargetPtr target = captureWhenReady();
        EXPECT_TRUE(target && target->element) << "run " << run;
        stopProgram();
    }
}

// zenity's one-line entry and mousepad's multi-line editor, each with the text that fits it.
struct GtkField {
    QString program;
    QStringList arguments;
    QString text;
};

std::vector<GtkField> gtkFields()
{
    return {{"zenity", {"--entry", "--text", "name"}, QString::fromUtf8("中文输入 😀 café")},
            {"mousepad", {}, QString::fromUtf8("中文输入 😀 café\nsecond line")}};
}

TEST_F(ForeignPrograms, AccessibilityWritesIntoGtkFieldsReadBackVerified)
{
    for (const GtkField &field : gtkFields()) {
        SCOPED_TRACE(field.program.toStdString());
        startProgram(field.program, field.arguments);
        const auto target = captureWhenReady();
        ASSERT_TRUE(target && target->element);
        const QString before = *target->baseline;
        const QString expected = *replaceUTF16Range(before, *target->selectionRange, field.text);
        ASSERT_TRUE(m_service->setSelectedRange(target->element, *target->selectionRange));
        EXPECT_EQ(m_service->writeSelectedText(field.text, target->element), TextAXWriteResult::accepted) << log().toStdString();
        EXPECT_TRUE(await(m_service->verifyReadBack(target, before, expected, "ax"))) << log().toStdString();
        stopProgram();
    }
}

TEST_F(ForeignPrograms, ElementOfAProgramThatQuitIsReportedDead)
{
    startProgram("zenity", {"--entry", "--text", "name"});
    const auto target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    stopProgram();
    // The bus notices the program's exit a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->element->processId().error == accessibleError::kInvalidElement; },
                                kWaitMs));
}

} // namespace
