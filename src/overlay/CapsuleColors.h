#pragma once

#include <QColor>

// The capsule's colours. One set for now: every look of the capsule takes its colours from here.
namespace talvenor::capsulecolors {

inline const QColor kBackground{0x20, 0x21, 0x24};
inline const QColor kContent{0xFF, 0xFF, 0xFF};
// The transcription progress filling the capsule from its leading edge.
inline const QColor kProgress{0x23, 0x5D, 0xF4, 0x8C};
// The cancel offer of the transcribing capsule under the pointer.
inline const QColor kDangerBackground{0xC5, 0x22, 0x1F};
inline const QColor kDangerContent{0xFF, 0xFF, 0xFF};
inline const QColor kSuccessIndicator{0x34, 0xC7, 0x59};
inline const QColor kWarningIndicator{0xFF, 0xB3, 0x40};

} // namespace talvenor::capsulecolors
