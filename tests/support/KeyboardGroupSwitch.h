#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace talvenor::testing {

// Switches the keyboard's layout group from another client of the X server while the program
// types: once the server has taken in `afterKeyPresses` key presses, the group is moved to the
// other of two, either as a layout applet does it (a lock of the group, no key) or as the user's
// Alt+Shift does it under grp:alt_shift_toggle (the four key events sent while the server is
// held, as one quick press of the user's). The switch waits for the server's answer; its own
// thread follows the keys the server reports, so the switch lands wherever the server serves
// other clients between the program's keys.
class KeyboardGroupSwitch {
public:
    enum class Way { lockGroup, altShift };

    KeyboardGroupSwitch(Way way, int afterKeyPresses);
    ~KeyboardGroupSwitch();
    KeyboardGroupSwitch(const KeyboardGroupSwitch &) = delete;
    KeyboardGroupSwitch &operator=(const KeyboardGroupSwitch &) = delete;

    // Listening for key presses; false when the server could not be asked to report them.
    bool isListening() const { return m_isListening; }
    // Stops listening; afterwards the counts below stand still. Waits for the thread.
    void stop();
    // Whether the group changed, as the server reported it.
    bool hasSwitched() const { return m_hasSwitched; }
    // Key presses the server took in after the group changed: the program's keys that came
    // after the switch (none when it landed after the last of them).
    int pressesAfterSwitch() const { return m_pressesAfterSwitch; }

    // The group of the core keyboard now, and a lock of it, as a layout applet makes one.
    static int currentGroup();
    static bool lockGroup(int group);

private:
    void run(int afterKeyPresses);

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    Way m_way;
    std::atomic<bool> m_isListening{false};
    std::atomic<bool> m_isStopping{false};
    std::atomic<bool> m_hasSwitched{false};
    std::atomic<int> m_pressesAfterSwitch{0};
    std::thread m_thread;
};

} // namespace talvenor::testing
