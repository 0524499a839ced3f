#pragma once

namespace talvenor::themegallerykeys {

// The gallery window's position and size (Qt's saved geometry, base64).
inline constexpr auto kWindowGeometry = "ThemeGallery";

} // namespace talvenor::themegallerykeys
