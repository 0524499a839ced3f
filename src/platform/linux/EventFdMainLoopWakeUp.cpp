#include "platform/MainLoopWakeUp.h"

#include "platform/PlatformLogging.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace talvenor {
namespace {

// An eventfd watched by a socket notifier: a write from any thread makes it readable, and the
// owning thread's loop reads it empty and emits.
class EventFdMainLoopWakeUp final : public MainLoopWakeUp {
public:
    EventFdMainLoopWakeUp(int fd, QObject *parent) : MainLoopWakeUp(parent), m_fd(fd)
    {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            eventfd_t count = 0;
            ::eventfd_read(m_fd, &count);
            Q_EMIT woken();
        });
    }

    ~EventFdMainLoopWakeUp() override
    {
        delete m_notifier;
        ::close(m_fd);
    }

    void wake() override { ::eventfd_write(m_fd, 1); }

private:
    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

std::unique_ptr<MainLoopWakeUp> MainLoopWakeUp::create(QObject *parent)
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcPlatform) << "no main-loop wake-up:" << std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<EventFdMainLoopWakeUp>(fd, parent);
}

} // namespace talvenor
