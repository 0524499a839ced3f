/*
 * Decides on each call which implementation stands behind a keyboard interface; no factory here
 * returns null, so callers need no null check on the object itself. The layout and the synthesiser
 * can fall back at two points: when no display is named, and when their X11 creation yields null.
 * Event sources have only the first fallback, so a tap that cannot be had shows later, as null
 * from createTap. The local interceptor needs no display check.
 */
#include "platform/KeyboardBackends.h"

#include "platform/PlatformLogging.h"
#include "platform/linux/QtLocalKeyEventInterceptor.h"
#include "platform/linux/X11KeyEventSources.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"
#include "platform/linux/XkbKeyboardLayout.h"

namespace talvenor {

namespace {

bool hasX11Display()
{
    // Looks only at the variable and connects to nothing: a DISPLAY naming no running server still
    // passes, so the layout and synthesiser results need their own null checks.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

class NullKeyEventSources final : public KeyEventSources {
public:
    std::unique_ptr<KeyEventTap> createTap(KeyEventMask) override { return nullptr; }
    std::unique_ptr<KeyEventMonitor> createGlobalMonitor(KeyEventMask) override { return nullptr; }
    std::unique_ptr<KeyEventMonitor> createLocalMonitor(KeyEventMask) override { return nullptr; }
};

class NullKeyboardLayout final : public KeyboardLayout {
public:
    QString keyCharacter(std::uint16_t) const override { return {}; }
};

class NullKeyboardSynthesizer final : public KeyboardSynthesizer {
public:
    bool postKey(std::uint16_t, bool, std::uint32_t) override { return false; }
    std::uint64_t heldModifierFlags() override { return 0; }
};

} // namespace

namespace keyboardBackends {

std::unique_ptr<KeyEventSources> createEventSources(SyntheticKeyEventRecord &record)
{
    if (hasX11Display())
        return std::make_unique<X11KeyEventSources>(record);
    qCWarning(lcPlatform) << "Keyboard: no X display, the hotkey cannot be heard";
    return std::make_unique<NullKeyEventSources>();
}

std::unique_ptr<KeyboardLayout> createLayout()
{
    if (hasX11Display()) {
        if (auto layout = XkbKeyboardLayout::createForDisplay())
            return layout;
    }
    return std::make_unique<NullKeyboardLayout>();
}

std::unique_ptr<KeyboardSynthesizer> createSynthesizer(SyntheticKeyEventRecord &record)
{
    if (hasX11Display()) {
        if (auto synthesizer = XTestKeyboardSynthesizer::create(record))
            return synthesizer;
    }
    return std::make_unique<NullKeyboardSynthesizer>();
}

std::unique_ptr<LocalKeyEventInterceptor> createLocalInterceptor()
{
    return std::make_unique<QtLocalKeyEventInterceptor>();
}

} // namespace keyboardBackends

} // namespace talvenor
