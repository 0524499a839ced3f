#pragma once

#include <cstdint>

namespace talvenor::brandcolors {

// The accent of call-to-action buttons and onboarding instructions ("BrandSelection"), as
// 0xAARRGGBB for QColor::fromRgba. Kept here so every area draws the same accent.
inline constexpr std::uint32_t kBrandSelection = 0xFF3B6FF5;

} // namespace talvenor::brandcolors
