#pragma once

#include "audio/OnboardingInputRouteSnapshot.h"

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace talvenor {

class AudioInputDeviceMonitor;
class AudioInputDeviceRoutingService;
class AudioInputDeviceSettings;

// Watches, while a practice capture runs, whether the route to the preferred microphone moves,
// and reports only real moves: plugging in an unrelated microphone must not disturb a take.
//
// Main thread only. Change signals may arrive from any thread (they are delivered to the main
// thread); each one schedules a refresh that is dropped when the monitor was stopped or
// restarted in between, so a change that is undone before the refresh runs is never reported.
class OnboardingInputRouteMonitor : public QObject {
    Q_OBJECT
public:
    using Resolve = std::function<OnboardingInputRouteSnapshot()>;
    // Receives whether the new snapshot has a route.
    using OnChange = std::function<void(bool hasRoute)>;
    // Connects `receiver` to every change signal, with `context` as the connections' context,
    // and returns the connections; disconnecting them ends the subscription.
    using Changes = std::function<QList<QMetaObject::Connection>(QObject *context, std::function<void()> receiver)>;

    OnboardingInputRouteMonitor(Resolve resolve, Changes changes, OnChange onChange, QObject *parent = nullptr);
    ~OnboardingInputRouteMonitor() override;

    // The practice capture's monitor: the preferred microphone's route in the preferred-only
    // mode, refreshed when the stored preferred identifier really changes or the device
    // topology changes. The three collaborators must outlive the monitor.
    static std::unique_ptr<OnboardingInputRouteMonitor>
    createForPreferredRoute(AudioInputDeviceSettings &settings, AudioInputDeviceRoutingService &routing,
                            AudioInputDeviceMonitor &deviceMonitor, OnChange onChange, QObject *parent = nullptr);
    // The change signals of that monitor: the preferred identifier's changes, with repeated
    // equal values removed and the value current at subscription skipped, merged with every
    // topology change.
    static Changes preferredRouteChanges(AudioInputDeviceSettings &settings, AudioInputDeviceMonitor &deviceMonitor);

    // Stops first, takes a fresh snapshot without reporting it, then subscribes to the changes.
    void start();
    // Invalidates every refresh still scheduled, ends the subscription, forgets the snapshot.
    void stop();

    bool isStarted() const { return m_snapshot.has_value(); }
    const std::optional<OnboardingInputRouteSnapshot> &snapshot() const { return m_snapshot; }

private:
    void receiveChange(quint64 generation);
    void refresh();

    Resolve m_resolve;
    Changes m_changes;
    OnChange m_onChange;
    QList<QMetaObject::Connection> m_subscription;
    std::optional<OnboardingInputRouteSnapshot> m_snapshot;
    // Replaced on every start and stop; deferred work carries the value it was scheduled under.
    quint64 m_generation = 0;
};

} // namespace talvenor
