#pragma once

#include <cstdint>

namespace talvenor::brandcolors {

// The accent of call-to-action buttons and onboarding instructions ("BrandSelection"), as
// 0xAARRGGBB for QColor::fromRgba. Kept here so every area draws the same accent. Dark enough
// that white text on it, and it as text on a light window, keep a contrast of 4.5:1.
inline constexpr std::uint32_t kBrandSelection = 0xFF235DF4;

} // namespace talvenor::brandcolors
