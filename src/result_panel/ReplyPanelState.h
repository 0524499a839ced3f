#pragma once

#include <QString>

namespace talvenor {

// Where a drafted reply stands. A plain dictation result has no reply state at all (an empty
// optional), which is distinct from every case here.
struct ReplyPanelState {
    enum class Kind { loading, ready, failed };

    Kind kind = Kind::loading;
    // The localised failure description; meaningful only for `failed`.
    QString failureMessage;

    static ReplyPanelState loading() { return {Kind::loading, {}}; }
    static ReplyPanelState ready() { return {Kind::ready, {}}; }
    static ReplyPanelState failed(const QString &message) { return {Kind::failed, message}; }

    friend bool operator==(const ReplyPanelState &a, const ReplyPanelState &b)
    {
        return a.kind == b.kind && (a.kind != Kind::failed || a.failureMessage == b.failureMessage);
    }
};

} // namespace talvenor
