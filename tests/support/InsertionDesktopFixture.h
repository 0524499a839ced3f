#pragma once

#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Workspace.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace talvenor::testing {

// Text insertion as the program wires it, on the real desktop of scripts/with-desktop: the
// accessibility bus, the window manager, XTest typing and the clipboard, with the service's
// diagnostic lines collected. Skips outside a headless desktop.
class InsertionDesktopFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs the task's event loop until it completes.
    template<typename T>
    static T await(QCoro::Task<T> task)
    {
        return QCoro::waitFor(std::move(task));
    }

    QString log() const { return m_lines.join(QLatin1Char('\n')); }

    // `count` distinct Chinese characters, none of them on a keyboard layout.
    static QString distinctChinese(int count);
    // Ends the synthesiser as a program that exits does, with what was built on it.
    void endSynthesiser();
    // Starts a program and returns as soon as its window is the active one. Its output goes
    // nowhere: a helper that prints would block while this process waits for it.
    void startProgram(QProcess &process, const QString &program, const QStringList &arguments);
    // Waits until the frontmost program's focused field is on the accessibility bus and
    // captures it.
    TextInsertionService::TargetPtr captureWhenReady();

    static constexpr int kReadyWaitMs = 10000;

    SyntheticKeyEventRecord m_record{SystemClock::instance()};
    TextInputInteractionClock m_interactions;
    std::unique_ptr<AccessibilityService> m_accessibility;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<XTestKeyboardSynthesizer> m_keyboard;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<SystemTextInsertionBackend> m_backend;
    std::unique_ptr<TextInsertionService> m_service;
    QStringList m_lines;
};

} // namespace talvenor::testing
