#pragma once

#include <QIcon>

namespace talvenor {

// The program's icon, drawn from the bundled scalable image at any size. The same image is
// installed into the desktop's icon theme beside the launcher entry.
namespace applicationIcon {

inline constexpr auto kName = "com.mossgrin.Talvenor";

QIcon icon();
// Makes it the icon of every window and links the windows to the launcher entry.
void install();

} // namespace applicationIcon
} // namespace talvenor
