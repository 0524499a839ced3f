#pragma once

#include "hotkey/RecordingHotkeyTypes.h"
#include "onboarding/practice/OnboardingPracticePageModels.h"

#include <functional>

namespace talvenor {

// What the hotkey path and the windows use of onboarding. The defaults describe a program
// whose onboarding screens are not on screen: no window, no demo, no practice. While
// `showWindow` is unset the program has no onboarding window at all: nothing waits for
// onboarding, and every route into the program leads to the main window.
struct OnboardingHooks {
    struct DemoState {
        bool isSelected = false;
        bool isEditingHotkey = false;
    };

    // No onboarding window is on screen, so none is visible or active, and closing one does nothing.
    // The program fills all three from its onboarding assembly.
    std::function<bool()> isWindowVisible = [] { return false; };
    std::function<bool()> isWindowActive = [] { return false; }; // filled with the others
    std::function<void()> showWindow = {};
    std::function<void()> closeWindow = [] {};
    std::function<DemoState()> demoState = [] { return DemoState{}; };
    std::function<void(bool)> demoSetFocused = [](bool) {};
    std::function<void(RecordingHotkeyPhysicalEvent, RecordingHotkeyInteractionMode, RecordingHotkeyKind)>
        demoHandleHotkeyEvent = [](RecordingHotkeyPhysicalEvent, RecordingHotkeyInteractionMode, RecordingHotkeyKind) {};
    std::function<bool()> isPracticeSelected = [] { return false; };
    std::function<OnboardingPracticePhase()> practicePhase = [] { return OnboardingPracticePhase::idle; };
    std::function<void(RecordingHotkeyAction)> practiceHandleHotkeyAction = [](RecordingHotkeyAction) {};
    std::function<void()> practiceStopCapture = [] {};
    // Lets the main window open over the onboarding window until it is closed again; unset: the
    // main window waits for onboarding, as always.
    std::function<void()> beginMainWindowVisit = {};
};

} // namespace talvenor
