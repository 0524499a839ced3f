#pragma once

#include "theme/ThemeTokens.h"

#include <QByteArray>

namespace talvenor {

// An embedded font must be one static TrueType or OpenType face of at most 24 MiB. The result
// carries the bytes unchanged with the PostScript name read from the font and their digest. Throws
// ThemeValidationError. Pure; any thread.
namespace themeFontCheck {

inline constexpr qint64 kMaximumFontBytes = 0x1800000;
// The sentence for a font over kMaximumFontBytes, also where the size is known before reading.
inline constexpr auto kTooLargeMessage = "Theme font is too large.";

ThemeFontAsset checkFont(const QByteArray &bytes, ThemeFontFormat format);

} // namespace themeFontCheck

} // namespace talvenor
