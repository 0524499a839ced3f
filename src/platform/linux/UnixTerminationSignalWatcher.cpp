/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal emitted from the event loop. The handler
 * writes the signal's number as one byte to a socket pair; the other end wakes a notifier, which
 * reads the byte and emits it. The pair is made before the handler is installed, so the handler
 * has somewhere to write.
 */
#include "platform/TerminationSignalWatcher.h"

#include "platform/PlatformLogging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace talvenor {

namespace {

// Written by the async-signal handler, read on the main thread (self-pipe pattern).
int g_signalSocket[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write can overwrite.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalSocket[0], &byte, 1);
    errno = savedErrno;
}

class UnixTerminationSignalWatcher final : public TerminationSignalWatcher {
public:
    explicit UnixTerminationSignalWatcher(QObject *parent)
        : TerminationSignalWatcher(parent)
        , m_notifier(g_signalSocket[1], QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            unsigned char byte = 0;
            // Takes one byte per activation: if more are waiting, the socket stays readable and
            // the notifier fires again.
            if (::read(g_signalSocket[1], &byte, 1) == 1)
                Q_EMIT terminationRequested(byte);
        });
    }

    // Restores the default action, so a later SIGTERM ends the process; the socket pair stays open
    // for another create.
    ~UnixTerminationSignalWatcher() override
    {
        for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
            std::signal(signalNumber, SIG_DFL);
    }

private:
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<TerminationSignalWatcher> TerminationSignalWatcher::create(QObject *parent)
{
    if (g_signalSocket[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSocket) != 0) {
        qCWarning(lcPlatform) << "[Signals] socketpair failed:" << std::strerror(errno);
        return nullptr;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            qCWarning(lcPlatform) << "[Signals] sigaction failed:" << std::strerror(errno);
            return nullptr;
        }
    }
    return std::unique_ptr<TerminationSignalWatcher>(new UnixTerminationSignalWatcher(parent));
}

} // namespace talvenor
