#include "support/InsertionDesktopFixture.h"

#include "support/TestEnvironment.h"

namespace talvenor::testing {

void InsertionDesktopFixture::SetUp()
{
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

QString InsertionDesktopFixture::distinctChinese(int count)
{
    QString text;
    for (char32_t codePoint = 0x4e00; codePoint < char32_t(0x4e00 + count); ++codePoint)
        text += QString::fromUcs4(&codePoint, 1);
    return text;
}

void InsertionDesktopFixture::endSynthesiser()
{
    m_service.reset();
    m_backend.reset();
    m_keyboard.reset();
}

} // namespace talvenor::testing
