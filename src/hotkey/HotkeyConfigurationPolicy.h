#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace talvenor {

struct HotkeyConfig;

// Decides whether a hotkey can be used. Every consumer asks before acting on a hotkey, so an
// unusable stored value never triggers anything.
class HotkeyConfigurationPolicy {
public:
    // The raw value of an issue is its localisation key.
    enum class Issue { needsCombination, needsModifier };

    static QString rawValue(Issue issue);
    static std::optional<Issue> issueFromRawValue(const QString &rawValue);

    // Nothing when the hotkey is usable.
    static std::optional<Issue> issue(const HotkeyConfig &config);
    // The eight modifier keys (Caps Lock and Fn are not among them).
    static const QSet<std::uint16_t> &modifierKeyCodes();
};

} // namespace talvenor
