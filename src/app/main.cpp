#include "ApplicationRoot.h"
#include "app/ApplicationIcon.h"

#include "core/MainThreadQueue.h"
#include "core/ProgramLog.h"
#include "platform/Bundle.h"
#include "platform/FreeHeapRelease.h"
#include "platform/TerminationSignalWatcher.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char *argv[])
{
    // Answered before any window-system connection, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Talvenor %s\n", TALVENOR_VERSION);
            return 0;
        }
    }

    // Before anything else runs, since the program may start itself again here.
    talvenor::startWithoutThreadCaches(argv);

    // An installed copy without its resources stops here, before it opens anything: it never
    // falls back on the folders it was built from.
    if (talvenor::Bundle::fromEnvironment().roots().isEmpty()) {
        const QByteArray sentence =
            talvenor::Bundle::missingResourcesSentence(talvenor::Bundle::programFolder()).toLocal8Bit();
        std::fprintf(stderr, "%s\n", sentence.constData());
        return 1;
    }

    talvenor::limitHeapSpread();
    // Diagnostic lines carry their own "[Component] " tags; print them as they stand.
    qSetMessagePattern(QStringLiteral("%{message}"));
    // Before the window system is reached, so that its messages are kept with the rest (in memory
    // until the file is opened below).
    talvenor::ProgramLog programLog(talvenor::ProgramLog::defaultFilePath(),
                                    talvenor::ProgramLog::terminalFromEnvironment());
    programLog.install();
    QApplication application(argc, argv);
    talvenor::MainThreadQueue::shared(); // attached to this thread before any worker uses it
    QApplication::setApplicationName(QStringLiteral("Talvenor"));
    QApplication::setApplicationVersion(QStringLiteral(TALVENOR_VERSION));
    talvenor::applicationIcon::install();
    // A status-bar program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    talvenor::ApplicationRoot root(QApplication::arguments());
    // Before anything heavy exists: a second launch hands its request over and ends here.
    switch (root.claimSingleInstance()) {
    case talvenor::ApplicationRoot::InstanceClaim::claimed:
        // Only now: a launch that hands over must not start the running instance's file anew.
        programLog.openFile();
        break;
    case talvenor::ApplicationRoot::InstanceClaim::handedOver:
        if (talvenor::ProgramLog::terminalFromEnvironment() == talvenor::ProgramLog::Terminal::needed)
            std::fprintf(stderr, "Talvenor is already running; it took this launch's request.\n");
        return 0;
    case talvenor::ApplicationRoot::InstanceClaim::undecided:
        return 1;
    }

    auto terminationWatcher = talvenor::TerminationSignalWatcher::create();
    if (terminationWatcher) {
        QObject::connect(terminationWatcher.get(), &talvenor::TerminationSignalWatcher::terminationRequested, &root,
                         &talvenor::ApplicationRoot::terminateFromSystem);
    }

    try {
        root.start();
    } catch (const std::exception &error) {
        // Returning, rather than letting the exception end the process on the spot, ends what
        // the start had begun through the root's destructor: its worker threads are joined and
        // its files closed before the process's exit handlers run.
        qCritical().noquote() << "[AppDelegate] start-up failed:" << error.what();
        talvenor::MainThreadQueue::shared().close();
        return 1;
    }
    if (talvenor::ProgramLog::terminalFromEnvironment() == talvenor::ProgramLog::Terminal::needed
        && !programLog.filePath().isEmpty()) {
        const QByteArray where = programLog.filePath().toLocal8Bit();
        std::fprintf(stderr, "Talvenor is running; its tray icon has the menu. Log: %s (%s=1 prints it here)\n",
                     where.constData(), talvenor::ProgramLog::kTerminalVariable);
    }
    const int status = application.exec();
    // The event loop is over: a worker waiting for work on this thread stops waiting, so the
    // workers that the root's end joins cannot wait on this thread in turn.
    talvenor::MainThreadQueue::shared().close();
    return status;
}
