#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/ModifierOnlyHotkeyTracker.h"
#include "platform/KeyEvent.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>

namespace talvenor {

class Clock;
class ClockTimer;
class KeyCombinationGrab;
class KeyEventMonitor;
class KeyEventSources;
class KeyEventTap;
class KeyboardLayout;
class PreferenceStore;
class TextInputInteractionClock;

// Listens to the keyboard of the whole session for the recorded hotkey and reports its presses
// by signals, emitted synchronously on the main thread from inside the key event's delivery. It listens with a tap;
// when no tap can be had, or the tap is switched off three times, it falls back to monitors.
// A 1 s health check re-enables a disabled tap and notices when listening is no longer
// allowed. Every user event it sees feeds the interaction clock; the program's own events
// (tagged by its synthesiser) neither count nor touch the hotkey's state. While the tap listens
// for a combination whose key is an ordinary key, that combination is taken from the focused
// program (held down, it would type its key over and over); a lone modifier is only listened to.
// Main thread only.
class HotkeyService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHealthCheckInterval{1000};
    // Left, right and other mouse downs, key downs and flag changes; key ups for combinations.
    static constexpr KeyEventMask kBaseEventMask = 0x200140A;

    // `isProcessTrusted` says whether the session lets the program read the keyboard.
    HotkeyService(PreferenceStore &sharedPreferences, KeyEventSources &sources, const KeyboardLayout &layout,
                  TextInputInteractionClock &interactionClock, Clock &clock,
                  std::function<bool()> isProcessTrusted, QObject *parent = nullptr);
    ~HotkeyService() override;

    // Written by the owner before start() / stop().
    void setListeningEnabled(bool enabled) { m_listeningEnabled = enabled; }
    bool listeningEnabled() const { return m_listeningEnabled; }

    void start();
    void stop();
    // Replaces the hotkey (normalised, saved) and restarts listening; an unusable one is ignored.
    void updateHotkey(const HotkeyConfig &config);

    const HotkeyConfig &currentConfig() const { return m_currentConfig; }
    KeyEventMask eventMask() const;

    bool hasEventTap() const { return m_eventTap != nullptr; }
    bool usingNSEventMonitor() const { return m_usingNSEventMonitor; }
    std::int64_t eventTapDisableCount() const { return m_eventTapDisableCount; }

Q_SIGNALS:
    // Listening stopped because the session no longer lets the program read the keyboard.
    void permissionInvalidated();
    void hotkeyPressed();
    void hotkeyReleased();
    // The held hotkey was used with another key (a modifier in a combination): not a take.
    void hotkeyCancelled();

private:
    bool isAllowed() const;
    bool createEventTap();
    void removeEventTap();
    void grabCombination();
    void startHealthCheck();
    void stopHealthCheck();
    void runHealthCheck();
    void handleTapEvent(const KeyEvent &event);
    void handleTapDisabled();
    void installEventMonitors();
    void removeEventMonitors();
    void handleMonitorEvent(const KeyEvent &event);
    void dispatch(const KeyEvent &event);
    void countUserActivity(const KeyEvent &event);
    void handleFnEvent(const KeyEvent &event);
    void handleModifierOnlyEvent(const KeyEvent &event);
    void handleCombinationEvent(const KeyEvent &event);
    void releaseCombination();
    void resetKeyState();
    void permissionLost();

    PreferenceStore &m_sharedPreferences;
    KeyEventSources &m_sources;
    const KeyboardLayout &m_layout;
    TextInputInteractionClock &m_interactionClock;
    Clock &m_clock;
    std::function<bool()> m_isProcessTrusted;

    std::unique_ptr<KeyEventTap> m_eventTap;
    // Keeps a combination's key from the focused program while the tap listens for it.
    std::unique_ptr<KeyCombinationGrab> m_combinationGrab;
    std::unique_ptr<ClockTimer> m_healthCheckTimer;
    std::int64_t m_eventTapDisableCount = 0;
    std::unique_ptr<KeyEventMonitor> m_globalMonitor;
    std::unique_ptr<KeyEventMonitor> m_localMonitor;
    bool m_usingNSEventMonitor = false;
    bool m_isFnDown = false;
    bool m_fnUsedAsModifier = false;
    bool m_isCustomKeyDown = false;
    HotkeyConfig m_currentConfig;
    ModifierOnlyHotkeyTracker m_modifierTracker;
    bool m_listeningEnabled = false;
    QUuid m_listeningGeneration;
};

} // namespace talvenor
