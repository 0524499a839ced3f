#pragma once

#include <QString>

namespace talvenor {

// The errors of DashScope's realtime recognition, which the vocabulary synchronisation shares.
// The user texts are fixed Chinese sentences, not localisation keys.
struct FunASRRealtimeError {
    enum class Kind {
        taskFailed,           // detail: the server's message
        invalidEvent,         // a frame or reply that breaks the protocol
        audioBacklogExceeded, // more audio waits to be sent than the connection keeps up with
        timedOut,             // a watchdog expired
    };

    Kind kind = Kind::invalidEvent;
    QString detail; // taskFailed only

    static FunASRRealtimeError taskFailed(QString detail) { return {Kind::taskFailed, std::move(detail)}; }
    static FunASRRealtimeError of(Kind kind) { return {kind, {}}; }

    QString errorDescription() const;
    // The case name, for diagnostics ("taskFailed").
    QString caseName() const;

    friend bool operator==(const FunASRRealtimeError &, const FunASRRealtimeError &) = default;
};

} // namespace talvenor
