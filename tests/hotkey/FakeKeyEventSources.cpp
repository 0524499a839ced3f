/*
 * Hands out key event taps, monitors and grabs that a test controls instead of the system. The
 * caller owns what it gets, while the sources keep a QPointer to the latest of each kind, through
 * which the test sends events. The availability switches are read at creation time, so they must
 * be set before the code under test asks.
 */
#include "FakeKeyEventSources.h"

#include <QCoreApplication>

namespace talvenor::testing {

void FakeKeyEventTap::setEnabled(bool enabled)
{
    // Counts requests, so an attempt that is refused is counted as well, while switching off is
    // not.
    if (enabled)
        ++enableCount;
    m_enabled = enabled && !refusesEnable;
}

void FakeKeyEventTap::disableBySystem()
{
    // The state changes before the signal, so a slot that enables the tap again is not overruled
    // afterwards.
    m_enabled = false;
    Q_EMIT disabled();
}

std::unique_ptr<KeyEventTap> FakeKeyEventSources::createTap(KeyEventMask mask)
{
    // Noted before the availability check, so the requested mask can be read even when null is
    // returned.
    lastMask = mask;
    if (!tapAvailable)
        return nullptr;
    ++tapsCreated;
    auto created = std::make_unique<FakeKeyEventTap>();
    // The setting is copied into the tap: changing tapRefusesEnable later affects new taps, not
    // this one.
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
    // processEvents() leaves deferred deletions alone when called outside a running event loop, so
    // they are sent explicitly. Without this, objects given to deleteLater() would live on and the
    // QPointers would not become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
// Holds its combination in the sources' list for as long as it lives.
class FakeCombinationGrab final : public KeyCombinationGrab {
public:
    FakeCombinationGrab(FakeKeyEventSources &sources, std::pair<std::uint16_t, std::uint64_t> combination)
        : m_sources(sources)
        , m_combination(combination)
    {
        m_sources.grabs.push_back(combination);
    }
    ~FakeCombinationGrab() override { std::erase(m_sources.grabs, m_combination); }

private:
    // Held by reference, so the sources must outlive every grab they hand out.
    FakeKeyEventSources &m_sources;
    std::pair<std::uint16_t, std::uint64_t> m_combination;
};
} // namespace

std::unique_ptr<KeyCombinationGrab> FakeKeyEventSources::grabCombination(std::uint16_t keyCode, std::uint64_t classFlags)
{
    return std::make_unique<FakeCombinationGrab>(*this, std::pair{keyCode, classFlags});
}

} // namespace talvenor::testing
