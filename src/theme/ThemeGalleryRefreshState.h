#pragma once

#include <QString>

#include <optional>

namespace talvenor {

// A request from outside to show one theme in the gallery; a new generation is a new request,
// even for the same theme.
struct ThemeGalleryRefreshState {
    std::optional<QString> requestedThemeID;
    int generation = 0;
    bool operator==(const ThemeGalleryRefreshState &) const = default;
};

} // namespace talvenor
