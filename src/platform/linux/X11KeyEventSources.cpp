#include "platform/linux/X11KeyEventSources.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/QtLocalKeyEventMonitor.h"
#include "platform/linux/X11KeyCombinationGrab.h"

namespace talvenor {

X11KeyEventSources::X11KeyEventSources(SyntheticKeyEventRecord &record)
    : m_record(record)
{
}

std::unique_ptr<KeyEventTap> X11KeyEventSources::createTap(KeyEventMask mask)
{
    return createXInput2KeyEventTap(mask, m_record);
}

std::unique_ptr<KeyCombinationGrab> X11KeyEventSources::grabCombination(std::uint16_t keyCode,
                                                                        std::uint64_t classFlags)
{
    return X11KeyCombinationGrab::create(keyCode, classFlags);
}

std::unique_ptr<KeyEventMonitor> X11KeyEventSources::createGlobalMonitor(KeyEventMask)
{
    // A session-wide monitor besides the tap would need the RECORD extension, whose client
    // library is not part of the build.
    qCInfo(lcPlatform) << "Global key monitor: not available on X11 without the RECORD extension";
    return nullptr;
}

std::unique_ptr<KeyEventMonitor> X11KeyEventSources::createLocalMonitor(KeyEventMask mask)
{
    return std::make_unique<QtLocalKeyEventMonitor>(mask);
}

} // namespace talvenor
