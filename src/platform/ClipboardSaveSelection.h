#pragma once

#include <QStringList>

namespace talvenor::clipboardSaveSelection {

// What is kept of the clipboard's content to put it back later, at most: a paste reads it
// all before it writes its own text.
constexpr qsizetype kSavedBytesLimit = 64 * 1024 * 1024;

// The formats worth reading to put the clipboard's content back, in the owner's order. An X11
// owner offers one picture in every encoding its toolkit can write (PNG, BMP, JPEG, PPM, ICO…)
// and makes each on request, which takes seconds for a screen-sized image; one lossless
// encoding brings the picture back. So are left out: the selection protocol's own targets, the
// drawables that stand for the picture (BITMAP, PIXMAP), Qt's in-process image type, and every
// image type but one (PNG when offered, else the first).
QStringList formatsToSave(const QStringList &offered);

} // namespace talvenor::clipboardSaveSelection
