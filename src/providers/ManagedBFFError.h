#pragma once

#include <QString>

namespace talvenor {

// The errors of the managed-service client.
struct ManagedBFFError {
    enum class Kind {
        server,               // code and message from the backend's error body
        missingConfiguration, // no backend settings, or a base address that does not form a URL
        invalidResponse,      // the answer was not an HTTP response
        signing,              // the signing key could not be found, made or used
    };

    Kind kind = Kind::invalidResponse;
    QString code;    // server only
    QString message; // server only

    static ManagedBFFError server(QString code, QString message) { return {Kind::server, std::move(code), std::move(message)}; }
    static ManagedBFFError of(Kind kind) { return {kind, {}, {}}; }

    // The server's message as carried, or the localised text of the case.
    QString errorDescription() const;

    friend bool operator==(const ManagedBFFError &, const ManagedBFFError &) = default;
};

} // namespace talvenor
