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
#include <QDeadlineTimer>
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
    // Waits until the frontmost program shows on the accessibility bus what a capture reads of
    // it: its application, the window it names active (or the one holding the focus) and an
    // editable field focused in that window. A program shows them only once the window manager
    // has given its window the focus. The window manager grabs its keys again after every
    // keymap change, so after a text typed through spare keycodes the focus reaches a new
    // window seconds late, and later still on a busy machine.
    [[nodiscard]] bool waitForFocusedField(QDeadlineTimer deadline = QDeadlineTimer(kProgramStartWaitMs));
    // Captures the frontmost program's focused field at once, as a take does; when the capture
    // finds none (the program is still starting), waits for the field on the accessibility bus
    // and captures again.
    TextInsertionService::TargetPtr captureWhenReady();

    static constexpr int kReadyWaitMs = 10000;
    // How long a program's start may take to give it the focus and show its field: long enough
    // for a machine busy three times over, so that only a program that never gets there fails.
    static constexpr int kProgramStartWaitMs = 90000;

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
