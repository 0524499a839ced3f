/*
 * Tells a callback when the route to the preferred microphone moves, by comparing snapshots rather
 * than trusting signals. A change signal passes through receiveChange, which queues a refresh; the
 * refresh resolves a new snapshot and reports it if it differs from the stored one. The generation
 * number ties this deferred work to one start, so start and stop can be repeated freely. The
 * resolver and the signal sources are passed in as functions, and createForPreferredRoute supplies
 * the real ones.
 */
#include "audio/OnboardingInputRouteMonitor.h"

#include "audio/AudioInputDeviceMonitor.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/AudioInputDeviceSettings.h"

#include <QPointer>

namespace talvenor {

OnboardingInputRouteMonitor::OnboardingInputRouteMonitor(Resolve resolve, Changes changes, OnChange onChange,
                                                         QObject *parent)
    : QObject(parent)
    , m_resolve(std::move(resolve))
    , m_changes(std::move(changes))
    , m_onChange(std::move(onChange))
{
}

OnboardingInputRouteMonitor::~OnboardingInputRouteMonitor()
{
    // Ends the subscription while the members still exist; QObject's own cleanup runs after they
    // are gone.
    stop();
}

std::unique_ptr<OnboardingInputRouteMonitor>
OnboardingInputRouteMonitor::createForPreferredRoute(AudioInputDeviceSettings &settings,
                                                     AudioInputDeviceRoutingService &routing,
                                                     AudioInputDeviceMonitor &deviceMonitor, OnChange onChange,
                                                     QObject *parent)
{
    // The identifier is part of the snapshot, so switching between two unplugged microphones still
    // counts as a change, reported with no route.
    Resolve resolve = [&settings, &routing] {
        const auto route = routing.resolveRoute(AudioInputRouteMode::preferredOnly, std::nullopt);
        OnboardingInputRouteSnapshot snapshot{settings.preferredAudioInputDeviceId(), std::nullopt};
        if (route)
            snapshot.selection = route->selection;
        return snapshot;
    };
    return std::make_unique<OnboardingInputRouteMonitor>(std::move(resolve),
                                                         preferredRouteChanges(settings, deviceMonitor),
                                                         std::move(onChange), parent);
}

OnboardingInputRouteMonitor::Changes
OnboardingInputRouteMonitor::preferredRouteChanges(AudioInputDeviceSettings &settings,
                                                   AudioInputDeviceMonitor &deviceMonitor)
{
    return [&settings, &deviceMonitor](QObject *context, std::function<void()> receiver) {
        // The value current at subscription is the baseline, never a change of its own.
        auto lastPreferredId = std::make_shared<QString>(settings.preferredAudioInputDeviceId());
        QList<QMetaObject::Connection> connections;
        connections.append(QObject::connect(&settings, &AudioInputDeviceSettings::preferredAudioInputDeviceIdChanged,
                                            context, [&settings, lastPreferredId, receiver] {
                                                // Reads the setting at delivery, not at emission. If
                                                // it goes from A to B and back to A before a queued
                                                // signal arrives, the value equals the baseline and
                                                // nothing is passed on.
                                                const QString current = settings.preferredAudioInputDeviceId();
                                                if (current == *lastPreferredId)
                                                    return;
                                                *lastPreferredId = current;
                                                receiver();
                                            }));
        // Topology changes pass unfiltered; refresh drops those that leave the snapshot equal.
        connections.append(QObject::connect(&deviceMonitor, &AudioInputDeviceMonitor::audioInputTopologyDidChange,
                                            context, [receiver] { receiver(); }));
        return connections;
    };
}

void OnboardingInputRouteMonitor::start()
{
    stop();
    m_snapshot = m_resolve();
    // Read after stop has raised it: a first start runs under 1, a following stop makes it 2, and
    // work queued under 1 is then dropped.
    const quint64 generation = m_generation;
    // The context of every connection is this monitor on the main thread: a signal from
    // another thread is delivered here through the event loop.
    m_subscription = m_changes(this, [this, generation] { receiveChange(generation); });
}

void OnboardingInputRouteMonitor::stop()
{
    ++m_generation;
    for (const auto &connection : std::as_const(m_subscription))
        QObject::disconnect(connection);
    m_subscription.clear();
    m_snapshot.reset();
}

void OnboardingInputRouteMonitor::receiveChange(quint64 generation)
{
    // A signal queued before a stop may still be delivered after it.
    if (generation != m_generation)
        return;
    QPointer<OnboardingInputRouteMonitor> self(this);
    // Queued even on the main thread, so a burst of signals settles first: the first refresh
    // reports the final state and the later ones find it equal.
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            if (!self || self->m_generation != generation)
                return;
            self->refresh();
        },
        Qt::QueuedConnection);
}

void OnboardingInputRouteMonitor::refresh()
{
    if (!m_snapshot)
        return;
    OnboardingInputRouteSnapshot latest = m_resolve();
    if (latest == *m_snapshot)
        return;
    const bool hasRoute = latest.hasRoute();
    // Stored before the callback runs, so a callback that reads snapshot() sees the new route.
    m_snapshot = std::move(latest);
    if (m_onChange)
        m_onChange(hasRoute);
}

} // namespace talvenor
