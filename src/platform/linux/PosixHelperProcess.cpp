/*
 * Runs a helper program and exchanges bytes with it over one socket pair, whose far end serves as
 * the helper's standard input and output. start() returns either the object owning the process and
 * our end, or an error text. write() and read() carry on until the whole span is done; when they
 * answer false, part of the bytes may already have passed. Destroying the object kills the helper.
 */
#include "platform/HelperProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace talvenor {

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

HelperProcess::HelperProcess(int processId, int connection)
    : m_processId(processId)
    , m_connection(connection)
{
}

HelperProcess::~HelperProcess()
{
    ::close(m_connection);
    ::kill(m_processId, SIGKILL);
    // Collecting the exit status keeps the killed helper from staying behind as a zombie; a wait
    // interrupted by a signal is taken up again.
    while (::waitpid(m_processId, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::variant<std::unique_ptr<HelperProcess>, QString> HelperProcess::start(const QString &program, const QStringList &arguments)
{
    // A socket rather than two pipes: a write to a helper that has gone is an error here
    // (MSG_NOSIGNAL), where a pipe would end this process with SIGPIPE.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return systemMessage(errno);
    const int ours = ends[0];
    const int theirs = ends[1];

    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    // These pointers lead into the strings of words, so they are taken only once words has stopped
    // growing, as a reallocation could move the strings.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; every other descriptor of ours that has it set
    // stays behind.
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
    // The helper starts with no signal blocked, whatever the calling thread blocks for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t processId = 0;
    const int spawned = ::posix_spawn(&processId, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        ::close(ours);
        return QStringLiteral("%1: %2").arg(program, systemMessage(spawned));
    }
    return std::unique_ptr<HelperProcess>(new HelperProcess(processId, ours));
}

bool HelperProcess::write(std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(sent));
    }
    return true;
}

bool HelperProcess::read(std::span<char> bytes, std::chrono::milliseconds timeout)
{
    // One deadline covers the whole span, however many pieces it arrives in: with a timeout of
    // 1000 ms and a first piece after 600 ms, the rest has 400 ms left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_connection, POLLIN, 0};
        // A negative timeout would make poll wait without end, so time overrun counts as 0, which
        // still picks up bytes that are already there.
        const int polled = ::poll(&ready, 1, int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t received = ::recv(m_connection, bytes.data(), bytes.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero means the helper's end is closed, which shows here because start() closed this
        // process's own copy of that end.
        if (received <= 0)
            return false;
        bytes = bytes.subspan(std::size_t(received));
    }
    return true;
}

} // namespace talvenor
