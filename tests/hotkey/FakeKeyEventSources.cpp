#include "FakeKeyEventSources.h"

#include <QCoreApplication>

namespace talvenor::testing {

void FakeKeyEventTap::setEnabled(bool enabled)
{
    if (enabled)
        ++enableCount;
    m_enabled = enabled && !refusesEnable;
}

void FakeKeyEventTap::disableBySystem()
{
    m_enabled = false;
    Q_EMIT disabled();
}

std::unique_ptr<KeyEventTap> FakeKeyEventSources::createTap(KeyEventMask mask)
{
    lastMask = mask;
    if (!tapAvailable)
        return nullptr;
    ++tapsCreated;
    auto created = std::make_unique<FakeKeyEventTap>();
    created->refusesEnable = tapRefusesEnable;
    tap = created.get();
    return created;
}

std::unique_ptr<KeyEventMonitor> FakeKeyEventSources::createGlobalMonitor(KeyEventMask mask)
{
    lastMask = mask;
    if (!globalMonitorAvailable)
        return nullptr;
    auto created = std::make_unique<FakeKeyEventMonitor>();
    globalMonitor = created.get();
    return created;
}

std::unique_ptr<KeyEventMonitor> FakeKeyEventSources::createLocalMonitor(KeyEventMask mask)
{
    lastMask = mask;
    if (!localMonitorAvailable)
        return nullptr;
    auto created = std::make_unique<FakeKeyEventMonitor>();
    localMonitor = created.get();
    return created;
}

void runMainQueue()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace talvenor::testing
