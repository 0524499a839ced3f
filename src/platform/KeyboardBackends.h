#pragma once

#include "platform/KeyEventTap.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeyboardSynthesizer.h"
#include "platform/LocalKeyEventInterceptor.h"

#include <memory>

namespace talvenor {

class SyntheticKeyEventRecord;

// Picks the keyboard backends of this session: X11 (XInput2 tap, xkbcommon layout, XTest
// synthesiser) when an X display is reachable, else backends that report nothing (no tap,
// no characters, nothing posted) so the program still runs without a keyboard facility.
// The record must outlive what is created with it; taps and synthesisers share one.
namespace keyboardBackends {

std::unique_ptr<KeyEventSources> createEventSources(SyntheticKeyEventRecord &record);
std::unique_ptr<KeyboardLayout> createLayout();
std::unique_ptr<KeyboardSynthesizer> createSynthesizer(SyntheticKeyEventRecord &record);
// Keys of the program's own windows, before they reach them; works on every Qt platform.
std::unique_ptr<LocalKeyEventInterceptor> createLocalInterceptor();

} // namespace keyboardBackends

} // namespace talvenor
