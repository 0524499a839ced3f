#pragma once

#include <QString>

#include <array>

namespace talvenor {

class PreferenceStore;

// The developer setting kept in the standard store under "Talvenor.foundationRuntimeMode".
enum class FoundationRuntimeMode { foundationOnly, foundationWithFallback };

namespace foundationRuntimeMode {

inline constexpr std::array<FoundationRuntimeMode, 2> kAllCases{FoundationRuntimeMode::foundationOnly,
                                                               FoundationRuntimeMode::foundationWithFallback};

QString rawValue(FoundationRuntimeMode mode);
// "foundationOnly" reads as foundationOnly; anything else, or nothing, as foundationWithFallback.
FoundationRuntimeMode fromStored(const QString &raw);
FoundationRuntimeMode read(const PreferenceStore &standardStore);
bool write(PreferenceStore &standardStore, FoundationRuntimeMode mode);

} // namespace foundationRuntimeMode
} // namespace talvenor
