// Latency from an XTest key press to the hotkey listener's callback, over the real X server:
// each iteration presses the left-Option hotkey through XTest and spins the main loop until
// the hotkeyPressed signal arrives. Also the cost of the look at the held modifier keys that typing takes
// before each piece of text. Needs an X display (e.g. scripts/with-desktop
// build/.../hotkey_latency_bench).

#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyService.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/Clock.h"
#include "platform/KeyEvent.h"
#include "platform/PreferenceStore.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyEventSources.h"
#include "platform/linux/XTestKeyboardSynthesizer.h"
#include "platform/linux/XkbKeyboardLayout.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace talvenor;

namespace {

constexpr int kPresses = 200;

bool spinUntil(const bool &flag)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void BM_XTestPressToHotkeyCallback(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under scripts/with-desktop)");
        return;
    }
    QTemporaryDir folder;
    PreferenceStore store(folder.filePath(QStringLiteral("shared.json")));
    HotkeyConfig::save(HotkeyConfig{keycodes::kLeftOption, 0, keyflags::kLeftOptionDevice, false, true,
                                    QStringLiteral("Left Alt")},
                       store);
    // The presses come from "another program": a record the listener never sees.
    SyntheticKeyEventRecord listenerRecord(SystemClock::instance());
    SyntheticKeyEventRecord pressRecord(SystemClock::instance());
    X11KeyEventSources sources(listenerRecord);
    auto layout = XkbKeyboardLayout::createForDisplay();
    auto presser = XTestKeyboardSynthesizer::create(pressRecord);
    if (!layout || !presser) {
        state.SkipWithError("no XKB or XTest on this display");
        return;
    }
    TextInputInteractionClock interactions;
    HotkeyService service(store, sources, *layout, interactions, SystemClock::instance(), [] { return true; });
    bool down = false;
    bool up = false;
    QObject::connect(&service, &HotkeyService::hotkeyPressed, [&] { down = true; });
    QObject::connect(&service, &HotkeyService::hotkeyReleased, [&] { up = true; });
    service.setListeningEnabled(true);
    service.start();
    if (!service.hasEventTap()) {
        state.SkipWithError("no XInput2 tap");
        return;
    }

    std::vector<double> latenciesUs;
    latenciesUs.reserve(kPresses);
    for (auto _ : state) {
        down = false;
        up = false;
        const auto pressed = std::chrono::steady_clock::now();
        presser->postKey(keycodes::kLeftOption, true, 0);
        if (!spinUntil(down)) {
            state.SkipWithError("the press was not heard");
            return;
        }
        const std::chrono::duration<double> latency = std::chrono::steady_clock::now() - pressed;
        state.SetIterationTime(latency.count());
        latenciesUs.push_back(latency.count() * 1e6);
        presser->postKey(keycodes::kLeftOption, false, 0);
        if (!spinUntil(up)) {
            state.SkipWithError("the release was not heard");
            return;
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    const auto at = [&](double quantile) { return latenciesUs[std::size_t(quantile * double(latenciesUs.size() - 1))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p90_us"] = at(0.9);
    state.counters["max_us"] = latenciesUs.back();
}
BENCHMARK(BM_XTestPressToHotkeyCallback)->Iterations(kPresses)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One round trip to the server: what each typed piece of text costs to learn that the user
// holds no modifier key.
void BM_HeldModifierLook(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under scripts/with-desktop)");
        return;
    }
    SyntheticKeyEventRecord record(SystemClock::instance());
    auto keyboard = XTestKeyboardSynthesizer::create(record);
    if (!keyboard) {
        state.SkipWithError("no XTest on this display");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(keyboard->heldModifierFlags());
}
BENCHMARK(BM_HeldModifierLook)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
