/*
 * Turns raw key events into pressed, released and cancelled signals for the current hotkey.
 * start() tries an event tap and falls back to a global and a local monitor; both routes end in
 * dispatch(), which picks the handler for the hotkey's kind. While a source is active, a repeating
 * timer checks the permission and revives a disabled tap, or gives it up for the monitors when it
 * keeps failing. stop() forgets held keys and removes the sources, and must come before start()
 * for a new hotkey to take effect.
 */
#include "hotkey/HotkeyService.h"

#include "core/LogText.h"
#include "hotkey/HotkeyConfigurationPolicy.h"
#include "hotkey/HotkeyLogging.h"
#include "platform/Clock.h"
#include "platform/KeyEventTap.h"
#include "platform/ModifierFlagState.h"
#include "platform/SyntheticEventTag.h"
#include "platform/TextInputInteractionClock.h"

#include <QPointer>

namespace talvenor {

namespace {

// The listener's lines go to the system log only.
void logLine(const QString &line)
{
    qCInfo(lcHotkey).noquote() << line;
}

} // namespace

// Nothing is listened to before start(). A stored hotkey that is unusable stays as it is, and
// dispatch() ignores it.
HotkeyService::HotkeyService(PreferenceStore &sharedPreferences, KeyEventSources &sources,
                             const KeyboardLayout &layout, TextInputInteractionClock &interactionClock,
                             Clock &clock, std::function<bool()> isProcessTrusted, QObject *parent)
    : QObject(parent)
    , m_sharedPreferences(sharedPreferences)
    , m_sources(sources)
    , m_layout(layout)
    , m_interactionClock(interactionClock)
    , m_clock(clock)
    , m_isProcessTrusted(std::move(isProcessTrusted))
    , m_currentConfig(HotkeyConfig::normalized(HotkeyConfig::load(sharedPreferences), layout))
    , m_listeningGeneration(QUuid::createUuid())
{
}

HotkeyService::~HotkeyService()
{
    // The deferred switch, the timer and the monitors refer to this object; end them first.
    stop();
}

// Only a combination ends on a key-up; the other two kinds are followed through modifier changes
// and key-downs. The mask is fixed when a source is created, so a change of hotkey kind needs new
// sources.
KeyEventMask HotkeyService::eventMask() const
{
    if (m_currentConfig.isFnKey || m_currentConfig.isModifierOnly)
        return kBaseEventMask;
    return kBaseEventMask | keyEventMaskBit(KeyEventType::KeyUp);
}

// Without a trust callback the process counts as trusted, and only the listening switch decides.
bool HotkeyService::isAllowed() const
{
    return m_listeningEnabled && (!m_isProcessTrusted || m_isProcessTrusted());
}

void HotkeyService::permissionLost()
{
    // Stopping first means that slots of the signal find the service already at rest and may call
    // start() again.
    stop();
    Q_EMIT permissionInvalidated();
}

void HotkeyService::start()
{
    if (!isAllowed()) {
        permissionLost();
        return;
    }
    // Already listening through one of the two routes. This is why updateHotkey() has to stop
    // before it starts.
    if (m_eventTap || m_usingNSEventMonitor)
        return;
    const bool trusted = !m_isProcessTrusted || m_isProcessTrusted();
    logLine(QStringLiteral("[HotkeyService] start() called, AXIsProcessTrusted=") + logText::boolText(trusted)
            + QStringLiteral(", config=") + m_currentConfig.displayString);
    if (createEventTap()) {
        startHealthCheck();
    } else {
        logLine(QStringLiteral("[HotkeyService] CGEventTap creation failed, using NSEvent monitors"));
        installEventMonitors();
    }
}

bool HotkeyService::createEventTap()
{
    if (!isAllowed())
        return false;
    std::unique_ptr<KeyEventTap> tap = m_sources.createTap(eventMask());
    if (!tap) {
        logLine(QStringLiteral("[HotkeyService] Failed to create session event tap"));
        return false;
    }
    logLine(QStringLiteral("[HotkeyService] Session event tap created successfully"));
    m_eventTap = std::move(tap);
    // Connected before enabling, so that nothing the tap reports from then on is missed.
    connect(m_eventTap.get(), &KeyEventTap::eventReceived, this, &HotkeyService::handleTapEvent);
    connect(m_eventTap.get(), &KeyEventTap::disabled, this, &HotkeyService::handleTapDisabled);
    m_eventTap->setEnabled(true);
    // A tap can be created and still refuse to run, so its real state decides between success and
    // fallback.
    const bool enabled = m_eventTap->isEnabled();
    logLine(QStringLiteral("[HotkeyService] Session event tap enabled, isEnabled=") + logText::boolText(enabled));
    if (enabled) {
        grabCombination();
        return true;
    }
    logLine(QStringLiteral("[HotkeyService] Session event tap immediately disabled, falling back to NSEvent monitors"));
    removeEventTap();
    return false;
}

void HotkeyService::stopHealthCheck()
{
    if (!m_healthCheckTimer)
        return;
    m_healthCheckTimer->stop();
    // The timer lives on until the event loop deletes it; disconnecting keeps it from calling in
    // again.
    m_healthCheckTimer->disconnect(this);
    // Deferred: this may run inside the timer's own tick.
    m_healthCheckTimer.release()->deleteLater();
}

// Takes the combination for this program while the tap runs. A failed grab is only logged, since
// the tap still reports the key. The monitor route makes no grab.
void HotkeyService::grabCombination()
{
    const HotkeyConfig &config = m_currentConfig;
    if (config.isFnKey || config.isModifierOnly || HotkeyConfigurationPolicy::issue(config)
        || ModifierFlagState::isModifierKey(config.keyCode))
        return;
    m_combinationGrab = m_sources.grabCombination(config.keyCode, HotkeyConfig::effectiveModifierFlags(config));
    if (!m_combinationGrab)
        logLine(QStringLiteral("[HotkeyService] Combination not grabbed, its key still reaches the focused program"));
}

void HotkeyService::removeEventTap()
{
    m_combinationGrab.reset();
    stopHealthCheck();
    if (m_eventTap) {
        // Disconnected before it is switched off, so that a disabled signal caused by this cannot
        // reach handleTapDisabled() and count as a failure.
        m_eventTap->disconnect(this);
        m_eventTap->setEnabled(false);
        // Deferred: this may run inside the tap's own event delivery.
        m_eventTap.release()->deleteLater();
    }
}

void HotkeyService::stop()
{
    // A new generation makes a switch to monitors that is still queued see that it is out of date
    // and do nothing.
    m_listeningGeneration = QUuid::createUuid();
    resetKeyState();
    m_eventTapDisableCount = 0;
    // Also needed in monitor mode, because this call is what ends the health check timer.
    removeEventTap();
    removeEventMonitors();
}

// Forgets a press in progress without emitting a signal; a release that arrives afterwards finds
// no press and is ignored.
void HotkeyService::resetKeyState()
{
    m_isFnDown = false;
    m_fnUsedAsModifier = false;
    m_isCustomKeyDown = false;
    m_modifierTracker.reset();
}

void HotkeyService::startHealthCheck()
{
    stopHealthCheck();
    m_healthCheckTimer = m_clock.createTimer();
    connect(m_healthCheckTimer.get(), &ClockTimer::timedOut, this, &HotkeyService::runHealthCheck);
    m_healthCheckTimer->start(kHealthCheckInterval, ClockTimer::Mode::Repeating);
}

void HotkeyService::runHealthCheck()
{
    if (!isAllowed()) {
        permissionLost();
        return;
    }
    if (!m_eventTap)
        return; // monitor mode: the timer only notices lost permission
    if (!m_eventTap->isEnabled()) {
        // The count is shared with handleTapDisabled(). The first and second failures re-enable
        // the tap, the third switches to monitors.
        ++m_eventTapDisableCount;
        logLine(QStringLiteral("[HotkeyService] Health check: tap disabled (count=%1)").arg(m_eventTapDisableCount));
        if (m_eventTapDisableCount > 2) {
            logLine(QStringLiteral("[HotkeyService] Tap repeatedly disabled, switching to NSEvent monitors"));
            removeEventTap();
            installEventMonitors();
        } else {
            m_eventTap->setEnabled(true);
        }
        return;
    }
    // A tick that finds the tap running clears the count, so only failures without a good check
    // between them add up to a switch.
    m_eventTapDisableCount = 0;
}

void HotkeyService::handleTapEvent(const KeyEvent &event)
{
    if (!m_listeningEnabled)
        return;
    dispatch(event);
}

void HotkeyService::handleTapDisabled()
{
    if (!isAllowed()) {
        permissionLost();
        return;
    }
    ++m_eventTapDisableCount;
    logLine(QStringLiteral("[HotkeyService] Event tap DISABLED (count=%1)").arg(m_eventTapDisableCount));
    if (m_eventTapDisableCount <= 2) {
        if (m_eventTap)
            m_eventTap->setEnabled(true);
        return;
    }
    logLine(QStringLiteral("[HotkeyService] Tap repeatedly disabled, switching to NSEvent monitors"));
    // The switch waits for the event loop, so the tap is not torn down inside its own signal. By
    // then the service may have been destroyed, stopped or lost its permission, and each of these
    // cancels the switch.
    const QUuid generation = m_listeningGeneration;
    QPointer<HotkeyService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            if (!self || self->m_listeningGeneration != generation || !self->isAllowed())
                return;
            self->removeEventTap();
            self->installEventMonitors();
        },
        Qt::QueuedConnection);
}

void HotkeyService::installEventMonitors()
{
    if (!isAllowed() || m_usingNSEventMonitor)
        return;
    const KeyEventMask mask = eventMask();
    logLine(QStringLiteral("[HotkeyService] Starting NSEvent monitors for ") + QString::number(mask));
    m_globalMonitor = m_sources.createGlobalMonitor(mask);
    m_localMonitor = m_sources.createLocalMonitor(mask);
    // Either monitor may be missing; one is enough to count as listening. With neither, the flag
    // stays false and a later start() tries again.
    for (KeyEventMonitor *monitor : {m_globalMonitor.get(), m_localMonitor.get()}) {
        if (monitor)
            connect(monitor, &KeyEventMonitor::eventReceived, this, &HotkeyService::handleMonitorEvent);
    }
    m_usingNSEventMonitor = m_globalMonitor || m_localMonitor;
    if (m_usingNSEventMonitor)
        startHealthCheck();
    logLine(QStringLiteral("[HotkeyService] NSEvent monitors started (global=")
            + logText::boolText(m_globalMonitor != nullptr)
            + QStringLiteral(", local=") + logText::boolText(m_localMonitor != nullptr) + QStringLiteral(")"));
}

void HotkeyService::removeEventMonitors()
{
    for (std::unique_ptr<KeyEventMonitor> *monitor : {&m_globalMonitor, &m_localMonitor}) {
        if (*monitor) {
            (*monitor)->disconnect(this);
            monitor->release()->deleteLater();
        }
    }
    m_usingNSEventMonitor = false;
}

void HotkeyService::handleMonitorEvent(const KeyEvent &event)
{
    if (!m_listeningEnabled)
        return;
    dispatch(event);
}

void HotkeyService::dispatch(const KeyEvent &event)
{
    // Comes before the checks below, so that typing and clicks count as activity even when the
    // hotkey is unusable.
    countUserActivity(event);
    // The program's own keys are not the user's hand on the hotkey: typed while the user holds
    // it for the next take, they would read as the hotkey used with another key and cancel it.
    if (event.sourceUserData == kSyntheticEventTag)
        return;
    if (HotkeyConfigurationPolicy::issue(m_currentConfig))
        return;
    if (m_currentConfig.isFnKey)
        handleFnEvent(event);
    else if (m_currentConfig.isModifierOnly)
        handleModifierOnlyEvent(event);
    else
        handleCombinationEvent(event);
}

void HotkeyService::countUserActivity(const KeyEvent &event)
{
    const HotkeyConfig &config = m_currentConfig;
    // Only a combination needs the exception below: pressing Fn or a lone modifier arrives as
    // FlagsChanged, which is not counted anyway. Auto-repeated downs of the hotkey match as well
    // and are left out too.
    const bool isCombination = !config.isFnKey && !config.isModifierOnly;
    if (event.type == KeyEventType::KeyDown && isCombination && !HotkeyConfigurationPolicy::issue(config)
        && event.keyCode == config.keyCode
        && (event.flags & keyflags::kClassMask) == HotkeyConfig::effectiveModifierFlags(config))
        return; // the hotkey itself
    if (event.sourceUserData == kSyntheticEventTag)
        return; // the program's own typing
    switch (event.type) {
    case KeyEventType::KeyDown:
    case KeyEventType::LeftMouseDown:
    case KeyEventType::RightMouseDown:
    case KeyEventType::OtherMouseDown:
        m_interactionClock.recordUserActivity();
        break;
    case KeyEventType::KeyUp:
    case KeyEventType::FlagsChanged:
        break;
    }
}

// Follows the Fn flag rather than a key code. Fn down, K down, Fn up emits pressed, then
// cancelled, and no released, because the cancel has already ended the press.
void HotkeyService::handleFnEvent(const KeyEvent &event)
{
    if (event.type == KeyEventType::FlagsChanged) {
        if (!(event.flags & keyflags::kFunction)) {
            if (m_isFnDown) {
                m_isFnDown = false;
                const bool usedAsModifier = m_fnUsedAsModifier;
                m_fnUsedAsModifier = false;
                if (!usedAsModifier)
                    Q_EMIT hotkeyReleased();
            }
        } else if (!m_isFnDown) {
            // Further flag changes while Fn stays down, such as Shift being added, land in neither
            // branch and do nothing.
            m_isFnDown = true;
            m_fnUsedAsModifier = false;
            Q_EMIT hotkeyPressed();
        }
        return;
    }
    if (event.type == KeyEventType::KeyDown && m_isFnDown && !m_fnUsedAsModifier) {
        m_fnUsedAsModifier = true;
        Q_EMIT hotkeyCancelled();
    }
}

// The tracker turns modifier changes into down, up or used-as-modifier, and gives nothing for
// changes that do not matter.
void HotkeyService::handleModifierOnlyEvent(const KeyEvent &event)
{
    if (event.type == KeyEventType::FlagsChanged) {
        const auto result = m_modifierTracker.handle(event.keyCode, event.flags, m_currentConfig.keyCode);
        if (!result)
            return;
        switch (*result) {
        case RecordingHotkeyPhysicalEvent::down:
            Q_EMIT hotkeyPressed();
            break;
        case RecordingHotkeyPhysicalEvent::up:
            Q_EMIT hotkeyReleased();
            break;
        case RecordingHotkeyPhysicalEvent::usedAsModifier:
            Q_EMIT hotkeyCancelled();
            break;
        }
        return;
    }
    if (event.type == KeyEventType::KeyDown && m_modifierTracker.isDown && !m_modifierTracker.usedAsCombination) {
        // The tracker sees only modifier changes, so an ordinary key has to be noted here. The
        // mark also keeps further key-downs from cancelling again.
        m_modifierTracker.usedAsCombination = true;
        Q_EMIT hotkeyCancelled();
    }
}

void HotkeyService::handleCombinationEvent(const KeyEvent &event)
{
    // Reduced to the class bits, so left and right keys are equal and other flags do not disturb
    // the comparison. The match is exact: Ctrl+Shift+K does not trigger Ctrl+K.
    const std::uint64_t classFlags = event.flags & keyflags::kClassMask;
    const std::uint64_t wanted = HotkeyConfig::effectiveModifierFlags(m_currentConfig);
    switch (event.type) {
    case KeyEventType::KeyDown:
        // Auto-repeated downs arrive while the combination is held and are ignored.
        if (event.keyCode == m_currentConfig.keyCode && !m_isCustomKeyDown && classFlags == wanted) {
            m_isCustomKeyDown = true;
            Q_EMIT hotkeyPressed();
        }
        break;
    case KeyEventType::KeyUp:
        // The modifiers are not checked here, since they may change before the key comes up.
        if (event.keyCode == m_currentConfig.keyCode && m_isCustomKeyDown)
            releaseCombination();
        break;
    case KeyEventType::FlagsChanged:
        // Letting go of a modifier first ends the press.
        if (m_isCustomKeyDown && classFlags != wanted)
            releaseCombination();
        break;
    default:
        break;
    }
}

void HotkeyService::releaseCombination()
{
    m_isCustomKeyDown = false;
    Q_EMIT hotkeyReleased();
}

// An unusable hotkey is ignored, and the current one stays active and stored. A usable one is
// normalized before it is saved, so the stored and the active value agree.
void HotkeyService::updateHotkey(const HotkeyConfig &config)
{
    if (HotkeyConfigurationPolicy::issue(config))
        return;
    m_currentConfig = HotkeyConfig::normalized(config, m_layout);
    HotkeyConfig::save(m_currentConfig, m_sharedPreferences);
    resetKeyState();
    logLine(QStringLiteral("[HotkeyService] Hotkey updated to: ") + config.displayString);
    // The restart gives the sources a mask for the new kind of hotkey and replaces the old
    // combination's grab.
    stop();
    start();
}

} // namespace talvenor
