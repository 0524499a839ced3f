#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace talvenor {

// What a capsule shows. Equal when the kind and the payload are equal; an absent message and an
// empty one differ.
struct OverlayMode {
    // A hint with a message (errors and notices).
    struct LoadingHint {
        QString message;
        bool operator==(const LoadingHint &) const = default;
    };
    // The failed capsule with retry; without a message it also stands for waiting results.
    struct TranscriptionFailed {
        std::optional<QString> message;
        bool operator==(const TranscriptionFailed &) const = default;
    };
    struct Recording {
        bool operator==(const Recording &) const = default;
    };
    struct Transcribing {
        bool operator==(const Transcribing &) const = default;
    };
    struct Completed {
        bool operator==(const Completed &) const = default;
    };

    std::variant<Recording, LoadingHint, TranscriptionFailed, Transcribing, Completed> value;

    static OverlayMode loadingHint(QString message) { return {LoadingHint{std::move(message)}}; }
    static OverlayMode transcriptionFailed(std::optional<QString> message)
    {
        return {TranscriptionFailed{std::move(message)}};
    }
    static OverlayMode recording() { return {Recording{}}; }
    static OverlayMode transcribing() { return {Transcribing{}}; }
    static OverlayMode completed() { return {Completed{}}; }

    template<typename Kind>
    bool is() const
    {
        return std::holds_alternative<Kind>(value);
    }

    bool operator==(const OverlayMode &) const = default;
};

} // namespace talvenor
