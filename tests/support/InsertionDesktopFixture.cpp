/*
 * Wires text insertion to the real desktop and gets test programs ready to receive text. SetUp()
 * builds the backend from the desktop services, then the insertion service on top of it.
 * startProgram() waits for a program to become frontmost, and captureWhenReady() then tries to
 * capture its focused field, using waitForFocusedField() between attempts.
 */
#include "support/InsertionDesktopFixture.h"

#include "support/TestEnvironment.h"

#include <QTest>

namespace talvenor::testing {

void InsertionDesktopFixture::SetUp()
{
    // The skip returns from SetUp() before anything is created, so the desktop members stay null
    // and the test body does not run.
    if (!insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    m_accessibility = accessibilityBackends::create();
    ASSERT_TRUE(m_accessibility->isAvailable());
    m_workspace = workspaceBackends::create();
    m_keyboard = XTestKeyboardSynthesizer::create(m_record);
    ASSERT_TRUE(m_keyboard);
    m_clipboard = clipboardBackends::create();
    m_backend = std::make_unique<SystemTextInsertionBackend>(*m_accessibility, *m_workspace, *m_keyboard, *m_clipboard,
                                                             m_interactions, [] { return true; });
    m_service = std::make_unique<TextInsertionService>(*m_backend, SystemClock::instance(), m_interactions);
    m_service->onDiagnostic = [this](const QString &line) { m_lines << line; };
}

// Takes consecutive code points from U+4E00 on: a count of 3 gives U+4E00, U+4E01 and U+4E02. A
// count of 0 gives an empty string.
QString InsertionDesktopFixture::distinctChinese(int count)
{
    QString text;
    for (char32_t codePoint = 0x4e00; codePoint < char32_t(0x4e00 + count); ++codePoint)
        text += QString::fromUcs4(&codePoint, 1);
    return text;
}

// The order runs from user to used: the service works on the backend, and the backend on the
// keyboard. The accessibility, workspace and clipboard objects stay alive. Insertion cannot be
// used after this.
void InsertionDesktopFixture::endSynthesiser()
{
    m_service.reset();
    m_backend.reset();
    m_keyboard.reset();
}

void InsertionDesktopFixture::startProgram(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // A failed assertion leaves only this function; the calling test goes on unless it checks for
    // the failure.
    ASSERT_TRUE(process.waitForStarted());
    const qint64 pid = process.processId();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto frontmost = m_workspace->frontmostApplication();
        return frontmost && frontmost->processId == pid;
    }, kProgramStartWaitMs)) << program.toStdString() << " never became frontmost";
}

// Each poll starts again from the frontmost program, so a change of window or a late registration
// on the bus is picked up.
bool InsertionDesktopFixture::waitForFocusedField(QDeadlineTimer deadline)
{
    return QTest::qWaitFor([&] {
        const std::optional<RunningApplication> frontmost = m_workspace->frontmostApplication();
        if (!frontmost)
            return false;
        const AccessibleElementPtr application = m_accessibility->applicationElement(frontmost->processId);
        if (!application)
            return false;
        const AccessibleRead<AccessibleElementPtr> focused = m_accessibility->focusedElement(application);
        return focused.value && m_backend->editableElement(*focused.value);
    }, int(deadline.remainingTime()));
}

TextInsertionService::TargetPtr InsertionDesktopFixture::captureWhenReady()
{
    // One deadline covers all attempts and the waits between them, so retries do not add to the
    // total time.
    const QDeadlineTimer deadline(kProgramStartWaitMs);
    for (;;) {
        TextInsertionService::TargetPtr target = m_service->captureTarget();
        // The capture ends within its own deadlines.
        if (target)
            (void)QTest::qWaitFor([&] { return !target->isCapturePending(); }, int(deadline.remainingTime()));
        // A target can exist without an element, which means that the capture found no field; only
        // one with an element ends the loop as a success.
        if (target && target->element)
            return target;
        if (deadline.hasExpired() || !waitForFocusedField(deadline)) {
            // Records the failure without stopping the test, and the target returned may be null
            // or lack an element, so callers must check it before use.
            ADD_FAILURE() << "no field was captured\n" << log().toStdString();
            return target;
        }
    }
}

} // namespace talvenor::testing
