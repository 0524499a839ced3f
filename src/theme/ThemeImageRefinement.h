#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// Images of a theme are drawn at once from their decoded pixels and, once resampled for the
// screen's pixel density, from a sharper copy. The resampled copies live in a process-wide cache
// of at most 96 MiB, keyed by the bytes (themeImageBytesKey), layer scale and display scale.
namespace talvenor::themeImageRefinement {

// Lanczos (three lobes) resampling of a premultiplied image to `size`, separably.
QImage lanczosResampled(const QImage &source, QSize size);

// The cached copy for these bytes at this layer scale and display scale, if one was made.
std::optional<QImage> cachedRefinedImage(const QByteArray &data, double scale, double displayScale);
// Makes (or finds) the copy and caches it; none when the bytes do not decode. Thread-safe; slow,
// so callers run it off the main thread after the layer has been still for a moment.
std::optional<QImage> refinedImage(const QByteArray &data, double scale, double displayScale);

} // namespace talvenor::themeImageRefinement
