#pragma once

#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace talvenor {

class Clock;

// What every transport sends through: the network, the clock its time-outs and rate-limit
// dates are measured on, and the cloud client's log (lines without the "[MultimodalService] "
// prefix, which the log adds). All must outlive the requests.
struct CloudTransportEnvironment {
    QNetworkAccessManager &network;
    Clock &clock;
    std::function<void(const QString &)> log;
};

} // namespace talvenor
