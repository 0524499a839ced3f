#pragma once

// The insertion service over the real platform of the desktop a benchmark runs in.

#include "insertion/SystemTextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "platform/AccessibilityService.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Workspace.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"

#include <QTest>

#include <cstdio>
#include <memory>

namespace talvenor::bench {

struct DesktopInsertionPlatform {
    SyntheticKeyEventRecord record{SystemClock::instance()};
    TextInputInteractionClock interactions;
    std::unique_ptr<AccessibilityService> accessibility = accessibilityBackends::create();
    std::unique_ptr<Workspace> workspace = workspaceBackends::create();
    std::unique_ptr<XTestKeyboardSynthesizer> keyboard = XTestKeyboardSynthesizer::create(record);
    std::unique_ptr<Clipboard> clipboard = clipboardBackends::create();
    std::unique_ptr<SystemTextInsertionBackend> backend;
    std::unique_ptr<TextInsertionService> service;

    // False without an accessibility bus or a keyboard to type with. BENCH_LOG=1 prints the
    // service's lines.
    bool createService()
    {
        if (!keyboard || !accessibility->isAvailable())
            return false;
        backend = std::make_unique<SystemTextInsertionBackend>(*accessibility, *workspace, *keyboard, *clipboard,
                                                               interactions, [] { return true; });
        service = std::make_unique<TextInsertionService>(*backend, SystemClock::instance(), interactions);
        service->onDiagnostic = [](const QString &line) {
            if (qEnvironmentVariableIsSet("BENCH_LOG"))
                std::fprintf(stderr, "%s\n", qPrintable(line));
        };
        return true;
    }

    // The frontmost program's focused field, captured as at the start of a recording and read
    // by its capture; none when no field could be read within `waitMs`.
    TextInsertionService::TargetPtr captureField(int waitMs)
    {
        TextInsertionService::TargetPtr target;
        (void)QTest::qWaitFor([&] {
            target = service->captureTarget();
            if (target && target->isCapturePending())
                (void)QTest::qWaitFor([&] { return !target->isCapturePending(); }, waitMs);
            return target && target->element;
        }, waitMs);
        return target && target->element ? target : nullptr;
    }
};

} // namespace talvenor::bench
