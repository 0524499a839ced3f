#pragma once

namespace talvenor::testing {

// Turns the desktop's accessibility switch (org.a11y.Status IsEnabled) on or off, as the user's
// settings do; false when the bus refused.
bool setAccessibilitySwitch(bool isOn);

} // namespace talvenor::testing
